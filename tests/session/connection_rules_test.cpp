/*
 * Tests the rule functions a connection relies on, each called with plain values and checked
 * against tables of cases. They cover the heartbeat's timing and its state, the choice of
 * capabilities from an LS list, and finding echo-message in an ACK. The reconnect-storm rules are
 * covered too: counting quick drops caused by a state limit, the back-off they lead to, and the
 * next attempt number. They also give the text shown when one limit repeats, and which channels to
 * leave out of a rejoin.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

#include "protocol/members.hpp"

#include "session/capabilities.hpp"
#include "session/heartbeat.hpp"
#include "session/reconnect_storm.hpp"

namespace quorvel::session {
namespace {

using namespace std::chrono_literals;

// The ping comes at last_inbound + 60s, so one sent at 60s fails at 90s. 89999ms is still idle.
TEST(HeartbeatCheck, PingsAfterSixtySilentSecondsAndFailsThirtySecondsLater) {
    const Instant start{};
    HeartbeatState state;
    state.last_inbound = start;
    // With 59999ms the check is one millisecond short of the 60-second silence and does nothing.
    EXPECT_TRUE(std::holds_alternative<HeartbeatIdle>(heartbeat_check(state, start + 59999ms)));
    auto ping = heartbeat_check(state, start + 60s);
    ASSERT_TRUE(std::holds_alternative<HeartbeatPing>(ping));
    EXPECT_EQ(std::get<HeartbeatPing>(ping).line, "PING :quorvel-heartbeat-1");
    // heartbeat_check writes the token into the state it is given, numbering tokens from 1.
    EXPECT_EQ(state.token, "quorvel-heartbeat-1");
    // Other traffic does not stop the count; only clearing the token does.
    state.last_inbound = start + 80s;
    EXPECT_TRUE(std::holds_alternative<HeartbeatIdle>(heartbeat_check(state, start + 89999ms)));
    auto failed = heartbeat_check(state, start + 90s);
    ASSERT_TRUE(std::holds_alternative<HeartbeatFailed>(failed));
    EXPECT_EQ(std::get<HeartbeatFailed>(failed).error,
              "Server heartbeat timed out: no matching PONG received");

    // With the token gone, the next ping waits for 60 silent seconds from the new last_inbound:
    // 100s + 60s = 160s. Its number goes up to 2.
    state.token.reset();  // the PONG came
    state.last_inbound = start + 100s;
    auto second = heartbeat_check(state, start + 160s);
    EXPECT_EQ(std::get<HeartbeatPing>(second).line, "PING :quorvel-heartbeat-2");
}

TEST(HeartbeatCheck, ElapsedTimeNeverGoesBelowZero) {
    HeartbeatState state;
    state.last_inbound = Instant{} + 100s;
    // A clock reading before last_inbound counts as no time passed, not as a huge unsigned gap.
    EXPECT_TRUE(std::holds_alternative<HeartbeatIdle>(heartbeat_check(state, Instant{})));
    EXPECT_EQ(whole_seconds_between(Instant{} + 5s, Instant{}), 0u);
    // Whole seconds are rounded down, so 1999ms counts as 1.
    EXPECT_EQ(whole_seconds_between(Instant{}, Instant{} + 1999ms), 1u);
}

// The due instant comes from last_inbound + 60s while no token is out, so silent is due at 67s.
// With a token out it comes from sent_at + 30s, so waiting is due at 100s even though its
// last_inbound of 65s is later.
TEST(HeartbeatDue, IsTheFirstInstantAtWhichTheCheckActs) {
    const Instant start{};
    HeartbeatState silent;
    silent.last_inbound = start + 7s;
    HeartbeatState waiting;
    waiting.token = "quorvel-heartbeat-1";
    waiting.sent_at = start + 70s;
    waiting.last_inbound = start + 65s;
    // Each state is taken by copy because heartbeat_check can write a token into the state it
    // checks.
    for (HeartbeatState state : {silent, waiting}) {
        const Instant due = heartbeat_due(state);
        EXPECT_EQ(due, state.token ? start + 100s : start + 67s);
        EXPECT_TRUE(std::holds_alternative<HeartbeatIdle>(
            heartbeat_check(state, due - Instant::duration(1))));
        EXPECT_FALSE(std::holds_alternative<HeartbeatIdle>(heartbeat_check(state, due)));
    }
}

TEST(SelectCapabilities, RecordsWantedOnesOnceInWantedOrder) {
    std::vector<std::string> offered;
    // The first call records only the wanted names and drops "=1" from away-notify. The order is
    // multi-prefix, echo-message, away-notify, whatever the offer's order.
    select_capabilities(offered, "sasl away-notify=1 multi-prefix");
    EXPECT_EQ(offered, (std::vector<std::string>{"multi-prefix", "away-notify"}));
    // The second call appends only echo-message: multi-prefix is already recorded and
    // "away-notifyx" is not a wanted name. New names go after the earlier ones rather than into
    // wanted order.
    select_capabilities(offered, "echo-message\u3000multi-prefix  away-notifyx");
    EXPECT_EQ(offered, (std::vector<std::string>{"multi-prefix", "away-notify", "echo-message"}));
    // names_in_list keeps the names of its first list that appear in the second, in the first
    // list's order.
    EXPECT_EQ(names_in_list({"multi-prefix", "echo-message", "away-notify"}, offered),
              (std::vector<std::string>{"multi-prefix", "echo-message", "away-notify"}));
    // Against an empty offer nothing matches.
    EXPECT_TRUE(names_in_list({"multi-prefix"}, {}).empty());
}

// Only a whitespace-separated piece that is exactly echo-message counts. Leading or trailing
// spaces and tabs are ignored.
TEST(AckHasEchoMessage, MatchesWholePiecesOnly) {
    EXPECT_TRUE(ack_has_echo_message("multi-prefix echo-message"));
    EXPECT_TRUE(ack_has_echo_message("  echo-message\t"));
    EXPECT_FALSE(ack_has_echo_message("multi-prefix away-notify"));
    // Neither "echo-message=1" nor "-echo-message" is the bare name, so neither counts.
    EXPECT_FALSE(ack_has_echo_message("echo-message=1 -echo-message"));
}

// A drop counts only when the connection lasted under 60s and its failure is one of the three
// state-limit texts. A counted drop adds one to the running number. A connection of 5 minutes or
// more resets it to 0, and anything in between keeps it.
TEST(ReconnectStorm, CountsReadyConnectionsEndingWithinAMinuteForAStateLimit) {
    const std::string members = "Member limit exceeded; disconnect to preserve state consistency";
    const std::string views = "Conversation limit reached (32)";
    const std::string names = "NAMES synchronization limit exceeded";
    struct Case {
        std::uint32_t drops;
        std::chrono::milliseconds lasted;
        std::string failure;
        std::uint32_t counted;
    };
    const std::vector<Case> cases = {
        {0, 2s, members, 1},
        {3, 59999ms, views, 4},
        {1, 0ms, names, 2},
        {3, 60s, views, 3},                        // not within a minute: kept
        {3, 2s, "Server connection closed", 3},    // not a state limit: kept
        {3, 2s, "Conversation limit reached", 3},  // a command's refusal, not the server's doing
        {3, 299999ms, "Server connection closed", 3},
        {3, 5min, "Server connection closed", 0},  // a lasting connection ends the storm
        {UINT32_MAX, 1s, members, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_quick_limit_drops(c.drops, c.lasted, c.failure), c.counted)
            << c.drops << " " << c.lasted.count() << " " << c.failure;
    }
}

// With 0 or 1 drops the usual delay is used as is. From 2 on it doubles per drop, as usual ×
// 2^(drops − 1), capped at 300000ms. For example, 1499ms with 3 drops gives 1499 × 4 = 5996ms, and
// 1000ms with 10 drops would be 512000ms, so it is cut to 300000ms.
TEST(ReconnectStorm, BackOffDoublesFromTheSecondQuickDropUpToFiveMinutes) {
    const std::vector<
        std::tuple<std::chrono::milliseconds, std::uint32_t, std::chrono::milliseconds>>
        cases = {
            {1000ms, 0, 1000ms},    {1000ms, 1, 1000ms},
            {1000ms, 2, 2000ms},    {1499ms, 3, 5996ms},
            {2000ms, 2, 4000ms},    {1000ms, 9, 256000ms},
            {1000ms, 10, 300000ms}, {1000ms, UINT32_MAX, 300000ms},
        };
    for (const auto& [usual, drops, expected] : cases) {
        EXPECT_EQ(storm_backoff(usual, drops), expected) << usual.count() << " " << drops;
    }
}

// A failure before ready always moves the attempt number on by one. A drop from ready starts again
// at 1, unless it is a send timeout after another one on a connection that lasted under 5 minutes:
// then the number also moves on, which reaches 3 on the third timeout in a row.
TEST(ReconnectStorm, SendTimeoutsInARowCountOnLikeFailedAttempts) {
    const std::string timed_out = "Send timed out";
    const std::string closed = "Server connection closed";
    const std::string refused = "Connection failed: refused";
    struct Case {
        std::uint32_t attempt;
        bool was_ready;
        std::chrono::milliseconds lasted;
        std::string previous;
        std::string failure;
        std::uint32_t next;
    };
    const std::vector<Case> cases = {
        {0, true, 3s, "", timed_out, 1},  // the first one: retried like any drop from ready
        {1, true, 3s, timed_out, timed_out, 2},
        {2, true, 299999ms, timed_out, timed_out, 3},  // the third in a row goes offline
        {2, true, 5min, timed_out, timed_out, 1},      // after a lasting connection
        {1, true, 3s, closed, timed_out, 1},
        {2, true, 3s, timed_out, closed, 1},  // a drop from ready for another reason
        {2, true, 3s, closed, closed, 1},
        {0, false, 0s, "", refused, 1},
        {1, false, 0s, timed_out, refused, 2},
        {1, false, 3s, timed_out, timed_out, 2},  // before "ready", as ever
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_attempt(c.attempt, c.was_ready, c.lasted, c.previous, c.failure), c.next)
            << c.attempt << " " << c.was_ready << " " << c.lasted.count() << " " << c.previous
            << " / " << c.failure;
    }
}

// A text is returned only when the previous and current failures are the same state limit; every
// other pair gives the empty string, so the session keeps retrying.
TEST(ReconnectStorm, TheSameStateLimitOnTwoConnectionsInARowEndsTheRetries) {
    const std::string members = "Member limit exceeded; disconnect to preserve state consistency";
    const std::string views = "Conversation limit reached (32)";
    const std::string names = "NAMES synchronization limit exceeded";
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {views, views,
         "The network put you in more conversations than the 32 Quorvel holds (Status "
         "included) on two connections in a row, so Quorvel stays offline; leave some channels "
         "on the server or bouncer, then connect again."},
        {members, members,
         "The network sent a channel of more than 4096 members, the most Quorvel holds per "
         "channel, on two connections in a row, so Quorvel stays offline; leave that channel on "
         "the server or bouncer, then connect again."},
        {names, names,
         "The network reported more than 4096 departures from one channel during its member "
         "list, the most Quorvel tracks, on two connections in a row, so Quorvel stays offline; "
         "connect again later."},
        {"", views, ""},       // the first time: retried
        {members, views, ""},  // another limit: retried, backing off further
        {views, "Server connection closed", ""},
        {"Server connection closed", "Server connection closed", ""},      // not a state limit
        {"Conversation limit reached", "Conversation limit reached", ""},  // a command's refusal
    };
    for (const auto& [previous, failure, told] : cases) {
        EXPECT_EQ(repeated_limit_text(previous, failure), told) << previous << " / " << failure;
    }
}

TEST(ReconnectStorm, OnlyTheMemberLimitLeavesFullJoinedChannelsOut) {
    protocol::ProtocolState state;
    for (const char* channel : {"#full", "#parted", "#small"}) {
        // "#full" and "#parted" are filled to max_members, while "#small" holds 3.
        const std::size_t count = std::string_view(channel) == "#small" ? 3 : protocol::max_members;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(protocol::add_member(state, channel, "user" + std::to_string(i)));
        }
    }
    auto& views = state.snapshot().views;
    for (auto& [key, view] : views) {
        // All three views are joined except "#parted", so only "#full" is both joined and full.
        view.joined = view.name != "#parted";
    }
    EXPECT_EQ(channels_not_to_rejoin(
                  views, "Member limit exceeded; disconnect to preserve state consistency"),
              std::vector<std::string>{"#full"});
    // Under another failure, even a state limit, nothing is left out of the rejoin.
    EXPECT_TRUE(channels_not_to_rejoin(views, "Conversation limit reached (32)").empty());
    EXPECT_EQ(not_rejoined_text("#full"),
              "Not rejoining #full: its member list passed the limit of 4096");
}

}  // namespace
}  // namespace quorvel::session
