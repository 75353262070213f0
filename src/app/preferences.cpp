/*
 * Checks a Preferences record against the rule that visit_fields supplies with each field, then
 * checks its nickname, then each saved layout.
 */
#include "app/preferences.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::app {
namespace {

bool has_control_char(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // Walks code points rather than bytes, so a multi-byte character is tested as one value.
        const protocol::DecodedChar c = protocol::decode_utf8(text, pos);
        if (protocol::is_control_char(c.value)) {
            return true;
        }
        pos += c.length;
    }
    return false;
}

// Whether a field's value is one that its rule accepts. The remembered
// nickname has a check of its own.
template <typename T>
bool accepted(const FieldRule& rule, const T& value) {
    // rule.most bounds the string in bytes, and an empty one_of admits any value.
    if constexpr (std::is_same_v<T, std::string>) {
        return value.size() <= rule.most &&
               (rule.one_of.empty() ||
                std::ranges::find(rule.one_of, value) != rule.one_of.end()) &&
               !(rule.text && has_control_char(value));
    } else if constexpr (std::is_same_v<T, std::vector<Layout>>) {
        return value.size() <= rule.most;
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        return !rule.has_range || (value >= rule.low && value <= rule.high);
    } else {
        // Booleans and the optional nickname pass here; validate_preferences checks the nickname
        // separately.
        return true;
    }
}

template <typename Record>
bool all_accepted(const Record& record) {
    bool valid = true;
    visit_fields(record, [&](const FieldRule& rule, const auto& value) {
        // After the first rejection the remaining fields are still visited but no longer checked.
        valid = valid && accepted(rule, value);
    });
    return valid;
}

}  // namespace

Preferences default_preferences() {
    return Preferences{};
}

std::expected<void, std::string> validate_preferences(const Preferences& p) {
    if (!all_accepted(p)) {
        return std::unexpected("Invalid appearance preferences");
    }
    if (p.last_nickname) {
        if (auto valid = protocol::validate_nickname(*p.last_nickname); !valid) {
            return valid;
        }
    }
    // The vector's own rule has already bounded the layout count; here each layout's fields are
    // checked.
    if (!std::ranges::all_of(p.layouts, all_accepted<Layout>)) {
        return std::unexpected("Invalid saved window layout");
    }
    return {};
}

}  // namespace quorvel::app
