#pragma once

// Character-level helpers shared by the protocol code: UTF-8 decoding, the
// Unicode control and white-space tests, ASCII lower case, and cutting texts by
// characters.
//
// Texts arrive from the server as raw bytes and may hold invalid UTF-8. Such a
// byte decodes as one U+FFFD character, so counting and cutting never split a
// valid character and never read past the end.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::protocol {

inline constexpr char32_t replacement_character = U'\uFFFD';

struct DecodedChar {
    char32_t value;
    std::size_t length;  // bytes taken from the text, 1 to 4
};

// The number of bytes of the well-formed UTF-8 character that starts at byte
// `pos` (which must be below text.size()), or 0 when none starts there: a
// stray or missing continuation byte, an overlong form, a surrogate or a value
// above U+10FFFF. Inline: the snapshot writer asks for every non-ASCII character.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    const auto* const p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    const auto continuation = [p](std::size_t i) { return (p[i] & 0xC0) == 0x80; };
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        return left >= 2 && continuation(1) ? 2 : 0;
    }
    if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        if (left < 3 || !continuation(1) || !continuation(2)) {
            return 0;
        }
        // No overlong forms and no surrogates.
        const bool bad = (p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] > 0x9F);
        return bad ? 0 : 3;
    }
    if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        if (left < 4 || !continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        // No overlong forms and nothing above U+10FFFF.
        const bool bad = (p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] > 0x8F);
        return bad ? 0 : 4;
    }
    return p[0] < 0x80 ? 1 : 0;
}

// Decodes the character that starts at byte `pos` (which must be below
// text.size()); where none starts, one byte decodes as U+FFFD.
DecodedChar decode_utf8(std::string_view text, std::size_t pos);

// Whether the whole text is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// The text with each maximal subpart of an ill-formed sequence (the longest
// start of a well-formed character, else one byte) replaced by one U+FFFD, as
// Unicode recommends and browsers decode; every other byte stays, so ASCII
// never moves.
std::string replace_invalid_utf8(std::string_view text);

// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value above
// U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// Unicode general category Cc: U+0000 to U+001F and U+007F to U+009F.
constexpr bool is_control_char(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// 'A' to 'Z' become 'a' to 'z'; every other byte stays.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);

// Number of characters (Unicode scalar values) in the text.
std::size_t char_count(std::string_view text);

// The first `n` characters of the text (all of it when it is shorter).
std::string_view first_chars(std::string_view text, std::size_t n);

// Whether the text is empty or made only of white space.
bool is_blank(std::string_view text);

}  // namespace quorvel::protocol
