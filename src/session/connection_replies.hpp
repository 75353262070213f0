#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/codec.hpp"
#include "protocol/state.hpp"
#include "session/clock.hpp"
#include "session/heartbeat.hpp"

namespace quorvel::session {

// What one connection keeps between the server's messages to answer them.
struct ReplyState {
    HeartbeatState heartbeat;
    // The wanted capabilities offered so far, each once.
    std::vector<std::string> offered_capabilities;
    // CAP REQ or CAP END has answered the offer.
    bool cap_requested = false;
    // AWAY and the rejoins have followed the first "ready".
    bool ready_actions_done = false;
    // The channels to join again once ready, borrowed from the session run.
    std::span<const std::string> rejoin_channels;
};

// The lines one message asks the connection to send.
struct Replies {
    // The answer to a PING; `pings` counts it once it has been sent.
    std::optional<std::string> pong;
    // Then these, in order.
    std::vector<std::string> lines;
};

// One complete inbound line, without any I/O. PING and CAP are answered here and never reach
// the message handler; every other message does (a PONG that carries the heartbeat's token
// clears it first). Then come the actions after the first "ready" (AWAY, the rejoins) and the
// WHO after the own JOIN. Gives the lines to send, or the text that ends the connection.
// `now` is when the line came on the monotonic clock, `received_at` on the wall clock (what
// the lines that the message adds are stamped with).
std::expected<Replies, std::string> reply_to_message(ReplyState& replies,
                                                     protocol::ProtocolState& state,
                                                     const protocol::IrcMessage& message,
                                                     Instant now, std::uint64_t received_at);

}  // namespace quorvel::session
