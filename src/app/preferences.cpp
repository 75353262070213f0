#include "app/preferences.hpp"

#include <algorithm>
#include <string_view>

#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::app {
namespace {

bool has_control_char(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const protocol::DecodedChar c = protocol::decode_utf8(text, pos);
        if (protocol::is_control_char(c.value)) {
            return true;
        }
        pos += c.length;
    }
    return false;
}

bool layout_is_valid(const Layout& layout) {
    const auto within = [](auto value, auto low, auto high) {
        return value >= low && value <= high;
    };
    return layout.key.size() <= max_layout_key_bytes && !has_control_char(layout.key) &&
           within(layout.x, -4096, 8192) && within(layout.y, -4096, 8192) &&
           within(layout.width, 280u, 4096u) && within(layout.height, 180u, 2160u) &&
           (layout.mode == "normal" || layout.mode == "minimized" || layout.mode == "maximized");
}

}  // namespace

Preferences default_preferences() {
    return Preferences{};
}

std::expected<void, std::string> validate_preferences(const Preferences& p) {
    const bool appearance_valid =
        p.version == 1 && (p.theme == "classic" || p.theme == "midnight") && p.font_size >= 12 &&
        p.font_size <= 22 && p.member_width >= 120 && p.member_width <= 360 &&
        p.navigator_width >= 180 && p.navigator_width <= 360 &&
        (p.arrangement == "floating" || p.arrangement == "maximized") &&
        p.layouts.size() <= max_layouts;
    if (!appearance_valid) {
        return std::unexpected("Invalid appearance preferences");
    }
    if (p.last_nickname) {
        if (auto valid = protocol::validate_nickname(*p.last_nickname); !valid) {
            return valid;
        }
    }
    if (!std::ranges::all_of(p.layouts, layout_is_valid)) {
        return std::unexpected("Invalid saved window layout");
    }
    return {};
}

}  // namespace quorvel::app
