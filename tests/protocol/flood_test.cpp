/*
 * Tests the two-level token bucket behind flood_admit. Each message first takes a token from one
 * global bucket of 80, refilled at 40 per second, then one from the sender's own bucket of 20,
 * refilled at 5 per second; both refill by elapsed time and stop at capacity. The sender table
 * holds 256 buckets, and a newcomer to a full table is admitted only once a sender idle for 60
 * whole seconds has been evicted.
 */
#include "protocol/flood.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quorvel::protocol {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fixed instant, so every test is deterministic and needs no running clock.
const FloodInstant t0 = FloodInstant{} + std::chrono::hours(1);

TEST(FloodLimiter, SenderBucketRefusesAfterTwentyAndRefusalsStillSpendGlobal) {
    FloodLimiter limiter = make_flood_limiter(t0);
    int passed = 0;
    // 25 attempts at one instant: the sender bucket passes 20, yet every attempt takes a global
    // token, leaving 80 - 25 = 55.
    for (int i = 0; i < 25; ++i) {
        passed += flood_admit(limiter, "bob", t0) ? 1 : 0;
    }
    EXPECT_EQ(passed, 20);
    EXPECT_DOUBLE_EQ(limiter.global.tokens, 55.0);
    EXPECT_DOUBLE_EQ(limiter.senders.at("bob").tokens, 0.0);
}

TEST(FloodLimiter, EmptyGlobalBucketRefusesWithoutTouchingSenders) {
    FloodLimiter limiter = make_flood_limiter(t0);
    // 80 distinct senders drain the global bucket exactly, and the 81st is refused before any
    // bucket is made for it.
    for (int i = 0; i < 80; ++i) {
        EXPECT_TRUE(flood_admit(limiter, "nick" + std::to_string(i), t0)) << i;
    }
    EXPECT_FALSE(flood_admit(limiter, "late", t0));
    EXPECT_EQ(limiter.senders.size(), 80u);
    EXPECT_FALSE(limiter.senders.contains("late"));
}

TEST(FloodLimiter, RefillsByElapsedTimeUpToCapacity) {
    FloodLimiter limiter = make_flood_limiter(t0);
    limiter.global.tokens = 10.0;
    limiter.senders["bob"] = {2.0, t0};
    limiter.senders["carol"] = {18.0, t0};

    ASSERT_TRUE(flood_admit(limiter, "bob", t0 + seconds(1)));
    EXPECT_DOUBLE_EQ(limiter.global.tokens, 49.0);            // 10 + 40 - 1
    EXPECT_DOUBLE_EQ(limiter.senders.at("bob").tokens, 6.0);  // 2 + 5 - 1

    ASSERT_TRUE(flood_admit(limiter, "carol", t0 + seconds(3)));
    EXPECT_DOUBLE_EQ(limiter.global.tokens, 79.0);               // capped at 80, then spent
    EXPECT_DOUBLE_EQ(limiter.senders.at("carol").tokens, 19.0);  // capped at 20, then spent

    // Fractions of a second count; an instant before the last refill adds and
    // takes nothing.
    limiter.senders["dave"] = {0.0, t0};
    EXPECT_FALSE(flood_admit(limiter, "dave", t0 + milliseconds(199)));  // 0.995
    EXPECT_TRUE(flood_admit(limiter, "dave", t0 + milliseconds(400)));   // 2.0, then 1.0
    // t0 lies before the 400 ms refill, so elapsed time adds nothing; the one token left from the
    // previous call is spent, and the stamp ends at t0.
    EXPECT_TRUE(flood_admit(limiter, "dave", t0));
    EXPECT_DOUBLE_EQ(limiter.senders.at("dave").tokens, 0.0);
    EXPECT_EQ(limiter.senders.at("dave").updated, t0);
}

// A full table of 256 senders, all heard at `last_heard` except the first,
// heard at `first_heard`.
FloodLimiter full_table(FloodInstant first_heard, FloodInstant last_heard) {
    // Every bucket starts full at 20 tokens, so only the timestamps decide eviction.
    FloodLimiter limiter = make_flood_limiter(t0);
    for (int i = 0; i < 256; ++i) {
        limiter.senders["nick" + std::to_string(1000 + i)] = {20.0,
                                                              i == 0 ? first_heard : last_heard};
    }
    return limiter;
}

TEST(FloodLimiter, FullTableEvictsOnlySendersIdleForSixtyWholeSeconds) {
    const FloodInstant now = t0 + seconds(120);
    {
        // 59.9 seconds falls short of the 60-second rule, so nothing is evicted and the newcomer
        // is refused.
        FloodLimiter limiter = full_table(now - milliseconds(59'900), now - seconds(1));
        EXPECT_FALSE(flood_admit(limiter, "newcomer", now));
        EXPECT_EQ(limiter.senders.size(), 256u);
        EXPECT_TRUE(limiter.senders.contains("nick1000"));
        EXPECT_DOUBLE_EQ(limiter.global.tokens, 79.0);  // the global token stays spent
    }
    {
        // Exactly 60 seconds idle qualifies: nick1000 is evicted, and the newcomer's fresh bucket
        // of 20 pays one token, leaving 19.
        FloodLimiter limiter = full_table(now - seconds(60), now - seconds(1));
        EXPECT_TRUE(flood_admit(limiter, "newcomer", now));
        EXPECT_EQ(limiter.senders.size(), 256u);
        EXPECT_FALSE(limiter.senders.contains("nick1000"));
        EXPECT_DOUBLE_EQ(limiter.senders.at("newcomer").tokens, 19.0);
    }
    {
        // A known sender passes a full table without any eviction.
        FloodLimiter limiter = full_table(now - seconds(60), now - seconds(1));
        EXPECT_TRUE(flood_admit(limiter, "nick1001", now));
        EXPECT_TRUE(limiter.senders.contains("nick1000"));
    }
}

TEST(FloodLimiter, EvictionIgnoresBucketsStampedAfterNow) {
    // The bucket stamped 39 seconds after now is kept, not treated as long idle, while the one
    // stamped 61 seconds back is evicted.
    FloodSenders senders{{"future", {20.0, t0 + seconds(100)}}, {"old", {20.0, t0}}};
    evict_idle_senders(senders, t0 + seconds(61));
    EXPECT_TRUE(senders.contains("future"));
    EXPECT_FALSE(senders.contains("old"));
}

}  // namespace
}  // namespace quorvel::protocol
