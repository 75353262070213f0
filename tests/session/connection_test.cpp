#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "session/connection.hpp"
#include "session_harness.hpp"
#include "tls_peer.hpp"

namespace quorvel::session {
namespace {

using testing::line_texts;
using testing::reconnect_timeout;
using testing::RefusingPort;
using testing::SessionHarness;
using testing::StalledListener;
using testing::TlsPeer;
using namespace std::chrono_literals;

// A session connected to a scripted peer and, unless told otherwise, registered.
struct Connected {
    explicit Connected(bool welcome = true,
                       testing::TestClock::Mode clock = testing::TestClock::Mode::running,
                       std::shared_ptr<NicknameMemory> settings = nullptr)
        : harness({"localhost", peer.port()}, {}, clock, std::move(settings)) {
        EXPECT_EQ(harness.command_text(Connect{"tester"}), "ok");
        EXPECT_TRUE(peer.accept());
        if (welcome) {
            peer.register_client("tester");
            EXPECT_TRUE(harness.wait_status("ready"));
            EXPECT_TRUE(peer.expect_line("AWAY"));
        }
    }

    // Waits for the publish that follows the answer to the session's `count`-th PING. The loop
    // awaits each of its sends before the next event, so by then every line it has sent is
    // done. A test moves the clock only after such a point: a line that has reached the peer
    // may still wait for its write's completion to be handled, and a jump past the write's
    // time limit in that moment times out a send that went through.
    void answered_pings(std::uint64_t count) {
        EXPECT_TRUE(harness.wait_for([count](const protocol::Snapshot& s) {
            return s.pings == count;
        })) << count;
    }

    // Waits for the failure that ends the connection and returns its text.
    std::string failure() {
        auto failed = harness.wait_status("reconnecting");
        return failed && failed->recovery_notice ? *failed->recovery_notice : "(none)";
    }

    TlsPeer peer;
    SessionHarness harness;
};

TEST(RunConnection, RegistersAndNegotiatesCapabilities) {
    TlsPeer peer;
    SessionHarness harness({"localhost", peer.port()});
    ASSERT_EQ(harness.command_text(Connect{"tester"}), "ok");
    auto connecting = harness.wait_status("connecting");
    ASSERT_TRUE(connecting);
    EXPECT_EQ(connecting->epoch, 1u);
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.read_line(), "CAP LS 302");
    EXPECT_EQ(peer.read_line(), "NICK tester");
    EXPECT_EQ(peer.read_line(), "USER quorvel 0 * :Quorvel");
    EXPECT_TRUE(harness.wait_status("registering"));

    peer.send(":irc.test CAP * LS * :multi-prefix sasl\r\n");
    peer.send(":irc.test CAP * LS :away-notify=1 echo-message\r\n");
    EXPECT_EQ(peer.read_line(), "CAP REQ :multi-prefix echo-message away-notify");
    peer.send(":irc.test CAP * LS :multi-prefix\r\n");  // a second final LS asks nothing
    peer.send(":irc.test CAP tester ACK :multi-prefix echo-message\r\n");
    EXPECT_EQ(peer.read_line(), "CAP END");
    peer.send(":irc.test CAP tester NAK :away-notify\r\n");
    EXPECT_EQ(peer.read_line(), "CAP END");
    peer.send(":irc.test CAP tester ACK :echo-message\r\n");
    EXPECT_EQ(peer.read_line(), "CAP END");
    peer.send("PING a b :c d\r\n");
    EXPECT_EQ(peer.read_line(), "PONG :c d");
    peer.send(":irc.test 001 tester :Welcome\r\n");
    auto ready = harness.wait_status("ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->pings, 1u);
    EXPECT_EQ(peer.read_line(), "AWAY");
}

// A received line is stamped with the session clock's wall time, cut to the millisecond, and
// with 0 when that clock reads a time before 1970.
TEST(RunConnection, ReceivedLinesAreStampedWithTheSessionWallClock) {
    Connected c;
    struct Case {
        WallTime wall;
        std::uint64_t stamp;
    };
    const std::vector<Case> cases = {
        {WallTime{} + 1'700'000'000'123ms + 999us, 1'700'000'000'123},
        {WallTime{} - 1ms, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        c.harness.clock->set_wall_time(cases[i].wall);
        const std::string text = "line " + std::to_string(i);
        c.peer.send(":amy!u@h PRIVMSG tester :" + text + "\r\n");
        const auto received = c.harness.wait_for([&](const protocol::Snapshot& s) {
            return line_texts(s, "query:amy").size() == i + 1;
        });
        ASSERT_TRUE(received) << text;
        const protocol::Line& line = received->views.at("query:amy").lines.back();
        EXPECT_EQ(line.text, text);
        EXPECT_EQ(line.received_at, cases[i].stamp) << text;
    }
}

TEST(RunConnection, OfferOfNoWantedCapabilityEndsNegotiation) {
    Connected c(false);
    c.peer.expect_line("USER ");
    c.peer.send(":irc.test CAP * LS :sasl\r\n");
    EXPECT_EQ(c.peer.read_line(), "CAP END");
}

TEST(RunConnection, WhoFollowsOnlyTheOwnJoinInAnyCase) {
    Connected c;
    c.peer.send(":TESTER!u@h JOIN #a\r\n");
    c.peer.send(":other!u@h JOIN #a\r\n");
    c.peer.send(":other!u@h JOIN #b\r\n");
    c.peer.send("PING :marker\r\n");
    EXPECT_EQ(c.peer.read_line(), "WHO #a");
    EXPECT_EQ(c.peer.read_line(), "PONG :marker");
}

// Every line that breaks the framing or the protocol ends the connection with its text,
// and the session reconnects.
TEST(RunConnection, BadServerInputEndsTheConnection) {
    struct Case {
        std::string bytes;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {std::string(8193, 'a'), "Server frame limit exceeded"},
        {std::string("PRIVMSG #a :caf\xe9\0\r\n", 19), "Invalid server frame"},
        {":irc.test NOTICE tester :two\r\r\n", "Invalid server frame"},
        {"PING\r\n", "Invalid PING"},
        {"ERROR\r\n", "Server disconnected: No reason provided"},
        {"ERROR :Closing link\r\n", "Server disconnected: Closing link"},
    };
    Connected c;
    for (const Case& bad : cases) {
        c.peer.send(bad.bytes);
        EXPECT_EQ(c.failure(), bad.failure);
        ASSERT_TRUE(c.peer.accept(reconnect_timeout));
        c.peer.register_client("tester");
        ASSERT_TRUE(c.harness.wait_status("ready"));
        c.peer.expect_line("AWAY");
    }
    c.peer.close();
    EXPECT_EQ(c.failure(), "Server connection closed");
}

// Text that is not UTF-8, as older clients send it in Latin-1, shows with U+FFFD in place of
// each such byte, and the connection stays up. The frame limit counts the bytes received, so
// a full line that the replacement makes three times longer is still taken.
TEST(RunConnection, TextThatIsNotUtf8IsShownWithReplacementCharacters) {
    Connected c;
    c.peer.send(":tester!u@h JOIN #t\r\n");
    c.peer.expect_line("WHO ");
    c.peer.send(":bob!u@h PRIVMSG #t :caf\xe9 \xff\xfe ok\r\n");
    const std::string head = ":irc.test NOTICE #t :";
    c.peer.send(head + std::string(8192 - head.size(), '\xe9') + "\n");
    c.peer.send("PING :after\r\n");
    EXPECT_EQ(c.peer.read_line(), "PONG :after");
    std::string replaced;
    for (std::size_t i = 0; i < protocol::max_line_text_chars; ++i) {
        replaced += "\ufffd";
    }
    auto shown = c.harness.wait_for([&](const protocol::Snapshot& s) {
        return line_texts(s, "#t") ==
               std::vector<std::string>{"joined", "caf\ufffd \ufffd\ufffd ok", replaced};
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, protocol::SessionStatus::ready);
    EXPECT_EQ(shown->epoch, 1u);
}

// A character cut short shows as one mark, as the web view would show the same bytes: a server
// that cuts a line at 512 bytes inside a character, or a client that sends a cut one.
TEST(RunConnection, ACharacterCutShortShowsAsOneReplacementCharacter) {
    Connected c;
    c.peer.send(":tester!u@h JOIN #t\r\n");
    c.peer.expect_line("WHO ");
    const std::string head = ":bob!u@h PRIVMSG #t :";
    const std::string filler(512 - head.size() - 5, 'x');
    const std::string cut = head + filler + "\xf0\x9f\x98\r\n";
    ASSERT_EQ(cut.size(), 512u);
    c.peer.send(cut);
    c.peer.send(":bob!u@h PRIVMSG #t :\xe2\x82 and \xf0\x9f\x98\x80\r\n");
    auto shown = c.harness.wait_for(
        [&](const protocol::Snapshot& s) { return line_texts(s, "#t").size() == 3; });
    ASSERT_TRUE(shown);
    EXPECT_EQ(line_texts(*shown, "#t"),
              (std::vector<std::string>{"joined", filler + "\ufffd", "\ufffd and \U0001F600"}));
}

TEST(RunConnection, LineOfExactlyTheFrameLimitIsParsed) {
    Connected c;
    // 8192 bytes before the LF, the CR included; bare LF ends a line too.
    const std::string head = ":irc.test NOTICE tester :";
    std::string line = head + std::string(8192 - head.size() - 1, 'x') + "\r\n";
    c.peer.send(line);
    c.peer.send("PING :after\n");
    EXPECT_EQ(c.peer.read_line(), "PONG :after");
}

TEST(RunConnection, HeartbeatPingsAfterSilenceAndEndsWithoutItsPong) {
    Connected c;
    c.harness.advance(61s);
    EXPECT_EQ(c.peer.read_line(), "PING :quorvel-heartbeat-1");
    c.peer.send(":irc.test PONG irc.test :other-token\r\n");  // not the token
    c.peer.send("PING :sync\r\n");
    EXPECT_EQ(c.peer.read_line(), "PONG :sync");
    c.answered_pings(1);
    c.harness.advance(31s);
    EXPECT_EQ(c.failure(), "Server heartbeat timed out: no matching PONG received");
}

TEST(RunConnection, MatchingPongClearsTheHeartbeat) {
    Connected c;
    c.harness.advance(61s);
    EXPECT_EQ(c.peer.read_line(), "PING :quorvel-heartbeat-1");
    c.peer.send(":irc.test PONG irc.test :quorvel-heartbeat-1\r\n");
    c.peer.send("PING :sync\r\n");
    EXPECT_EQ(c.peer.read_line(), "PONG :sync");
    c.answered_pings(1);
    c.harness.advance(40s);
    c.peer.send("PING :still\r\n");
    EXPECT_EQ(c.peer.read_line(), "PONG :still");
    c.answered_pings(2);
    c.harness.advance(61s);
    EXPECT_EQ(c.peer.read_line(), "PING :quorvel-heartbeat-2");
}

TEST(RunConnection, RegistrationHasThirtySeconds) {
    Connected c(false);
    c.peer.expect_line("USER ");
    // By its answer the loop is in its cycle, with the deadline set.
    c.peer.send("PING :sync\r\n");
    EXPECT_EQ(c.peer.read_line(), "PONG :sync");
    c.answered_pings(1);
    c.harness.advance(31s);
    EXPECT_EQ(c.failure(), "Registration timed out; verify the nickname and server");
}

TEST(RunConnection, ChannelListHasFifteenSeconds) {
    Connected c;
    EXPECT_EQ(c.harness.command_text(Execute{"/list", "Status"}), "ok");
    EXPECT_EQ(c.peer.read_line(), "LIST");
    EXPECT_EQ(c.harness.command_text(Execute{"/list", "Status"}),
              "A channel list is already being received");
    c.harness.advance(16s);
    EXPECT_EQ(c.failure(),
              "Channel list timed out. Reconnecting to discard uncorrelated late replies; "
              "refresh when ready.");
}

TEST(RunConnection, RejoinsRememberedChannelsAfterADropFromReady) {
    Connected c;
    for (const char* channel : {"#b", "#a", "#c"}) {
        c.peer.send(std::string(":tester!u@h JOIN ") + channel + "\r\n");
        c.peer.expect_line("WHO ");
    }
    ASSERT_TRUE(c.harness.wait_for([](const protocol::Snapshot& s) {
        return s.views.contains("#c") && s.views.at("#c").joined;
    }));
    c.peer.close();
    EXPECT_EQ(c.failure(), "Server connection closed");
    // A view closed meanwhile is not joined again.
    const auto views = c.harness.published().back().views;
    EXPECT_EQ(c.harness.command_text(CloseView{views.at("#c").id}), "ok");
    ASSERT_TRUE(c.peer.accept(reconnect_timeout));
    c.peer.register_client("tester");
    EXPECT_EQ(c.peer.read_line(), "AWAY");
    EXPECT_EQ(c.peer.read_line(), "JOIN #a");
    EXPECT_EQ(c.peer.read_line(), "JOIN #b");
    c.peer.send("PING :end\r\n");
    EXPECT_EQ(c.peer.read_line(), "PONG :end");
}

// A channel joined under rfc1459 is found again by its own name once the next connection
// is back on ascii, instead of being joined into a second view beside the first.
TEST(RunConnection, ViewsFollowTheMappingBackToAsciiOnReconnect) {
    Connected c;
    c.peer.send(":irc.test 005 tester CASEMAPPING=rfc1459 :are supported by this server\r\n");
    c.peer.send(":tester!u@h JOIN #Foo[a]\r\n");
    c.peer.expect_line("WHO ");
    auto joined = c.harness.wait_for([](const protocol::Snapshot& s) {
        return s.views.contains("#foo{a}") && s.views.at("#foo{a}").joined;
    });
    ASSERT_TRUE(joined);
    const std::string id = joined->views.at("#foo{a}").id;
    c.peer.close();
    EXPECT_EQ(c.failure(), "Server connection closed");

    ASSERT_TRUE(c.peer.accept(reconnect_timeout));
    c.peer.register_client("tester");
    EXPECT_EQ(c.peer.read_line(), "AWAY");
    EXPECT_EQ(c.peer.read_line(), "JOIN #Foo[a]");
    c.peer.send(":tester!u@h JOIN #foo[a]\r\n");
    c.peer.expect_line("WHO ");
    auto rejoined = c.harness.wait_for([](const protocol::Snapshot& s) {
        return std::ranges::any_of(s.views, [](const auto& v) { return v.second.joined; });
    });
    ASSERT_TRUE(rejoined);
    std::vector<std::string> channels;
    for (const auto& [key, view] : rejoined->views) {
        if (view.kind != protocol::ViewKind::status) {
            channels.push_back(key + " " + view.id + (view.joined ? " joined" : ""));
        }
    }
    EXPECT_EQ(channels, std::vector<std::string>{"#foo[a] " + id + " joined"});
}

// A server that stops reading stalls a send, which times out; the stream may then end in
// the middle of a TLS record, so nothing more is written to it and the connection ends.
// What the server reads afterwards is intact, and holds every message answered as sent.
TEST(RunConnection, TimedOutSendEndsTheConnectionAndLeavesTheStreamIntact) {
    TlsPeer peer;
    peer.limit_receive_buffer(4096);
    SessionHarness harness({"localhost", peer.port()});
    ASSERT_EQ(harness.command_text(Connect{"tester"}), "ok");
    ASSERT_TRUE(peer.accept());
    // With echo-message the sent messages add no lines, which keeps the thousands of
    // snapshots that the harness records small.
    peer.register_client("tester", "echo-message");
    ASSERT_TRUE(peer.expect_line("AWAY"));
    peer.send(":tester!u@h JOIN #a\r\n");
    ASSERT_EQ(peer.read_line(), "WHO #a");
    ASSERT_TRUE(
        harness.wait_for([](const protocol::Snapshot& s) { return s.message_prefix.has_value(); }));

    // The peer reads nothing more, so the socket fills until one send stalls. The messages
    // go in batches (their order within a batch is free), and the stalled one times out when
    // the clock passes the write limit.
    const auto message = [](int i) {
        return "message " + std::to_string(i) + " " + std::string(400, 'x');
    };
    std::set<std::string> answered_sent;
    std::vector<std::string> other_replies;
    for (int batch = 0; batch < 1000 && other_replies.empty(); ++batch) {
        std::vector<std::pair<std::string, std::future<CommandResult>>> replies;
        for (int k = 0; k < 24; ++k) {
            const std::string text = message(batch * 24 + k);
            // The session may take longer than the page's five seconds to work through a
            // batch on a busy machine; only the send's own time limit is under test.
            replies.emplace_back(
                text, asio::co_spawn(harness.runtime.executor(),
                                     send_command(harness.session, Execute{text, "#a"}, 60s),
                                     asio::use_future));
        }
        if (replies.back().second.wait_for(1s) == std::future_status::timeout) {
            harness.advance(3s);
        }
        for (auto& [text, reply] : replies) {
            const auto result = reply.get();
            if (result) {
                answered_sent.insert("PRIVMSG #a :" + text);
            } else {
                other_replies.push_back(result.error());
            }
        }
    }
    // One send timed out; the connection then ended, and the rest of its batch met no
    // connection.
    std::sort(other_replies.begin(), other_replies.end());
    ASSERT_FALSE(other_replies.empty());
    EXPECT_EQ(other_replies.back(), "Send timed out");
    other_replies.pop_back();
    for (const std::string& reply : other_replies) {
        EXPECT_EQ(reply, "Connect before sending a message or command");
    }
    auto ended = harness.wait_status("reconnecting");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->recovery_notice, "Send timed out");
    EXPECT_EQ(harness.command_text(Execute{"one more", "#a"}),
              "Connect before sending a message or command");

    std::vector<std::string> received;
    EXPECT_TRUE(peer.wait_closed(10s, &received));
    std::set<std::string> received_set(received.begin(), received.end());
    const auto intact = [&](const std::string& line) {
        const std::string head = "PRIVMSG #a :message ";
        if (!line.starts_with(head)) {
            return false;
        }
        const std::size_t number = line.find_first_not_of("0123456789", head.size());
        return number > head.size() && number != std::string::npos &&
               line.substr(number) == " " + std::string(400, 'x');
    };
    for (const std::string& line : received) {
        ASSERT_TRUE(intact(line)) << line.substr(0, 40);
    }
    for (const std::string& line : answered_sent) {
        ASSERT_TRUE(received_set.contains(line)) << line.substr(0, 30);
    }
}

// A server whose channel list outlasts its 15 seconds would end every connection that asks for
// it. After a timeout the next connection shows the directory as not loaded, which keeps the
// page from asking by itself, until the user's refresh; the mark survives retries that fail
// before "ready", and a ready connection that ends otherwise forgets it.
TEST(RunSession, AfterAChannelListTimeoutTheDirectoryWaitsForTheUsersRefresh) {
    const std::string not_loaded = "Timed out on the last connection; refresh to load it";
    Connected c;
    EXPECT_EQ(c.harness.command_text(Execute{"/list", "Status"}), "ok");
    EXPECT_EQ(c.peer.read_line(), "LIST");
    c.peer.send(":irc.test 321 tester Channel :Users Name\r\n");  // and never the end
    EXPECT_EQ(c.harness.command_text(Execute{"/list", "Status"}),
              "A channel list is already being received");
    c.harness.advance(16s);
    EXPECT_EQ(c.failure(), list_timed_out_text);

    ASSERT_TRUE(c.peer.accept(reconnect_timeout));
    c.peer.close();  // before the welcome
    EXPECT_TRUE(c.harness.wait_for(
        [](const protocol::Snapshot& s) { return s.recovery_notice != list_timed_out_text; }));
    ASSERT_TRUE(c.peer.accept(reconnect_timeout));
    c.peer.register_client("tester");
    auto ready = c.harness.wait_status("ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->directory_error, not_loaded);
    EXPECT_FALSE(ready->listing);
    EXPECT_FALSE(ready->directory_complete);

    EXPECT_EQ(c.peer.read_line(), "AWAY");
    EXPECT_EQ(c.harness.command_text(Execute{"/list", "Status"}), "ok");
    EXPECT_EQ(c.peer.read_line(), "LIST");
    c.peer.send(
        ":irc.test 321 tester Channel :Users Name\r\n"
        ":irc.test 322 tester #a 3 :topic\r\n"
        ":irc.test 323 tester :End of /LIST\r\n");
    auto listed =
        c.harness.wait_for([](const protocol::Snapshot& s) { return s.directory_complete; });
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->directory_error, std::nullopt);
    EXPECT_EQ(listed->directory.size(), 1u);

    c.peer.close();
    EXPECT_EQ(c.failure(), "Server connection closed");
    ASSERT_TRUE(c.peer.accept(reconnect_timeout));
    c.peer.register_client("tester");
    ready = c.harness.wait_status("ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->directory_error, std::nullopt);
}

TEST(RunSession, RefusedServerMakesThreeAttemptsThenGoesOffline) {
    const RefusingPort closed;
    SessionHarness harness({"127.0.0.1", closed.port()});
    ASSERT_EQ(harness.command_text(Connect{"tester"}), "ok");
    EXPECT_TRUE(harness.wait_status("connecting"));
    EXPECT_EQ(harness.command_text(Connect{"other"}),
              "A connection attempt is already in progress");
    // Two back-offs of up to 1.5 and 2.5 s of real time pass first.
    auto offline = harness.wait_status("offline", 20s);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->epoch, 3u);
    EXPECT_EQ(offline->nickname, "tester");
    int error_lines = 0;
    for (const auto& line : offline->views.at("status").lines) {
        error_lines += line.kind == "error" && line.text.starts_with("Connection failed: ");
    }
    EXPECT_EQ(error_lines, 3) << ::testing::PrintToString(line_texts(*offline, "status"));
    EXPECT_TRUE(offline->error->starts_with("Connection failed: "));
}

// The retries wait 500 * 2^attempt ms plus the wall clock's jitter on the session clock,
// which the test moves by hand.
TEST(RunSession, RetriesWaitTheirBackOffWithTheWallClockJitter) {
    Connected c(true, testing::TestClock::Mode::frozen);
    c.harness.clock->set_wall_time(WallTime{} + 1'700'000'000s + 837ms);  // jitter 337
    c.peer.close();
    EXPECT_EQ(c.failure(), "Server connection closed");
    for (const auto delay : {1337ms, 2337ms}) {
        ASSERT_TRUE(c.harness.clock->wait_for_timer(c.harness.clock->now() + delay));
        c.harness.advance(delay - 1ms);
        EXPECT_FALSE(c.peer.accept(300ms)) << delay.count();
        c.harness.advance(1ms);
        ASSERT_TRUE(c.peer.accept()) << delay.count();
        c.peer.close();  // before the welcome: the next retry counts on
        ASSERT_TRUE(c.harness.wait_status("reconnecting"));
    }
    EXPECT_TRUE(c.harness.wait_status("offline"));
}

// A channel whose member list passed the limit ends the connection; were it rejoined, it
// would end every following one as well.
TEST(RunSession, ChannelOverTheMemberLimitIsNotRejoined) {
    Connected c;
    for (const char* channel : {"#big", "#small"}) {
        c.peer.send(std::string(":tester!u@h JOIN ") + channel + "\r\n");
        c.peer.expect_line("WHO ");
    }
    std::string names;
    for (std::size_t i = 0; i <= protocol::max_members; ++i) {
        names += " user" + std::to_string(i);
        if (names.size() > 7000 || i == protocol::max_members) {
            c.peer.send(":irc.test 353 tester = #big :" + names.substr(1) + "\r\n");
            names.clear();
        }
    }
    auto failed = c.harness.wait_status("reconnecting");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->recovery_notice,
              "Member limit exceeded; disconnect to preserve state consistency");
    const auto status = line_texts(*failed, "status");
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status.back(), "Not rejoining #big: its member list passed the limit of 4096");
    EXPECT_TRUE(failed->views.contains("#big"));

    ASSERT_TRUE(c.peer.accept(reconnect_timeout));
    c.peer.register_client("tester");
    EXPECT_EQ(c.peer.read_line(), "AWAY");
    EXPECT_EQ(c.peer.read_line(), "JOIN #small");
    c.peer.send("PING :end\r\n");
    EXPECT_EQ(c.peer.read_line(), "PONG :end");
}

// A server (here a bouncer that joins the client to more channels than it may hold) that
// ends a connection for a state limit is reconnected to; differing limits in quick succession
// back off further each time. When a connection meets the same limit as the one before it,
// reconnecting would only repeat it, so the session goes offline with one line that says so
// and keeps its views and lines.
TEST(RunSession, StateLimitMetOnTwoConnectionsInARowStopsReconnecting) {
    Connected c(true, testing::TestClock::Mode::frozen);
    c.harness.clock->set_wall_time(WallTime{} + 1'700'000'000s);  // jitter 0
    int connections = 1;
    const std::string too_many_views = "Conversation limit reached (32)";
    const std::string too_many_members =
        "Member limit exceeded; disconnect to preserve state consistency";
    const auto ends_with = [&](const std::string& limit) {
        std::string lines;
        if (limit == too_many_views) {
            for (std::size_t i = 1; i <= protocol::max_views; ++i) {
                lines += ":tester!u@h JOIN #c" + std::to_string(i) + "\r\n";
            }
        } else {
            lines = ":tester!u@h JOIN #c1\r\n";
            std::string names;
            for (std::size_t i = 0; i <= protocol::max_members; ++i) {
                names += " user" + std::to_string(i);
                if (names.size() > 7000 || i == protocol::max_members) {
                    lines += ":irc.test 353 tester = #c1 :" + names.substr(1) + "\r\n";
                    names.clear();
                }
            }
        }
        c.harness.clock->forget_timers();
        c.peer.send(lines);
    };
    const auto reconnects_after = [&](std::chrono::milliseconds delay) {
        auto failed = c.harness.wait_status("reconnecting");
        ASSERT_TRUE(failed);
        ASSERT_TRUE(c.harness.clock->wait_for_timer(c.harness.clock->now() + delay))
            << delay.count();
        c.harness.advance(delay - 1ms);
        EXPECT_FALSE(c.peer.accept(300ms)) << delay.count();
        c.harness.advance(1ms);
        ASSERT_TRUE(c.peer.accept()) << delay.count();
        ++connections;
        c.peer.register_client("tester");
        ASSERT_TRUE(c.harness.wait_status("ready"));
    };
    ends_with(too_many_views);
    reconnects_after(1000ms);
    ends_with(too_many_members);
    reconnects_after(2000ms);
    ends_with(too_many_views);
    reconnects_after(4000ms);

    ends_with(too_many_views);
    auto offline = c.harness.wait_status("offline");
    ASSERT_TRUE(offline);
    const std::string told =
        "The network put you in more conversations than the 32 Quorvel holds (Status "
        "included) on two connections in a row, so Quorvel stays offline; leave some channels "
        "on the server or bouncer, then connect again.";
    EXPECT_EQ(offline->recovery_notice, told);
    EXPECT_EQ(offline->error, told);
    const auto status = line_texts(*offline, "status");
    EXPECT_EQ(std::ranges::count(status, told), 1) << ::testing::PrintToString(status);
    EXPECT_EQ(std::ranges::count(status, too_many_views), 2);
    EXPECT_EQ(offline->views.size(), protocol::max_views);
    EXPECT_TRUE(offline->views.contains("#c31"));

    c.harness.advance(10min);
    EXPECT_FALSE(c.peer.accept(1s));
    EXPECT_EQ(connections, 4);
    EXPECT_EQ(c.harness.published().back().status, protocol::SessionStatus::offline);
}

TEST(RunSession, DisconnectDuringBackOffGoesOfflineAtOnce) {
    Connected c;
    c.peer.close();
    EXPECT_EQ(c.failure(), "Server connection closed");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.harness.command_text(Disconnect{}), "ok");
    EXPECT_TRUE(c.harness.wait_status("offline"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(c.harness.command_text(Disconnect{}), "ok");
}

// Saves that succeed when asked and fail later, on the test's word, as a write on a thread of
// its own may.
class LaterFailures : public NicknameMemory {
  public:
    std::expected<void, std::string> save_last_nickname(std::string_view) override { return {}; }
    std::optional<std::string> take_failure() override {
        std::lock_guard lock(mutex_);
        return std::exchange(failure_, std::nullopt);
    }
    void on_failure(std::function<void()> waiting) override {
        std::lock_guard lock(mutex_);
        waiting_ = std::move(waiting);
    }
    void fail(std::string text) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(text);
        waiting_();
    }

  private:
    std::mutex mutex_;
    std::optional<std::string> failure_;
    std::function<void()> waiting_;
};

// A save that fails on its own time is told at once wherever the session waits, although
// nothing else happens that would publish.
TEST(RunSession, ALaterSaveFailureIsToldWhereverTheSessionWaits) {
    const std::string text = "Cannot atomically replace settings";
    const auto told = [&](SessionHarness& harness, LaterFailures& memory) {
        memory.fail(text);
        const auto snapshot = harness.wait_for([&](const protocol::Snapshot& s) {
            return s.error == text && !s.views.at("status").lines.empty() &&
                   s.views.at("status").lines.back().text == text;
        });
        return snapshot.has_value();
    };
    {
        const auto memory = std::make_shared<LaterFailures>();
        SessionHarness harness({"127.0.0.1", 1}, {}, testing::TestClock::Mode::running, memory);
        ASSERT_TRUE(harness.wait_status("offline"));
        EXPECT_TRUE(told(harness, *memory)) << "offline";
    }
    {
        StalledListener listener;
        const auto memory = std::make_shared<LaterFailures>();
        SessionHarness harness({"127.0.0.1", listener.port()}, {},
                               testing::TestClock::Mode::running, memory);
        ASSERT_EQ(harness.command_text(Connect{"tester"}), "ok");
        ASSERT_TRUE(harness.wait_status("connecting"));
        EXPECT_TRUE(told(harness, *memory)) << "connecting";
    }
    {
        const auto memory = std::make_shared<LaterFailures>();
        Connected c(true, testing::TestClock::Mode::running, memory);
        EXPECT_TRUE(told(c.harness, *memory)) << "connected";
    }
}

// Closing the window while an attempt waits ends it at once wherever it waits, and the
// attempt, which the stopped task no longer owns, leaves nothing open behind it.
TEST(Shutdown, DuringAnAttemptOrBackOffEndsPromptly) {
    const auto stop = [](SessionHarness& harness) {
        std::promise<int> exited;
        spawn_shutdown(harness.runtime, harness.session,
                       [&](int status) { exited.set_value(status); });
        return exited.get_future().wait_for(1s) == std::future_status::ready;
    };
    {
        StalledListener listener;
        SessionHarness harness({"127.0.0.1", listener.port()});
        ASSERT_EQ(harness.command_text(Connect{"tester"}), "ok");
        ASSERT_TRUE(harness.wait_status("connecting"));
        std::this_thread::sleep_for(200ms);  // the TCP connect waits
        EXPECT_TRUE(stop(harness)) << "TCP connect";
    }
    {
        TlsPeer peer;
        SessionHarness harness({"localhost", peer.port()});
        ASSERT_EQ(harness.command_text(Connect{"tester"}), "ok");
        ASSERT_TRUE(peer.accept_silently());
        ASSERT_TRUE(peer.wait_for_client_bytes());  // the handshake waits
        EXPECT_TRUE(stop(harness)) << "handshake";
        EXPECT_TRUE(peer.wait_socket_closed(1s));
    }
    {
        Connected c;
        c.peer.close();
        EXPECT_EQ(c.failure(), "Server connection closed");
        EXPECT_TRUE(stop(c.harness)) << "back-off";
    }
}

TEST(Shutdown, WhileConnectedSendsNoQuitAndEndsPromptly) {
    auto c = std::make_unique<Connected>();
    std::promise<int> exited;
    spawn_shutdown(c->harness.runtime, c->harness.session,
                   [&](int status) { exited.set_value(status); });
    auto status = exited.get_future();
    ASSERT_EQ(status.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);
    std::vector<std::string> lines;
    EXPECT_TRUE(c->peer.wait_closed(2s, &lines));
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(c->harness.command_text(Disconnect{}), "Session stopped");
}

}  // namespace
}  // namespace quorvel::session
