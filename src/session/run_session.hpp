#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "protocol/state.hpp"
#include "session/session_task.hpp"

namespace quorvel::session {

// The body of the session task: the offline loop, connection attempts with back-off, the
// live connection, failures and going offline. Completes only when the mailbox is closed.
asio::awaitable<void> run_session(SessionTask& task);

// Names of the joined views in ascending byte order of their keys.
std::vector<std::string> joined_view_names(const protocol::ViewMap& views);

}  // namespace quorvel::session
