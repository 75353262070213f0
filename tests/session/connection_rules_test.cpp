#include <gtest/gtest.h>

#include "session/capabilities.hpp"
#include "session/heartbeat.hpp"
#include "session/slash_command.hpp"

namespace quorvel::session {
namespace {

using namespace std::chrono_literals;

TEST(HeartbeatCheck, PingsAfterSixtySilentSecondsAndFailsThirtySecondsLater) {
    const Instant start{};
    HeartbeatState state;
    state.last_inbound = start;
    EXPECT_TRUE(std::holds_alternative<HeartbeatIdle>(heartbeat_check(state, start + 59999ms)));
    auto ping = heartbeat_check(state, start + 60s);
    ASSERT_TRUE(std::holds_alternative<HeartbeatPing>(ping));
    EXPECT_EQ(std::get<HeartbeatPing>(ping).line, "PING :quorvel-heartbeat-1");
    EXPECT_EQ(state.token, "quorvel-heartbeat-1");
    // Other traffic does not stop the count; only clearing the token does.
    state.last_inbound = start + 80s;
    EXPECT_TRUE(std::holds_alternative<HeartbeatIdle>(heartbeat_check(state, start + 89999ms)));
    auto failed = heartbeat_check(state, start + 90s);
    ASSERT_TRUE(std::holds_alternative<HeartbeatFailed>(failed));
    EXPECT_EQ(std::get<HeartbeatFailed>(failed).error,
              "Server heartbeat timed out: no matching PONG received");

    state.token.reset();  // the PONG came
    state.last_inbound = start + 100s;
    auto second = heartbeat_check(state, start + 160s);
    EXPECT_EQ(std::get<HeartbeatPing>(second).line, "PING :quorvel-heartbeat-2");
}

TEST(HeartbeatCheck, ElapsedTimeNeverGoesBelowZero) {
    HeartbeatState state;
    state.last_inbound = Instant{} + 100s;
    EXPECT_TRUE(std::holds_alternative<HeartbeatIdle>(heartbeat_check(state, Instant{})));
    EXPECT_EQ(whole_seconds_between(Instant{} + 5s, Instant{}), 0u);
    EXPECT_EQ(whole_seconds_between(Instant{}, Instant{} + 1999ms), 1u);
}

TEST(SelectCapabilities, RecordsWantedOnesOnceInWantedOrder) {
    std::vector<std::string> offered;
    select_capabilities(offered, "sasl away-notify=1 multi-prefix");
    EXPECT_EQ(offered, (std::vector<std::string>{"multi-prefix", "away-notify"}));
    select_capabilities(offered, "echo-message\u3000multi-prefix  away-notifyx");
    EXPECT_EQ(offered, (std::vector<std::string>{"multi-prefix", "away-notify", "echo-message"}));
    EXPECT_EQ(names_in_list({"multi-prefix", "echo-message", "away-notify"}, offered),
              (std::vector<std::string>{"multi-prefix", "echo-message", "away-notify"}));
    EXPECT_TRUE(names_in_list({"multi-prefix"}, {}).empty());
}

TEST(AckHasEchoMessage, MatchesWholePiecesOnly) {
    EXPECT_TRUE(ack_has_echo_message("multi-prefix echo-message"));
    EXPECT_TRUE(ack_has_echo_message("  echo-message\t"));
    EXPECT_FALSE(ack_has_echo_message("multi-prefix away-notify"));
    EXPECT_FALSE(ack_has_echo_message("echo-message=1 -echo-message"));
}

TEST(SlashCommand, ClassifiesAndSplitsTypedInput) {
    EXPECT_TRUE(is_disconnect_input("/QUIT"));
    EXPECT_TRUE(is_disconnect_input("/Disconnect"));
    EXPECT_FALSE(is_disconnect_input("/quit now"));
    EXPECT_TRUE(is_local_command_input("/HELP"));
    EXPECT_TRUE(is_local_command_input("/Query bob"));
    EXPECT_TRUE(is_local_command_input("/ignore "));
    EXPECT_FALSE(is_local_command_input("/help me"));
    EXPECT_FALSE(is_local_command_input("/ignore"));

    struct Case {
        std::string input, word, argument;
    };
    for (const Case& c : std::vector<Case>{{"/JOIN #a", "join", "#a"},
                                           {"/topic  two  spaces", "topic", " two  spaces"},
                                           {"/back", "back", ""},
                                           {"/", "", ""},
                                           {"hello /there", "message", "hello /there"},
                                           {"", "message", ""},
                                           {"/Ä x", "Ä", "x"}}) {
        const auto parsed = split_command(c.input);
        EXPECT_EQ(parsed.word, c.word) << c.input;
        EXPECT_EQ(parsed.argument, c.argument) << c.input;
    }
}

}  // namespace
}  // namespace quorvel::session
