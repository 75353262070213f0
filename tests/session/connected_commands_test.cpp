#include <gtest/gtest.h>

#include "protocol/codec.hpp"
#include "protocol/name_checks.hpp"
#include "session_harness.hpp"
#include "tls_peer.hpp"

namespace quorvel::session {
namespace {

using testing::SessionHarness;
using testing::TlsPeer;
using namespace std::chrono_literals;

const std::string guest_only =
    "Choose a channel or peer; account/service commands are outside guest-only B7";

// Ready, joined to #a, with the own source known from the JOIN.
struct Joined {
    explicit Joined(std::string_view caps = "") : harness({"localhost", peer.port()}) {
        EXPECT_EQ(harness.command_text(Connect{"tester"}), "ok");
        EXPECT_TRUE(peer.accept());
        peer.register_client("tester", caps);
        EXPECT_TRUE(peer.expect_line("AWAY"));
        peer.send(":tester!u@h JOIN #a\r\n");
        EXPECT_EQ(peer.read_line(), "WHO #a");
        EXPECT_TRUE(harness.wait_for([](const protocol::Snapshot& s) {
            return s.message_prefix && s.views.contains("#a") && s.views.at("#a").joined;
        }));
    }

    std::string execute(const std::string& input, const std::string& target) {
        return harness.command_text(Execute{input, target});
    }

    // Proves that nothing else was sent before it.
    void expect_nothing_more() {
        peer.send("PING :marker\r\n");
        EXPECT_EQ(peer.read_line(), "PONG :marker");
        ++pings_answered;
    }

    // The number of snapshots published so far, once every line the peer sent before has
    // been handled: a PING is answered before its own publish, which comes after every
    // earlier one.
    std::size_t published_after_sync() {
        const std::string token = "sync-" + std::to_string(++syncs);
        peer.send("PING :" + token + "\r\n");
        EXPECT_EQ(peer.read_line(), "PONG :" + token);
        const auto pings = ++pings_answered;
        EXPECT_TRUE(
            harness.wait_for([&](const protocol::Snapshot& s) { return s.pings == pings; }));
        return harness.published_count();
    }

    int syncs = 0;
    std::uint64_t pings_answered = 0;
    TlsPeer peer;
    SessionHarness harness;
};

TEST(ExecuteConnectedCommand, CommandTable) {
    struct Case {
        std::string input, target, reply, line;  // line: what reaches the server, if anything
    };
    const std::string missing_target = protocol::validate_target("").error();
    const std::string bad_nickname = protocol::validate_nickname("bad nick").error();
    const std::vector<Case> cases = {
        {"/JOIN #a", "Status", "ok", ""},
        {"/join fishing", "Status", "Use a channel name such as #fishing", ""},
        {"/join", "Status", missing_target, ""},
        {"/join #b", "Status", "ok", "JOIN #b"},
        {"/part", "bob", "Select a joined channel", ""},
        {"/part", "#a", "ok", "PART #a"},
        {"/part #x", "Status", "ok", "PART #x"},
        {"/away", "#a", "ok", "AWAY :AFK"},
        {"/away gone fishing", "#a", "ok", "AWAY :gone fishing"},
        {"/back x", "#a", "Use /back without a reason", ""},
        {"/back", "#a", "ok", "AWAY"},
        {"/who", "#a", "ok", "WHO #a"},
        {"/whois bad nick", "#a", bad_nickname, ""},
        {"/whois bob", "#a", "ok", "WHOIS bob"},
        {"/topic", "#a", "ok", "TOPIC #a"},
        {"/topic -clear", "#a", "ok", "TOPIC #a :"},
        {"/topic new words", "#a", "ok", "TOPIC #a :new words"},
        {"/topic x", "#zz", "Join a channel before requesting its topic", ""},
        {"/topic a\x7f", "#a",
         "Topic must contain no control characters and at most 390 UTF-8 bytes", ""},
        {"/msg bob", "#a", "/msg needs a nickname and message", ""},
        {"/msg bob ", "#a", "Enter text without control characters", ""},
        {"/msg bob \xe2\x80\x83", "#a", "Enter text without control characters", ""},
        {"hello", "Status", guest_only, ""},
        {"/msg Status hi", "#a", "ok", "PRIVMSG Status :hi"},
        {"/msg NickServ identify x", "#a", guest_only, ""},
        {"/msg nIcKsErV x", "#a", guest_only, ""},
        {"/msg $all hi", "#a", guest_only, ""},
        {"hi", "#zz", "Join the channel before sending", ""},
        {"/me waves", "#a", "ok",
         "PRIVMSG #a :\x01"
         "ACTION waves\x01"},
        {"/frob", "#a", "Unknown command /frob. Use /help.", ""},
        {"/FROB x", "#a", "Unknown command /frob. Use /help.", ""},
        {"/nick bad nick", "#a", bad_nickname, ""},
        {"/nick newer", "#a", "ok", "NICK newer"},
        {"/HELP", "#a", "ok", ""},
    };
    Joined j;
    for (const Case& c : cases) {
        const std::size_t before = j.published_after_sync();
        EXPECT_EQ(j.execute(c.input, c.target), c.reply) << c.input;
        if (!c.line.empty()) {
            EXPECT_EQ(j.peer.read_line(), c.line) << c.input;
        }
        // Every reply, refusals included, is followed by one publish (the sync adds its own).
        EXPECT_EQ(j.published_after_sync() - before, 2u) << c.input;
    }
    j.expect_nothing_more();
}

TEST(ExecuteConnectedCommand, ListStartsANewDirectoryGeneration) {
    Joined j;
    const auto before = j.harness.published().back().directory_generation;
    EXPECT_EQ(j.execute("/list ignored", "Status"), "ok");
    EXPECT_EQ(j.peer.read_line(), "LIST");
    auto listing = j.harness.wait_for([](const protocol::Snapshot& s) { return s.listing; });
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->directory_generation, before + 1);
}

TEST(ExecuteConnectedCommand, SentMessageIsShownUnconfirmedWithoutEcho) {
    Joined j;
    EXPECT_EQ(j.execute("hello there", "#a"), "ok");
    EXPECT_EQ(j.peer.read_line(), "PRIVMSG #a :hello there");
    auto shown = j.harness.wait_for([](const protocol::Snapshot& s) {
        const auto& lines = s.views.at("#a").lines;
        return !lines.empty() && lines.back().kind == "unconfirmed";
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->views.at("#a").lines.back().text, "hello there");
    EXPECT_EQ(shown->views.at("#a").lines.back().sender, "tester");
}

TEST(ExecuteConnectedCommand, WithEchoTheServerAloneRecordsTheOwnMessage) {
    Joined j("echo-message");
    EXPECT_EQ(j.execute("hello there", "#a"), "ok");
    EXPECT_EQ(j.peer.read_line(), "PRIVMSG #a :hello there");
    j.published_after_sync();
    j.peer.send(":tester!u@h PRIVMSG #a :hello there\r\n");
    auto echoed = j.harness.wait_for([](const protocol::Snapshot& s) {
        const auto& lines = s.views.at("#a").lines;
        return !lines.empty() && lines.back().text == "hello there";
    });
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->views.at("#a").lines.back().kind, "message");
    for (const auto& snapshot : j.harness.published()) {
        for (const auto& [key, view] : snapshot.views) {
            for (const auto& line : view.lines) {
                EXPECT_NE(line.kind, "unconfirmed") << line.text;
            }
        }
    }
}

TEST(ExecuteConnectedCommand, BudgetCountsTheRelayedPrefix) {
    Joined j;
    // "PRIVMSG #a :" + text is 510 bytes, but ":tester!u@h " in front passes the budget.
    const std::string text(510 - std::string("PRIVMSG #a :").size(), 'x');
    const std::string relayed = ":tester!u@h PRIVMSG #a :" + text;
    EXPECT_EQ(j.execute(text, "#a"), protocol::encode_line(relayed).error());
    j.expect_nothing_more();
}

TEST(ExecuteConnectedCommand, ConnectDisconnectAndViews) {
    Joined j;
    const std::size_t before = j.published_after_sync();
    EXPECT_EQ(j.harness.command_text(Connect{"again"}), "Already connected or registering");
    EXPECT_EQ(j.published_after_sync() - before, 1u) << "Connect publishes nothing";

    j.peer.send(":bob!b@h PRIVMSG tester :psst\r\n");
    auto query = j.harness.wait_for(
        [](const protocol::Snapshot& s) { return s.views.contains("query:bob"); });
    ASSERT_TRUE(query);
    EXPECT_EQ(j.harness.command_text(CloseView{query->views.at("query:bob").id}), "ok");
    EXPECT_TRUE(j.harness.wait_for(
        [](const protocol::Snapshot& s) { return !s.views.contains("query:bob"); }));

    const std::string channel_id = query->views.at("#a").id;
    EXPECT_EQ(j.harness.command_text(ClearView{channel_id}), "ok");
    EXPECT_EQ(j.harness.command_text(CloseView{channel_id}), "ok");
    EXPECT_EQ(j.peer.read_line(), "PART #a");
    EXPECT_EQ(j.harness.command_text(CloseView{"view-999"}), "Conversation no longer exists");
    j.peer.send(":tester!u@h PART #a\r\n");
    EXPECT_TRUE(
        j.harness.wait_for([](const protocol::Snapshot& s) { return !s.views.contains("#a"); }));

    EXPECT_EQ(j.execute("/Disconnect", "Status"), "ok");
    EXPECT_EQ(j.peer.read_line(), "QUIT :Leaving Quorvel");
    EXPECT_TRUE(j.harness.wait_status("offline"));
}

TEST(ExecuteConnectedCommand, BeforeTheWelcomeOnlyNickAndLocalCommandsRun) {
    TlsPeer peer;
    SessionHarness harness({"localhost", peer.port()});
    ASSERT_EQ(harness.command_text(Connect{"tester"}), "ok");
    ASSERT_TRUE(peer.accept());
    peer.expect_line("USER ");
    EXPECT_EQ(harness.command_text(Execute{"/join #a", "Status"}),
              "Wait for connection registration");
    EXPECT_EQ(harness.command_text(Execute{"/frob", "Status"}), "Wait for connection registration");
    EXPECT_EQ(harness.command_text(Execute{"/nick other", "Status"}), "ok");
    EXPECT_EQ(peer.read_line(), "NICK other");
    EXPECT_EQ(harness.command_text(Execute{"/query bob", "Status"}), "ok");
    EXPECT_EQ(harness.command_text(Execute{"/QUIT", "Status"}), "ok");
    EXPECT_EQ(peer.read_line(), "QUIT :Leaving Quorvel");
    EXPECT_TRUE(harness.wait_status("offline"));
}

}  // namespace
}  // namespace quorvel::session
