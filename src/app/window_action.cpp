/*
 * Turns the page's window_action argument into a WindowAction and carries it out on the calling
 * window. decode_window_action accepts an object that carries the tag under `action`, or an array
 * whose first element is the tag. Both forms go through variant for the tag and resize for the two
 * dimensions, so their error texts match. window_action then range-checks a resize and maps each
 * kind to one shell call, reducing any shell failure to a fixed text.
 */
#include "app/window_action.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvel::app {

namespace {

using Kind = WindowAction::Kind;

constexpr std::string_view tagged = "internally tagged enum WindowAction";
constexpr std::string_view resize_struct = "struct variant WindowAction::Resize";

// Tags match exactly and case-sensitively, so "Minimize" is an unknown variant.
constexpr std::array<std::pair<std::string_view, Kind>, 5> variants{{
    {"minimize", Kind::Minimize},
    {"maximize", Kind::Maximize},
    {"restore", Kind::Restore},
    {"close", Kind::Close},
    {"resize", Kind::Resize},
}};

std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

std::expected<Kind, std::string> variant(const nlohmann::json& tag) {
    if (!tag.is_string()) {
        return fail("invalid type: " + std::string(tag.type_name()) +
                    ", expected the tag `action` of " + std::string(tagged));
    }
    const std::string& name = tag.get_ref<const std::string&>();
    for (const auto& [text, kind] : variants) {
        if (name == text) {
            return kind;
        }
    }
    return fail("unknown variant `" + name +
                "`, expected one of `minimize`, `maximize`, `restore`, `close`, `resize`");
}

// Only an unsigned JSON integer up to 4294967295 passes. Values such as -1, 1.5 or "800" all give
// the same invalid-value text, showing the value as dump prints it.
std::expected<std::uint32_t, std::string> dimension(const nlohmann::json& value,
                                                    std::string_view field) {
    if (!value.is_number_unsigned() ||
        value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return fail("invalid value: " + value.dump() + " for `" + std::string(field) +
                    "`, expected u32 in " + std::string(resize_struct));
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::expected<WindowAction, std::string> resize(const nlohmann::json* width,
                                                const nlohmann::json* height) {
    if (width == nullptr || height == nullptr) {
        // When both fields are missing, the text names width.
        return fail(std::string("missing field `") + (width == nullptr ? "width" : "height") +
                    "` in " + std::string(resize_struct));
    }
    auto w = dimension(*width, "width");
    if (!w) {
        return std::unexpected(w.error());
    }
    auto h = dimension(*height, "height");
    if (!h) {
        return std::unexpected(h.error());
    }
    return WindowAction{Kind::Resize, *w, *h};
}

std::expected<WindowAction, std::string> from_object(const nlohmann::json& value) {
    // The tag is looked up first, so an object with an unknown tag fails on the tag before any
    // other key is looked at.
    const auto tag = value.find("action");
    if (tag == value.end()) {
        return fail("missing field `action` of " + std::string(tagged));
    }
    auto kind = variant(*tag);
    if (!kind) {
        return std::unexpected(kind.error());
    }
    if (*kind != Kind::Resize) {
        // Unit variants ignore whatever else the object holds.
        return WindowAction{*kind};
    }
    const nlohmann::json* width = nullptr;
    const nlohmann::json* height = nullptr;
    // A resize object may hold only action, width and height; the first other key met stops the
    // decoding.
    for (const auto& [key, field] : value.items()) {
        if (key == "width") {
            width = &field;
        } else if (key == "height") {
            height = &field;
        } else if (key != "action") {
            return fail("unknown field `" + key + "`, expected `width` or `height` in " +
                        std::string(resize_struct));
        }
    }
    return resize(width, height);
}

std::expected<WindowAction, std::string> from_array(const nlohmann::json& value) {
    if (value.empty()) {
        return fail("invalid length 0, expected " + std::string(tagged));
    }
    auto kind = variant(value.front());
    if (!kind) {
        return std::unexpected(kind.error());
    }
    // For example, ["resize", 800, 600] needs three elements and ["close"] exactly one. So
    // ["close", 1] is refused, unlike the object form, which ignores extra keys for unit variants.
    const std::size_t expected = *kind == Kind::Resize ? 3 : 1;
    if (value.size() != expected) {
        return fail("invalid length " + std::to_string(value.size()) + ", expected " +
                    std::to_string(expected) + " elements of " +
                    std::string(*kind == Kind::Resize ? resize_struct : tagged));
    }
    if (*kind != Kind::Resize) {
        return WindowAction{*kind};
    }
    // The length check above guarantees that elements 1 and 2 exist.
    return resize(&value[1], &value[2]);
}

}  // namespace

std::expected<WindowAction, std::string> decode_window_action(const nlohmann::json& value) {
    if (value.is_object()) {
        return from_object(value);
    }
    if (value.is_array()) {
        return from_array(value);
    }
    // Strings, numbers, booleans and null are refused, naming the JSON type received.
    return fail("invalid type: " + std::string(value.type_name()) + ", expected " +
                std::string(tagged));
}

std::expected<void, std::string> window_action(const shell::Window& window,
                                               const WindowAction& request) {
    std::expected<void, std::string> done;
    switch (request.kind) {
        case Kind::Minimize:
            done = window.minimize();
            break;
        case Kind::Maximize:
            done = window.maximize();
            break;
        case Kind::Restore:
            done = window.unmaximize();
            break;
        case Kind::Close:
            done = window.close();
            break;
        case Kind::Resize:
            // The bounds are checked before the shell is called. So 3840 x 2160 passes but 600 x
            // 480 returns without touching the window. Within these bounds the casts to int are
            // exact.
            if (request.width < 640 || request.width > 3840 || request.height < 480 ||
                request.height > 2160) {
                return std::unexpected("Unsupported window dimensions");
            }
            done = window.set_inner_size(static_cast<int>(request.width),
                                         static_cast<int>(request.height));
            break;
    }
    if (!done) {
        // The shell's own error text is dropped; the page always sees this one message.
        return std::unexpected("Native window action failed");
    }
    return {};
}

}  // namespace quorvel::app
