// The request of `window_action` and its effect on the calling window.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "shell/shell.hpp"

namespace quorvel::app {

struct WindowAction {
    enum class Kind { Minimize, Maximize, Restore, Close, Resize };
    Kind kind = Kind::Minimize;
    std::uint32_t width = 0;  // Resize only
    std::uint32_t height = 0;

    bool operator==(const WindowAction&) const = default;
};

// Strict decoding of {"action": ...} or ["action", ...]; the error is the
// reader's message for the bad-argument refusal.
std::expected<WindowAction, std::string> decode_window_action(const nlohmann::json& value);

// "Unsupported window dimensions" for a resize outside 640..3840 x 480..2160;
// "Native window action failed" when the shell cannot carry it out.
std::expected<void, std::string> window_action(const shell::Window& window,
                                               const WindowAction& request);

}  // namespace quorvel::app
