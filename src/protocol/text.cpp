/*
 * Decodes, validates, repairs and measures UTF-8 text from the server. utf8_sequence_length is the
 * one test of well-formedness: decode_utf8 turns its length into a code point, or U+FFFD for one
 * byte, and char_count, first_chars and is_blank step through text with it, so each invalid byte
 * counts as one character. replace_invalid_utf8 instead swallows a whole maximal subpart per
 * U+FFFD, so a raw text can count more characters than its repaired form.
 */
#include "protocol/text.hpp"

namespace quorvel::protocol {

DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
    // A length of 0 falls to the default case.
    const std::size_t length = utf8_sequence_length(text, pos);
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
    };
    switch (length) {
        case 1:
            return {byte(0), 1};
        case 2:
            // The masks alone suffice because overlong forms, surrogates and values above U+10FFFF
            // were already refused. Example: C3 A9 gives 0x03 << 6 | 0x29 = U+00E9.
            return {(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F), 2};
        case 3:
            return {(byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), 3};
        case 4:
            return {(byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                        (byte(3) & 0x3F),
                    4};
        default:
            return {replacement_character, 1};
    }
}

bool valid_utf8(std::string_view text) {
    // Stops at the first ill-formed sequence; an empty text is well-formed.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8_sequence_length(text, pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

namespace {

// The bytes of the maximal subpart of an ill-formed sequence at `pos`, where no well-formed
// character starts: the lead byte and the continuation bytes after it that could still begin
// a character with it, or the lone byte when it leads none (Unicode, "U+FFFD Substitution of
// Maximal Subparts", which the web view's UTF-8 decoder follows too).
std::size_t maximal_subpart_length(std::string_view text, std::size_t pos) {
    const auto* const p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Only called where utf8_sequence_length returned 0, so the loop below always ends before
    // reaching the full length.
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        low = p[0] == 0xE0 ? 0xA0 : 0x80;
        high = p[0] == 0xED ? 0x9F : 0xBF;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        low = p[0] == 0xF0 ? 0x90 : 0x80;
        high = p[0] == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t taken = 1;
    // Example: E2 82 41 takes two bytes, since 0x41 is no continuation; E0 80 takes one, since
    // after E0 the next byte must be A0 to BF.
    while (taken < length && taken < left && p[taken] >= low && p[taken] <= high) {
        ++taken;
        // The narrowed range applies only to the byte right after the lead; later bytes take any
        // continuation value.
        low = 0x80;
        high = 0xBF;
    }
    return taken;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    // Only a first guess: a lone invalid byte grows into the three bytes of U+FFFD.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8_sequence_length(text, pos);
        if (length == 0) {
            append_utf8(out, replacement_character);
            pos += maximal_subpart_length(text, pos);
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // Surrogates and values above U+10FFFF become U+FFFD, so the output is always well-formed.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        c = replacement_character;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Example: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        // ASCII skips the decoder; an invalid byte steps by 1 and counts as one character.
        pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : decode_utf8(text, pos).length;
    }
    return count;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
    // No text of n bytes or fewer holds more than n characters.
    if (text.size() <= n) {
        return text;
    }
    std::size_t pos = 0;
    // Example: "aéb" is 4 bytes; with n = 2 the loop stops at byte 3 and gives "aé".
    for (std::size_t count = 0; count < n && pos < text.size(); ++count) {
        pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : decode_utf8(text, pos).length;
    }
    return text.substr(0, pos);
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = ascii_lower(c);
    }
    return lower;
}

bool is_blank(std::string_view text) {
    // An empty text is blank; an invalid byte decodes as U+FFFD, which is no white space, so it
    // makes the text non-blank.
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedChar c = decode_utf8(text, pos);
        if (!is_white_space(c.value)) {
            return false;
        }
        pos += c.length;
    }
    return true;
}

}  // namespace quorvel::protocol
