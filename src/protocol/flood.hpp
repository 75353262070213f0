#pragma once

// The flood limiter for inbound chat: a global token bucket shared by every
// sender and one bucket per recent sender. It keeps no clock of its own; every
// instant comes from the caller, so the same inputs always give the same
// answers.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace quorvel::protocol {

using FloodClock = std::chrono::steady_clock;
using FloodInstant = FloodClock::time_point;

inline constexpr double flood_global_rate = 40.0;  // tokens per second
inline constexpr double flood_global_capacity = 80.0;
inline constexpr double flood_sender_rate = 5.0;
inline constexpr double flood_sender_capacity = 20.0;
inline constexpr std::size_t flood_max_senders = 256;
inline constexpr std::chrono::seconds flood_idle_seconds{59};

struct TokenBucket {
    double tokens = 0.0;
    FloodInstant updated{};

    bool operator==(const TokenBucket&) const = default;
};

using FloodSenders = std::map<std::string, TokenBucket, std::less<>>;

struct FloodLimiter {
    FloodSenders senders;  // keyed by folded sender nickname, at most 256
    TokenBucket global{flood_global_capacity, {}};

    bool operator==(const FloodLimiter&) const = default;
};

// A limiter with no senders and a full global bucket refilled from `created`.
FloodLimiter make_flood_limiter(FloodInstant created);

// Whether a chat message from the sender whose folded nickname is `key` may
// pass at `now`. A refused message still spends its global token once the
// global bucket had one.
bool flood_admit(FloodLimiter& limiter, std::string key, FloodInstant now);

// Removes every sender whose bucket has not been touched for more than 59
// whole seconds.
void evict_idle_senders(FloodSenders& senders, FloodInstant now);

}  // namespace quorvel::protocol
