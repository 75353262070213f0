// The application manifest: identity, content-security policy, command grant,
// update settings and the embedded assets, as the shell takes them.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "shell/context.hpp"

namespace quorvel::app {

// The page's content-security policy.
std::string content_security_policy();

// Builds the manifest over `assets`; called once, before the event loop runs.
std::expected<shell::Context, std::string> build_app_context(std::span<const shell::Asset> assets);

// The body of the start-up thread: the manifest over the embedded asset table.
std::expected<shell::Context, std::string> context_thread_body();

}  // namespace quorvel::app
