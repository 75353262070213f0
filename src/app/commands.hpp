// The native command interface: the eleven commands the page may invoke, their
// strict argument decoding, their checks, and where each one runs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "session/runtime.hpp"
#include "shell/shell.hpp"

namespace quorvel::app {

// The checks of `execute`: "Input contains unsafe characters or is too long"
// (over 2048 bytes, or a NUL, LF or CR), then "Invalid conversation target"
// (over 100 bytes).
std::expected<void, std::string> check_execute(std::string_view input, std::string_view target);

// Takes the call when it names one of the eleven commands. Main-thread
// commands answer before it returns; session commands run as one task each on
// `runtime` and answer from there.
bool dispatch_command(session::Runtime& runtime, shell::App& app, shell::Invoke& invoke);

}  // namespace quorvel::app
