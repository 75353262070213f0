#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/state.hpp"
#include "session/clock.hpp"
#include "session/session_task.hpp"

namespace quorvel::session {

// The body of the session task: the offline loop, connection attempts with back-off, the
// live connection, failures and going offline. Completes only when the mailbox is closed.
asio::awaitable<void> run_session(SessionTask& task);

// The jitter of a back-off: the milliseconds within the wall clock's current second, less
// 500 when they are 500 or more (0 to 499); 0 before 1970.
std::uint32_t backoff_jitter(WallTime now);

// Names of the joined views in ascending byte order of their keys.
std::vector<std::string> joined_view_names(const protocol::ViewMap& views);

}  // namespace quorvel::session
