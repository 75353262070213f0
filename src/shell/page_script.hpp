// The page-side interface that the shell injects into every page before the
// page's own script runs: `window.__QUORVEL__.invoke` and
// `window.__QUORVEL__.Channel`.
#pragma once

#include <string_view>

namespace quorvel::shell {

std::string_view page_script();

}  // namespace quorvel::shell
