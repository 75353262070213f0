#pragma once

// Applies one parsed server message to the session's protocol state. Pure
// state code: no I/O and nothing sent to the server. An error text means the
// connection has to end; the state keeps every change made before the failing
// step.

#include <cstdint>
#include <expected>
#include <string>

#include "protocol/codec.hpp"
#include "protocol/flood.hpp"
#include "protocol/state.hpp"

namespace quorvel::protocol {

// Both instants come from the caller: `now` on the monotonic clock for the
// flood test, `received_at` on the wall clock for the lines the message adds
// (Line::received_at).
std::expected<void, std::string> handle_server_message(ProtocolState& state,
                                                       const IrcMessage& message, FloodInstant now,
                                                       std::uint64_t received_at);

}  // namespace quorvel::protocol
