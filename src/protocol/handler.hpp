#pragma once

// Applies one parsed server message to the session's protocol state. Pure
// state code: no I/O and nothing sent to the server. An error text means the
// connection has to end; the state keeps every change made before the failing
// step.

#include <expected>
#include <string>

#include "protocol/codec.hpp"
#include "protocol/flood.hpp"
#include "protocol/state.hpp"

namespace quorvel::protocol {

// Reads the monotonic clock for a chat message that reaches the flood test.
std::expected<void, std::string> handle_server_message(ProtocolState& state,
                                                       const IrcMessage& message);

// The same with the flood test's instant given by the caller.
std::expected<void, std::string> handle_server_message(ProtocolState& state,
                                                       const IrcMessage& message, FloodInstant now);

}  // namespace quorvel::protocol
