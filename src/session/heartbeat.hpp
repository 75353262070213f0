#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "session/clock.hpp"

namespace quorvel::session {

// Whole seconds from `from` to `to`, the fraction dropped and never below zero.
std::uint64_t whole_seconds_between(Instant from, Instant to);

struct HeartbeatState {
    std::optional<std::string> token;  // the PING that waits for its PONG
    Instant sent_at{};
    Instant last_inbound{};  // the last complete inbound line
    std::uint64_t counter = 0;
};

struct HeartbeatIdle {};
struct HeartbeatPing {
    std::string line;
};
struct HeartbeatFailed {
    std::string error;
};
using HeartbeatAction = std::variant<HeartbeatIdle, HeartbeatPing, HeartbeatFailed>;

// 60 s of silence send a PING with a fresh token; 30 s without its PONG end the connection.
HeartbeatAction heartbeat_check(HeartbeatState& state, Instant now);

// The first instant at which heartbeat_check acts, the state unchanged till then.
Instant heartbeat_due(const HeartbeatState& state);

}  // namespace quorvel::session
