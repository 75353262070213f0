/*
 * Implements the token buckets behind the flood limiter. Each admission first refills and spends
 * from the global bucket, then finds or creates the sender's bucket, evicting idle senders when
 * the table is full, and refills and spends from that. A refill scales the elapsed caller-supplied
 * time by the bucket's rate and caps the result at its capacity.
 */
#include "protocol/flood.hpp"

#include <algorithm>
#include <utility>

namespace quorvel::protocol {
namespace {

// Elapsed time in seconds with fraction; never negative, so a clock that
// reads earlier than a bucket's last refill adds nothing.
double elapsed_seconds(FloodInstant from, FloodInstant to) {
    if (to <= from) {
        return 0.0;
    }
    const auto elapsed = to - from;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    // Whole seconds plus the nanosecond remainder: 1.5 s gives 1 + 500000000 / 1e9 = 1.5.
    return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

void refill(TokenBucket& bucket, double rate, double capacity, FloodInstant now) {
    // A sender bucket holding 3 tokens, refilled 2 s later at rate 5, holds min(3 + 10, 20) = 13.
    bucket.tokens = std::min(bucket.tokens + elapsed_seconds(bucket.updated, now) * rate, capacity);
    bucket.updated = now;
}

}  // namespace

FloodLimiter make_flood_limiter(FloodInstant created) {
    return FloodLimiter{.senders = {}, .global = {flood_global_capacity, created}};
}

bool flood_admit(FloodLimiter& limiter, std::string key, FloodInstant now) {
    // The global token is spent before the sender is looked up, so a refusal for a full table or
    // an empty sender bucket still costs it.
    refill(limiter.global, flood_global_rate, flood_global_capacity, now);
    if (limiter.global.tokens < 1.0) {
        return false;
    }
    limiter.global.tokens -= 1.0;

    auto& senders = limiter.senders;
    auto it = senders.lower_bound(key);
    if (it == senders.end() || it->first != key) {
        if (senders.size() >= flood_max_senders) {
            evict_idle_senders(senders, now);
            if (senders.size() >= flood_max_senders) {
                return false;
            }
            // erase_if may have removed the node that `it` pointed at, so the hint is looked up
            // again.
            it = senders.lower_bound(key);
        }
        // A new sender starts with a full bucket; the refill below adds nothing because `updated`
        // equals `now`.
        it = senders.emplace_hint(it, std::move(key), TokenBucket{flood_sender_capacity, now});
    }

    TokenBucket& bucket = it->second;
    refill(bucket, flood_sender_rate, flood_sender_capacity, now);
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return true;
    }
    return false;
}

void evict_idle_senders(FloodSenders& senders, FloodInstant now) {
    std::erase_if(senders, [now](const auto& entry) {
        const FloodInstant updated = entry.second.updated;
        if (now <= updated) {
            return false;
        }
        // The cast truncates, so a bucket idle for 59.9 s counts as 59 and stays, while one idle
        // for 60 s is removed; a bucket updated at or after `now` always stays.
        return std::chrono::duration_cast<std::chrono::seconds>(now - updated) > flood_idle_seconds;
    });
}

}  // namespace quorvel::protocol
