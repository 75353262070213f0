/*
 * Checks user-typed targets, channel names and nicknames, and measures leading runs of symbol
 * characters in text. validate_target is the shared base: non-empty, at most max_target_bytes, and
 * free of characters at or below space, controls, white space, commas and colons. validate_channel
 * and validate_nickname run it first, then add their own rules. The run helpers walk text with
 * decode_utf8 and compare whole encoded characters against the set, so multi-byte symbols are
 * handled like single bytes.
 */
#include "protocol/name_checks.hpp"

#include <algorithm>
#include <array>

#include "protocol/text.hpp"

namespace quorvel::protocol {

namespace {

constexpr std::string_view invalid_target = "Invalid target or nickname";

constexpr bool is_nickname_symbol(char c) {
    return c == '[' || c == ']' || c == '\\' || c == '`' || c == '_' || c == '^' || c == '{' ||
           c == '|' || c == '}';
}

constexpr bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `set` holds the character whose bytes are `encoded`, compared by
// whole characters so that a lone byte never matches inside a longer one.
bool set_holds(std::string_view set, std::string_view encoded) {
    // In UTF-8 every byte of a multi-byte character is 0x80 or above, so a byte search for an
    // ASCII character can only find a whole character.
    if (encoded.size() == 1 && static_cast<unsigned char>(encoded[0]) < 0x80) {
        return set.find(encoded[0]) != std::string_view::npos;
    }
    // Comparing only at character boundaries means a longer character is never matched by a set
    // entry that equals part of its bytes.
    for (std::size_t pos = 0; pos < set.size();) {
        const std::size_t length = decode_utf8(set, pos).length;
        if (set.substr(pos, length) == encoded) {
            return true;
        }
        pos += length;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> validate_target(std::string_view text) {
    if (text.empty() || text.size() > max_target_bytes) {
        return std::unexpected(std::string(invalid_target));
    }
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedChar c = decode_utf8(text, pos);
        // The bound 0x20 covers space, NUL and every other C0 control.
        if (c.value <= 0x20 || is_control_char(c.value) || is_white_space(c.value) ||
            c.value == ',' || c.value == ':') {
            return std::unexpected(std::string(invalid_target));
        }
        pos += c.length;
    }
    return {};
}

std::expected<void, std::string> validate_channel(std::string_view text) {
    if (auto valid = validate_target(text); !valid) {
        return valid;
    }
    // Runs after validate_target, so an empty text gets the generic message; "#" alone is refused
    // as too short.
    if (text.size() < 2 || text.front() != '#') {
        return std::unexpected("Use a channel name such as #fishing");
    }
    return {};
}

std::expected<void, std::string> validate_nickname(std::string_view text) {
    if (auto valid = validate_target(text); !valid) {
        return valid;
    }
    const auto refuse = [] {
        return std::unexpected(
            "Use a nickname of 1\u201330 ASCII letters, digits or nickname symbols; start with a "
            "letter or symbol");
    };
    // Measured in bytes before the character check; for any nickname that passes, bytes and
    // characters agree because all are ASCII.
    if (text.size() > max_nickname_bytes) {
        return refuse();
    }
    // Digits and '-' are allowed later in the name but not as its first character.
    if (!is_ascii_letter(text.front()) && !is_nickname_symbol(text.front())) {
        return refuse();
    }
    for (const char c : text) {
        // A byte of 0x80 or above is no letter, digit or symbol, so the
        // ASCII-only rule needs no test of its own.
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && !is_nickname_symbol(c)) {
            return refuse();
        }
    }
    return {};
}

std::size_t leading_run_bytes(std::string_view text, std::string_view set) {
    std::size_t pos = 0;
    // Stops at the first character outside the set; the returned count is in bytes and falls on a
    // character boundary, so substr on it never splits a character.
    while (pos < text.size()) {
        const std::size_t length = decode_utf8(text, pos).length;
        if (!set_holds(set, text.substr(pos, length))) {
            break;
        }
        pos += length;
    }
    return pos;
}

std::string take_chars_in_set(std::string_view text, std::string_view set) {
    return std::string(text.substr(0, leading_run_bytes(text, set)));
}

std::vector<char32_t> take_char_vec_in_set(std::string_view text, std::string_view set) {
    // Decodes only the run, so the result holds the code points of the leading symbols in order.
    const std::string_view run = text.substr(0, leading_run_bytes(text, set));
    std::vector<char32_t> chars;
    for (std::size_t pos = 0; pos < run.size();) {
        const DecodedChar c = decode_utf8(run, pos);
        chars.push_back(c.value);
        pos += c.length;
    }
    return chars;
}

bool is_service_name(std::string_view name) {
    static constexpr std::array<std::string_view, 4> services{"nickserv", "chanserv", "hostserv",
                                                              "operserv"};
    // All four service names are eight bytes, so other lengths fail early and the fixed eight-byte
    // buffer below always fits the name.
    if (name.size() != 8) {
        return false;
    }
    std::array<char, 8> lower{};
    std::ranges::transform(name, lower.begin(), [](char c) { return ascii_lower(c); });
    const std::string_view folded(lower.data(), lower.size());
    return std::ranges::find(services, folded) != services.end();
}

}  // namespace quorvel::protocol
