// Admission of a call from the page: the command must be granted to the
// calling window, and the call must come from one of the application's own
// origins. Refused calls never reach a handler.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace quorvel::shell {

// "scheme://host[:port]" of an absolute URI, lower-cased scheme and host; empty
// when the URI has no authority (about:blank, data: and the like).
std::string origin_of(std::string_view uri);

// Success when an entry of `grant` names `command` for `window` and `origin`
// is one of `own_origins`; otherwise the refusal text, which names the command.
std::expected<void, std::string> admit(std::span<const GrantEntry> grant,
                                       std::span<const std::string> own_origins,
                                       std::string_view command, std::string_view window,
                                       std::string_view origin);

}  // namespace quorvel::shell
