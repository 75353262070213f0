// Start-up and shutdown of the process: the shell's assembly, the setup hook
// that prepares the session and opens the window `main`, and the window-event
// listener that turns every close request into an orderly shutdown.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "session/runtime.hpp"
#include "shell/shell.hpp"

namespace quorvel::app {

// The program's entry: runs the application and ends the process.
[[noreturn]] void process_main(std::vector<std::string> arguments);

// Assembles and runs the shell; the exit status of the process.
int run_app(std::vector<std::string> arguments);

std::expected<void, std::string> setup_app(shell::App& app, session::Runtime& runtime,
                                           std::span<const std::string> arguments);

void handle_window_event(session::Runtime& runtime, shell::App& app, shell::Window& window,
                         shell::WindowEvent& event);

// The command-line switch that lets WebKitWebDriver drive the window.
inline constexpr std::string_view automation_switch = "--automation";

}  // namespace quorvel::app
