/*
 * Tests reply_to_message, which takes one parsed server line with the reply state and protocol
 * state. It returns either what to send back or the text that ends the connection. What it sends
 * is an optional pong plus further lines. A table of rows feeds each row's lines, in order, to a
 * fresh Replying fixture and gathers every reply until the first failure. A second test checks
 * that only a PONG carrying the stored heartbeat token clears that token.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "session/connection_replies.hpp"

namespace quorvel::session {
namespace {

using namespace std::chrono_literals;

// A registering connection of "me" that remembers #Kept, whose view is still open, and
// #closed, whose view is not.
struct Replying {
    Replying() : state(protocol::initial_state("irc.test:6697", Instant{})) {
        state.snapshot().nickname = "me";
        state.snapshot().status = protocol::SessionStatus::registering;
        // The view is opened as "#kept" while the rejoin list holds "#Kept". The welcome row still
        // expects "JOIN #Kept", so the list is matched to open views without regard to letter case
        // and keeps its own spelling. "#closed" has no view and is never joined.
        EXPECT_TRUE(protocol::open_view(state, "#kept", protocol::ViewKind::channel));
        // Members are initialised in declaration order, so rejoin_channels is already filled when
        // the body copies it here.
        replies.rejoin_channels = rejoin_channels;
    }

    std::vector<std::string> rejoin_channels = {"#Kept", "#closed"};
    protocol::ProtocolState state;
    ReplyState replies;
};

struct Row {
    std::string name;
    std::vector<std::string> received;  // the server's lines, in order
    std::vector<std::string> sent;      // every line they are answered with, in order
    // Empty means the row expects every line to be answered and the connection to stay up.
    std::string failure = {};           // the text that ends the connection, if any
    // Left empty, the row does not check echo_active; true or false is compared with the protocol
    // state after the last line.
    std::optional<bool> echo_active = std::nullopt;
};

TEST(ReplyToMessage, AnswersTheServersLines) {
    const std::string welcome = ":irc.test 001 me :Welcome";
    // The two PING-length rows bracket the limit: "PONG :" is 6 bytes, so a 504-byte token makes
    // exactly 510 and is answered, while 600 makes 606 and fails.
    const std::vector<Row> rows = {
        {"LS offering the wanted capabilities asks for them in wanted order",
         {":irc.test CAP * LS :away-notify sasl multi-prefix echo-message=1"},
         {"CAP REQ :multi-prefix echo-message away-notify"}},
        {"LS offering only some asks for those",
         {":irc.test CAP * LS :sasl away-notify"},
         {"CAP REQ :away-notify"}},
        {"LS offering none of them ends the negotiation",
         {":irc.test CAP * LS :sasl"},
         {"CAP END"}},
        {"LS over several lines asks once, after the last",
         {":irc.test CAP * LS * :multi-prefix sasl",
          ":irc.test CAP * LS :away-notify=1 echo-message"},
         {"CAP REQ :multi-prefix echo-message away-notify"}},
        {"a second final LS asks nothing",
         {":irc.test CAP * LS :multi-prefix", ":irc.test CAP * LS :echo-message"},
         {"CAP REQ :multi-prefix"}},
        {"ACK without echo-message",
         {":irc.test CAP me ACK :multi-prefix away-notify"},
         {"CAP END"},
         {},
         false},
        {"ACK of echo-message", {":irc.test CAP me ACK :echo-message"}, {"CAP END"}, {}, true},
        {"NAK turns echo off",
         {":irc.test CAP me ACK :echo-message", ":irc.test CAP me NAK :away-notify"},
         {"CAP END", "CAP END"},
         {},
         false},
        {"another subcommand is ignored", {":irc.test CAP me NEW :echo-message"}, {}},
        {"CAP with one parameter goes to the message handler", {"CAP LS"}, {}},
        {"PING with a token", {"PING :abc"}, {"PONG :abc"}},
        {"PING answers its last parameter", {"PING a b :c d"}, {"PONG :c d"}},
        {"PING without a token", {"PING"}, {}, "Invalid PING"},
        {"PING whose answer just fits the line limit",
         {"PING :" + std::string(504, 't')},
         {"PONG :" + std::string(504, 't')}},
        {"PING whose answer would pass the line limit ends the connection in the server's terms",
         {"PING :" + std::string(600, 't')},
         {},
         "The server's PING could not be answered: its token makes the reply 606 bytes, past "
         "the 510-byte line limit"},
        {"the welcome is followed by AWAY and the rejoin of open channels only",
         {welcome},
         {"AWAY", "JOIN #Kept"}},
        {"the ready actions run once",
         {welcome, ":irc.test 001 me :Again", "PING :x"},
         {"AWAY", "JOIN #Kept", "PONG :x"}},
        {"the own JOIN in any case is followed by WHO, another user's is not",
         {welcome, ":ME!u@h JOIN #new", ":bob!u@h JOIN #new"},
         {"AWAY", "JOIN #Kept", "WHO #new"}},
        {"a prefix without '!' is the whole nickname", {":me JOIN :#x"}, {"WHO #x"}},
        {"a message that needs no reply", {":bob!u@h PRIVMSG me :hi", ":irc.test 372 me :-"}, {}},
        {"ERROR without parameters", {"ERROR"}, {}, "Server disconnected: No reason provided"},
        {"ERROR with its reason", {"ERROR :Closing link"}, {}, "Server disconnected: Closing link"},
        {"the message handler's error",
         {":irc.test 005 me CASEMAPPING=unknown :are supported"},
         {},
         "Unsupported server case mapping"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Replying r;
        std::vector<std::string> sent;
        std::string failure;
        // Stopping at the first failure matches the connection, which reads nothing after a line
        // that ends it.
        for (std::size_t i = 0; i < row.received.size() && failure.empty(); ++i) {
            auto message = protocol::parse_line(row.received[i]);
            ASSERT_TRUE(message) << row.received[i];
            // Each line is one second after the previous one, so the third line of a row arrives
            // at Instant{} + 2s.
            const Instant now = Instant{} + i * 1s;
            auto replies = reply_to_message(r.replies, r.state, *message, now, 0);
            // Checked before the result, so even a line that ends the connection must still record
            // when it arrived.
            EXPECT_EQ(r.replies.heartbeat.last_inbound, now);
            if (!replies) {
                failure = replies.error();
                break;
            }
            // The pong goes first into sent, ahead of the other lines, so a row's expected order
            // puts PONG before any further reply to the same message.
            if (replies->pong) {
                sent.push_back(*replies->pong);
            }
            sent.insert(sent.end(), replies->lines.begin(), replies->lines.end());
        }
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(failure, row.failure);
        if (row.echo_active) {
            EXPECT_EQ(r.state.echo_active, *row.echo_active);
        }
    }
}

// The token is only cleared by a PONG whose last parameter equals it. A different token does not
// count, nor does the token in the first parameter, nor does the token in another command.
TEST(ReplyToMessage, OnlyAPongWithTheTokenClearsTheHeartbeat) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {":irc.test PONG irc.test :quorvel-heartbeat-1", true},
        {":irc.test PONG irc.test :quorvel-heartbeat-2", false},
        {":irc.test PONG quorvel-heartbeat-1 :irc.test", false},
        {":irc.test NOTICE me :quorvel-heartbeat-1", false},
    };
    for (const auto& [line, cleared] : rows) {
        Replying r;
        r.replies.heartbeat.token = "quorvel-heartbeat-1";
        auto replies =
            reply_to_message(r.replies, r.state, *protocol::parse_line(line), Instant{}, 0);
        ASSERT_TRUE(replies) << line;
        // None of these rows gets a reply, whether or not the token is cleared.
        EXPECT_FALSE(replies->pong) << line;
        EXPECT_TRUE(replies->lines.empty()) << line;
        // cleared is true exactly when the optional token has been reset.
        EXPECT_EQ(!r.replies.heartbeat.token, cleared) << line;
    }
}

}  // namespace
}  // namespace quorvel::session
