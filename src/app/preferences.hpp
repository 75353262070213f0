#pragma once

// The user's appearance settings and the saved geometry of the conversation
// windows, with the checks of their values. Field order is the key order of
// both JSON encodings and the element order of the array form.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::app {

inline constexpr std::size_t max_layouts = 64;
inline constexpr std::size_t max_layout_key_bytes = 160;

// The saved geometry of one conversation window.
struct Layout {
    std::string key;  // the page's layout key of the conversation; may be empty
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string mode;  // "normal", "minimized" or "maximized"

    bool operator==(const Layout&) const = default;
};

// The defaults are the member initialisers.
struct Preferences {
    std::uint32_t version = 1;
    std::optional<std::string> last_nickname;
    std::string theme = "classic";
    std::uint32_t font_size = 14;
    bool timestamps = true;
    bool colored_nicks = true;
    std::uint32_t member_width = 182;
    bool navigator_open = true;
    std::uint32_t navigator_width = 280;
    bool show_members = true;
    std::string arrangement = "maximized";
    std::vector<Layout> layouts;

    bool operator==(const Preferences&) const = default;
};

Preferences default_preferences();

// The value checks; the first failing group answers its text: "Invalid
// appearance preferences", the nickname check's own text, or "Invalid saved
// window layout".
std::expected<void, std::string> validate_preferences(const Preferences& preferences);

}  // namespace quorvel::app
