/*
 * Keeps the connection's keep-alive timing: heartbeat_check moves HeartbeatState between watching
 * for silence and waiting for a PONG, and heartbeat_due gives the instant the next check can
 * change anything, for the caller's timer.
 */
#include "session/heartbeat.hpp"

namespace quorvel::session {

// Truncates, e.g. 59.9 s gives 59, so the PING goes out only at 60 whole seconds.
std::uint64_t whole_seconds_between(Instant from, Instant to) {
    if (to <= from) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
}

namespace {

constexpr std::uint64_t silence_limit_s = 60;
constexpr std::uint64_t pong_limit_s = 30;

}  // namespace

HeartbeatAction heartbeat_check(HeartbeatState& state, Instant now) {
    // While a PING waits, inbound silence is not measured; only the 30 s limit since it was sent
    // counts.
    if (state.token) {
        if (whole_seconds_between(state.sent_at, now) >= pong_limit_s) {
            return HeartbeatFailed{"Server heartbeat timed out: no matching PONG received"};
        }
        return HeartbeatIdle{};
    }
    if (whole_seconds_between(state.last_inbound, now) < silence_limit_s) {
        return HeartbeatIdle{};
    }
    // The counter makes each token distinct: the first is "quorvel-heartbeat-1".
    state.counter += 1;
    state.token = "quorvel-heartbeat-" + std::to_string(state.counter);
    state.sent_at = now;
    return HeartbeatPing{"PING :" + *state.token};
}

Instant heartbeat_due(const HeartbeatState& state) {
    return state.token ? state.sent_at + std::chrono::seconds(pong_limit_s)
                       : state.last_inbound + std::chrono::seconds(silence_limit_s);
}

}  // namespace quorvel::session
