#pragma once

#include <asio/awaitable.hpp>

#include "session/connection.hpp"
#include "session/mailbox.hpp"

namespace quorvel::session {

// Carries out one mailbox entry on a live connection, replies, then publishes. True when
// the connection ends (the user disconnected, after the QUIT line).
asio::awaitable<bool> execute_connected_command(MailboxEntry entry, Connection& connection);

}  // namespace quorvel::session
