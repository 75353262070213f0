#include "session/heartbeat.hpp"

namespace quorvel::session {

std::uint64_t whole_seconds_between(Instant from, Instant to) {
    if (to <= from) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
}

HeartbeatAction heartbeat_check(HeartbeatState& state, Instant now) {
    if (state.token) {
        if (whole_seconds_between(state.sent_at, now) >= 30) {
            return HeartbeatFailed{"Server heartbeat timed out: no matching PONG received"};
        }
        return HeartbeatIdle{};
    }
    if (whole_seconds_between(state.last_inbound, now) < 60) {
        return HeartbeatIdle{};
    }
    state.counter += 1;
    state.token = "quorvel-heartbeat-" + std::to_string(state.counter);
    state.sent_at = now;
    return HeartbeatPing{"PING :" + *state.token};
}

}  // namespace quorvel::session
