// The page-side interface that the shell injects into every page before the
// page's own script runs: `window.__QUORVEL__.invoke` and
// `window.__QUORVEL__.Channel`.
#pragma once

#include <string_view>

namespace quorvel::shell {

// The name of the script message handler through which the page posts calls.
inline constexpr std::string_view message_handler_name = "quorvel";

std::string_view page_script();

}  // namespace quorvel::shell
