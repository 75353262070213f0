/*
 * Tests connected commands in two layers. First, decide_typed_command and decide_connected_command
 * run over a ProtocolState built from server lines and return a ConnectedStep: a reply, an
 * optional line to send, whether to publish and whether the connection ends. apply_sent then
 * changes the state once that line counts as sent. Second, the same commands go through a
 * SessionHarness against a TlsPeer acting as the server, which checks the line that arrives, the
 * reply text and how many snapshots are published. The Joined fixture builds the registered,
 * joined state in a fixed order of steps.
 */
#include <gtest/gtest.h>

#include "protocol/codec.hpp"
#include "protocol/handler.hpp"
#include "protocol/name_checks.hpp"
#include "session/connected_commands.hpp"
#include "session_harness.hpp"
#include "tls_peer.hpp"

namespace quorvel::session {
namespace {

using testing::SessionHarness;
using testing::TlsPeer;
using namespace std::chrono_literals;

// The wall-clock time that every line decided here is stamped with.
constexpr std::uint64_t at = 1'700'000'000'000;

// The exact refusal expected for plain text in Status and for service or mass targets such as
// NickServ or $all.
const std::string guest_only =
    "Choose a channel or peer; account/service commands are outside guest-only B7";

// Ready, joined to #a, with the own source known from the JOIN.
struct Joined {
    // The steps follow the client's order: accept only after Connect, register with the given
    // capabilities, read the AWAY the client sends, then answer the JOIN that makes it ask WHO.
    // The wait ensures the own prefix and the joined #a are in place before any test command runs.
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

    // The reply text of an Execute typed into the view with the given name.
    std::string execute(const std::string& input, const std::string& target) {
        return harness.command_text(Execute{input, target});
    }

    // Proves that nothing else was sent before it.
    void expect_nothing_more() {
        // The peer reads lines in order, so if the next line is this PONG, no other line was sent
        // before it.
        peer.send("PING :marker\r\n");
        EXPECT_EQ(peer.read_line(), "PONG :marker");
        // Counted so that published_after_sync can match the PING count reported in
        // Snapshot::pings.
        ++pings_answered;
    }

    // The number of snapshots published so far, once every line the peer sent before has
    // been handled: a PING is answered before its own publish, which comes after every
    // earlier one.
    std::size_t published_after_sync() {
        // Each sync uses a fresh token, so the PONG of an earlier sync cannot be taken for this
        // one.
        const std::string token = "sync-" + std::to_string(++syncs);
        peer.send("PING :" + token + "\r\n");
        EXPECT_EQ(peer.read_line(), "PONG :" + token);
        const auto pings = ++pings_answered;
        // The snapshot whose pings equals this count is the publish for this PING. published_count
        // then includes every publish caused by earlier lines. For example, after one
        // expect_nothing_more, the first sync waits for pings == 2.
        EXPECT_TRUE(
            harness.wait_for([&](const protocol::Snapshot& s) { return s.pings == pings; }));
        return harness.published_count();
    }

    int syncs = 0;
    std::uint64_t pings_answered = 0;
    // peer is declared before harness, so it is built first and its port exists when the
    // constructor's initializer passes it to harness.
    TlsPeer peer;
    SessionHarness harness;
};

// Registered as "tester", joined to #a, with the own source known from the JOIN: the state
// that the command table runs in, built from server lines without a connection.
protocol::ProtocolState joined_state() {
    // No connection is made: the state is fed the server lines directly, stamped with the fixed
    // time.
    protocol::ProtocolState state = protocol::initial_state("localhost", protocol::FloodInstant{});
    // The welcome registers the nick "tester", and the JOIN carrying the own source sets
    // message_prefix.
    for (const char* line : {":srv 001 tester :Welcome", ":tester!u@h JOIN #a"}) {
        auto message = protocol::parse_line(line);
        EXPECT_TRUE(message.has_value()) << line;
        EXPECT_TRUE(protocol::handle_server_message(state, *message, protocol::FloodInstant{}, at));
    }
    EXPECT_TRUE(state.snapshot().message_prefix);
    return state;
}

// The reply of a step that sends nothing, "ok" for success.
std::string reply_text(const ConnectedStep& step) {
    // Turns a step's reply into one string, so the tables can compare successes and refusals
    // alike.
    return step.reply ? "ok" : step.reply.error();
}

// When a case sends a line, its reply depends on the send, so only the line is checked. A reply is
// compared only for cases that send nothing.
TEST(DecideTypedCommand, CommandTable) {
    struct Case {
        std::string input, target;
        std::string reply;  // when nothing is sent; a sent line's reply is the send's own
        std::string line;   // what is sent, if anything
    };
    // The expected texts are taken from the validators themselves, so the table follows their
    // wording.
    const std::string missing_target = protocol::validate_target("").error();
    const std::string bad_nickname = protocol::validate_nickname("bad nick").error();
    // Notable cases: "/JOIN #a" for a channel already joined succeeds without sending anything.
    // "/part" is refused in a query. "/topic -clear" sends an empty topic. NickServ is matched
    // without regard to case. "/FROB x" is named in lowercase in the refusal. "/quit now", "/help
    // me" and "/clear" are unknown as typed commands.
    const std::vector<Case> cases = {
        {"/JOIN #a", "Status", "ok", ""},
        {"/join fishing", "Status", "Use a channel name such as #fishing", ""},
        {"/join", "Status", missing_target, ""},
        {"/join #b", "Status", "", "JOIN #b"},
        {"/part", "bob", "Select a joined channel", ""},
        {"/part", "#a", "", "PART #a"},
        {"/part #x", "Status", "", "PART #x"},
        {"/away", "#a", "", "AWAY :AFK"},
        {"/away gone fishing", "#a", "", "AWAY :gone fishing"},
        {"/back x", "#a", "Use /back without a reason", ""},
        {"/back", "#a", "", "AWAY"},
        {"/who", "#a", "", "WHO #a"},
        {"/whois bad nick", "#a", bad_nickname, ""},
        {"/whois bob", "#a", "", "WHOIS bob"},
        {"/topic", "#a", "", "TOPIC #a"},
        {"/topic -clear", "#a", "", "TOPIC #a :"},
        {"/topic new words", "#a", "", "TOPIC #a :new words"},
        {"/topic x", "#zz", "Join a channel before requesting its topic", ""},
        {"/topic a\x7f", "#a",
         "Topic must contain no control characters and at most 390 UTF-8 bytes", ""},
        {"/msg bob", "#a", "/msg needs a nickname and message", ""},
        {"/msg bob ", "#a", "Enter text without control characters", ""},
        {"/msg bob \xe2\x80\x83", "#a", "Enter text without control characters", ""},
        {"hello", "Status", guest_only, ""},
        {"/msg Status hi", "#a", "", "PRIVMSG Status :hi"},
        {"/msg NickServ identify x", "#a", guest_only, ""},
        {"/msg nIcKsErV x", "#a", guest_only, ""},
        {"/msg $all hi", "#a", guest_only, ""},
        {"hi", "#zz", "Join the channel before sending", ""},
        {"/me waves", "#a", "",
         "PRIVMSG #a :\x01"
         "ACTION waves\x01"},
        {"/frob", "#a", "Unknown command /frob. Use /help.", ""},
        {"/FROB x", "#a", "Unknown command /frob. Use /help.", ""},
        {"/quit now", "#a", "Unknown command /quit. Use /help.", ""},
        {"/help me", "#a", "Unknown command /help. Use /help.", ""},
        {"/clear", "#a", "Unknown command /clear. Use /help.", ""},
        {"/nick bad nick", "#a", bad_nickname, ""},
        {"/nick newer", "#a", "", "NICK newer"},
        {"/HELP", "#a", "ok", ""},
    };
    // One state serves every case, and no case calls apply_sent on it.
    protocol::ProtocolState state = joined_state();
    for (const Case& c : cases) {
        const ConnectedStep step =
            decide_typed_command(state, protocol::parse_typed_command(c.input), c.target, at);
        EXPECT_EQ(step.line.value_or(""), c.line) << c.input;
        if (c.line.empty()) {
            EXPECT_EQ(reply_text(step), c.reply) << c.input;
        }
        // Every reply, refusals included, is published; the connection goes on.
        EXPECT_TRUE(step.publish) << c.input;
        EXPECT_FALSE(step.ends) << c.input;
    }
}

// Covers every SessionCommand kind. Connect is refused without a publish. Disconnect and a typed
// /QUIT or /Disconnect send QUIT, end the connection and publish nothing. ClearView and CloseView
// publish, and closing the joined channel sends a PART.
TEST(DecideConnectedCommand, RequestsAndWhatASendChanges) {
    protocol::ProtocolState state = joined_state();
    // Commands name views by id, while the snapshot keys views by name.
    const std::string channel_id = state.snapshot().views.at("#a").id;
    struct Case {
        std::string name;
        SessionCommand command;
        std::string reply, line;
        bool publish, ends;
    };
    const std::vector<Case> cases = {
        {"connect", Connect{"again"}, "Already connected or registering", "", false, false},
        {"disconnect", Disconnect{}, "ok", "QUIT :Leaving Quorvel", false, true},
        {"/Disconnect", Execute{"/Disconnect", "Status"}, "ok", "QUIT :Leaving Quorvel", false,
         true},
        {"/QUIT", Execute{"/QUIT", "#a"}, "ok", "QUIT :Leaving Quorvel", false, true},
        {"clear", ClearView{channel_id}, "ok", "", true, false},
        {"close unknown", CloseView{"view-999"}, "Conversation no longer exists", "", true, false},
        {"close joined", CloseView{channel_id}, "ok", "PART #a", true, false},
    };
    for (const Case& c : cases) {
        const ConnectedStep step = decide_connected_command(state, c.command, at);
        EXPECT_EQ(reply_text(step), c.reply) << c.name;
        EXPECT_EQ(step.line.value_or(""), c.line) << c.name;
        EXPECT_EQ(step.publish, c.publish) << c.name;
        EXPECT_EQ(step.ends, c.ends) << c.name;
    }

    // A joined view that is closed waits for the server only once its PART is sent.
    const ConnectedStep close = decide_connected_command(state, CloseView{channel_id}, at);
    // Deciding the close alone does not mark the view as waiting for the server's PART.
    EXPECT_FALSE(state.pending_close.contains(channel_id));
    apply_sent(state, close, at);
    EXPECT_TRUE(state.pending_close.contains(channel_id));

    // A message without the server's echo is shown unconfirmed once it is sent.
    const ConnectedStep message = decide_connected_command(state, Execute{"hello there", "#a"}, at);
    // The message line is decided in the same way even though the close was just applied to the
    // state.
    EXPECT_EQ(message.line, "PRIVMSG #a :hello there");
    const auto shown = state.snapshot().views.at("#a").lines.size();
    apply_sent(state, message, at);
    const auto& lines = state.snapshot().views.at("#a").lines;
    // apply_sent adds exactly one line, sent as the own nick, because no echo-message capability
    // is present.
    ASSERT_EQ(lines.size(), shown + 1);
    EXPECT_EQ(lines.back().kind, "unconfirmed");
    EXPECT_EQ(lines.back().sender, "tester");
    EXPECT_EQ(lines.back().text, "hello there");
}

TEST(DecideTypedCommand, BeforeTheWelcomeOnlyNickAndLocalCommandsRun) {
    protocol::ProtocolState state = protocol::initial_state("localhost", protocol::FloodInstant{});
    const auto decide = [&](const char* input) {
        return decide_typed_command(state, protocol::parse_typed_command(input), "Status", at);
    };
    // Before the welcome, a known command and an unknown one get the same refusal.
    EXPECT_EQ(reply_text(decide("/join #a")), "Wait for connection registration");
    EXPECT_EQ(reply_text(decide("/frob")), "Wait for connection registration");
    EXPECT_EQ(decide("/nick other").line, "NICK other");
    const ConnectedStep query = decide("/query bob");
    EXPECT_EQ(reply_text(query), "ok");
    // /query succeeds locally and sends nothing.
    EXPECT_FALSE(query.line);
    // /QUIT ends the connection even before registration.
    EXPECT_TRUE(decide("/QUIT").ends);
}

// The road through a live connection: the step's line reaches the server, the reply follows
// the send, and each reply is published once.
TEST(ExecuteConnectedCommand, SendsTheDecidedLineRepliesAndPublishes) {
    struct Case {
        std::string input, target, reply, line;
    };
    const std::vector<Case> cases = {
        {"/join #b", "Status", "ok", "JOIN #b"},
        {"/back x", "#a", "Use /back without a reason", ""},
        {"/HELP", "#a", "ok", ""},
    };
    Joined j;
    for (const Case& c : cases) {
        // Syncing first means no publish left over from earlier work falls into this case's count.
        const std::size_t before = j.published_after_sync();
        EXPECT_EQ(j.execute(c.input, c.target), c.reply) << c.input;
        if (!c.line.empty()) {
            EXPECT_EQ(j.peer.read_line(), c.line) << c.input;
        }
        // Every reply, refusals included, is followed by one publish (the sync adds its own).
        EXPECT_EQ(j.published_after_sync() - before, 2u) << c.input;
    }
    // Proves that no case sent a line beyond the ones that were read.
    j.expect_nothing_more();
}

TEST(ExecuteConnectedCommand, ListStartsANewDirectoryGeneration) {
    Joined j;
    // The generation before the request, taken from the last published snapshot.
    const auto before = j.harness.published().back().directory_generation;
    // The argument is dropped: a bare LIST is sent.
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
    // Without echo-message, the sent text appears as an unconfirmed line by the own nick.
    auto shown = j.harness.wait_for([](const protocol::Snapshot& s) {
        const auto& lines = s.views.at("#a").lines;
        return !lines.empty() && lines.back().kind == "unconfirmed";
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->views.at("#a").lines.back().text, "hello there");
    EXPECT_EQ(shown->views.at("#a").lines.back().sender, "tester");
}

TEST(ExecuteConnectedCommand, WithEchoTheServerAloneRecordsTheOwnMessage) {
    // With echo-message negotiated, the own message is recorded only when the server relays it
    // back.
    Joined j("echo-message");
    EXPECT_EQ(j.execute("hello there", "#a"), "ok");
    EXPECT_EQ(j.peer.read_line(), "PRIVMSG #a :hello there");
    // Syncing lets the send's own publish happen before the echo arrives, so the scan below covers
    // every snapshot around the send.
    j.published_after_sync();
    j.peer.send(":tester!u@h PRIVMSG #a :hello there\r\n");
    auto echoed = j.harness.wait_for([](const protocol::Snapshot& s) {
        const auto& lines = s.views.at("#a").lines;
        return !lines.empty() && lines.back().text == "hello there";
    });
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->views.at("#a").lines.back().kind, "message");
    // No snapshot, before or after the echo, may hold an unconfirmed line.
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
    // The refusal is encode_line's own error for the longer relayed line, and nothing is sent.
    EXPECT_EQ(j.execute(text, "#a"), protocol::encode_line(relayed).error());
    j.expect_nothing_more();
}

TEST(ExecuteConnectedCommand, ConnectDisconnectAndViews) {
    Joined j;
    const std::size_t before = j.published_after_sync();
    EXPECT_EQ(j.harness.command_text(Connect{"again"}), "Already connected or registering");
    // The difference of 1 is the sync's own publish, so the refused Connect added none.
    EXPECT_EQ(j.published_after_sync() - before, 1u) << "Connect publishes nothing";

    // A private message from bob opens a query view keyed "query:bob".
    j.peer.send(":bob!b@h PRIVMSG tester :psst\r\n");
    auto query = j.harness.wait_for(
        [](const protocol::Snapshot& s) { return s.views.contains("query:bob"); });
    ASSERT_TRUE(query);
    // Closing the query sends nothing: the next line read is the channel's PART.
    EXPECT_EQ(j.harness.command_text(CloseView{query->views.at("query:bob").id}), "ok");
    EXPECT_TRUE(j.harness.wait_for(
        [](const protocol::Snapshot& s) { return !s.views.contains("query:bob"); }));

    // The channel's id is taken from the same snapshot that showed the query.
    const std::string channel_id = query->views.at("#a").id;
    EXPECT_EQ(j.harness.command_text(ClearView{channel_id}), "ok");
    // For a joined channel, the close sends a PART, but the view stays until the server confirms
    // it.
    EXPECT_EQ(j.harness.command_text(CloseView{channel_id}), "ok");
    EXPECT_EQ(j.peer.read_line(), "PART #a");
    EXPECT_EQ(j.harness.command_text(CloseView{"view-999"}), "Conversation no longer exists");
    // The server's PART for the own source confirms the close, and the #a view is removed.
    j.peer.send(":tester!u@h PART #a\r\n");
    EXPECT_TRUE(
        j.harness.wait_for([](const protocol::Snapshot& s) { return !s.views.contains("#a"); }));

    // A typed /Disconnect sends QUIT and takes the session offline.
    EXPECT_EQ(j.execute("/Disconnect", "Status"), "ok");
    EXPECT_EQ(j.peer.read_line(), "QUIT :Leaving Quorvel");
    EXPECT_TRUE(j.harness.wait_status("offline"));
}

TEST(ExecuteConnectedCommand, BeforeTheWelcomeOnlyNickAndLocalCommandsRun) {
    TlsPeer peer;
    SessionHarness harness({"localhost", peer.port()});
    ASSERT_EQ(harness.command_text(Connect{"tester"}), "ok");
    ASSERT_TRUE(peer.accept());
    // The server never sends a welcome, so the session stays in registration for every command
    // below.
    peer.expect_line("USER ");
    EXPECT_EQ(harness.command_text(Execute{"/join #a", "Status"}),
              "Wait for connection registration");
    EXPECT_EQ(harness.command_text(Execute{"/frob", "Status"}), "Wait for connection registration");
    EXPECT_EQ(harness.command_text(Execute{"/nick other", "Status"}), "ok");
    // A nick change is allowed before registration and reaches the server.
    EXPECT_EQ(peer.read_line(), "NICK other");
    EXPECT_EQ(harness.command_text(Execute{"/query bob", "Status"}), "ok");
    EXPECT_EQ(harness.command_text(Execute{"/QUIT", "Status"}), "ok");
    EXPECT_EQ(peer.read_line(), "QUIT :Leaving Quorvel");
    EXPECT_TRUE(harness.wait_status("offline"));
}

}  // namespace
}  // namespace quorvel::session
