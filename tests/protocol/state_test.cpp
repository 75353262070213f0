/*
 * Tests the ProtocolState functions that manage views and their lines: initial_state, open_view,
 * append_line and its target helpers, report_error, remove_view, the two reset functions,
 * confirm_nickname and apply_case_mapping. Views live in snapshot().views, keyed by folded name
 * with a query: prefix for queries, and each new view takes its id from view_counter. Every line
 * carries the instant its caller passes in. The tests pin the 32-view and 200-line caps, cutting
 * by characters, which fields each reset clears, and how a new case mapping rekeys views and
 * archives a view whose new key collides.
 */
#include "protocol/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::protocol {
namespace {

// The wall-clock time that every line here is stamped with.
constexpr std::uint64_t at = 1'700'000'000'000;

ProtocolState fresh() {
    return initial_state("irc.example.net:6697 (TLS)", FloodInstant{});
}

// The views map iterates in sorted key order, which the expected vectors below rely on.
std::vector<std::string> keys_of(const ProtocolState& state) {
    std::vector<std::string> keys;
    for (const auto& [key, view] : state.snapshot().views) {
        keys.push_back(key);
    }
    return keys;
}

std::string repeat(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out.append(piece);
    }
    return out;
}

TEST(InitialState, HoldsOnlyTheStatusView) {
    ProtocolState state = fresh();
    ASSERT_EQ(state.snapshot().views.size(), 1u);
    const View& status = state.snapshot().views.at("status");
    EXPECT_EQ(status.id, "status");
    EXPECT_EQ(status.name, "Status");
    EXPECT_EQ(status.kind, ViewKind::status);
    // Status uses the counter's first value, so the next view is view-2.
    EXPECT_EQ(state.view_counter, 1u);
    EXPECT_EQ(state.snapshot().endpoint, "irc.example.net:6697 (TLS)");
    // The global flood bucket starts full.
    EXPECT_EQ(state.flood.global.tokens, flood_global_capacity);

    const auto channel = open_view(state, "#Lobby", ViewKind::channel);
    ASSERT_TRUE(channel.has_value());
    EXPECT_EQ((*channel)->id, "view-2");
    EXPECT_EQ((*channel)->name, "#Lobby");
    // Another spelling finds the same view and keeps its name.
    EXPECT_EQ(*open_view(state, "#LOBBY", ViewKind::channel), *channel);
    EXPECT_EQ((*open_view(state, "Bob", ViewKind::query))->id, "view-3");
    // Channel keys are the folded name, queries use query: plus the folded nick, and status is
    // keyed status.
    EXPECT_EQ(keys_of(state), (std::vector<std::string>{"#lobby", "query:bob", "status"}));
}

TEST(OpenView, RefusesTheThirtyThirdViewAndDropsItsLines) {
    ProtocolState state = fresh();
    for (int i = 1; i < 32; ++i) {
        ASSERT_TRUE(open_view(state, "#c" + std::to_string(i), ViewKind::channel).has_value());
    }
    ASSERT_EQ(state.snapshot().views.size(), 32u);
    EXPECT_EQ(open_view(state, "#new", ViewKind::channel).error(),
              "Conversation limit reached (32)");
    // At the limit, an existing view can still be found under another spelling.
    EXPECT_TRUE(open_view(state, "#C7", ViewKind::channel).has_value());

    append_line(state, "#c1", ViewKind::channel, "bob", "one", "message", at);
    // No view can be opened for carol, so this line is dropped without an error.
    append_line(state, "carol", ViewKind::query, "carol", "lost", "message", at);
    append_line(state, "#c1", ViewKind::channel, "bob", "two", "message", at);
    const auto& lines = state.snapshot().views.at("#c1").lines;
    ASSERT_EQ(lines.size(), 2u);
    // The dropped line still used an id, so the second kept line's id is two above the first.
    EXPECT_EQ(lines[1].id, lines[0].id + 2);
    EXPECT_EQ(state.snapshot().views.size(), 32u);
}

TEST(AppendLine, KeepsTwoHundredLinesAndCutsByCharacters) {
    ProtocolState state = fresh();
    for (int i = 0; i < 201; ++i) {
        append_line(state, "#c", ViewKind::channel, "bob", std::to_string(i), "message", at);
    }
    const auto& lines = state.snapshot().views.at("#c").lines;
    ASSERT_EQ(lines.size(), max_view_lines);
    // 201 lines went in and the first now kept is "1", so the oldest line was dropped and 200
    // remain.
    EXPECT_EQ(lines.front().text, "1");
    EXPECT_EQ(lines.back().text, "200");
    EXPECT_GT(lines.back().received_at, 0u);
    EXPECT_FALSE(lines.back().historical);

    // 100 stars take 300 bytes, yet the sender is kept whole, so the 100 cap counts characters,
    // not bytes.
    const std::string stars = repeat("\u2605", 100);
    struct Case {
        std::string sender, text, kept_sender, kept_text;
    };
    // 101 s's are cut to 100; 4097 é's are cut to 4096 characters; the stars plus x lose the x.
    const std::vector<Case> cases = {
        {std::string(101, 's'), "t", std::string(100, 's'), "t"},
        {stars, repeat("\u00e9", 4097), stars, repeat("\u00e9", 4096)},
        {stars + "x", "", stars, ""},
    };
    for (const auto& c : cases) {
        append_line(state, "Status", ViewKind::status, c.sender, c.text, "system", at);
        const Line& line = state.snapshot().views.at("status").lines.back();
        EXPECT_EQ(line.sender, c.kept_sender);
        EXPECT_EQ(line.text, c.kept_text);
    }
}

TEST(AppendLine, TargetsPickTheViewKind) {
    ProtocolState state = fresh();
    // The Status target goes to the status view, an empty target opens a query view keyed query:,
    // and #chan opens a channel.
    append_line_for_target(state, "Status", "Server", "a", "system", at);
    append_line_for_target(state, "#chan", "Server", "b", "system", at);
    append_line_for_target(state, "", "Server", "c", "system", at);
    // A message line from Status opens a query view named Status instead of writing to the status
    // view, which is why status holds only one line.
    append_message_line(state, "Status", "Status", "d", "message", at);
    append_message_line(state, "#chan", "bob", "e", "message", at);
    EXPECT_EQ(state.snapshot().views.at("status").lines.size(), 1u);
    EXPECT_EQ(state.snapshot().views.at("#chan").lines.size(), 2u);
    EXPECT_EQ(state.snapshot().views.at("query:").kind, ViewKind::query);
    EXPECT_EQ(state.snapshot().views.at("query:status").name, "Status");
    EXPECT_EQ(state.snapshot().views.at("query:status").kind, ViewKind::query);
}

// The state reads no clock: each line carries the instant its caller gave, in any order.
TEST(AppendLine, StampsEachLineWithTheInstantItIsGiven) {
    ProtocolState state = fresh();
    append_line(state, "#c", ViewKind::channel, "bob", "later", "message", at + 5);
    append_line_for_target(state, "#c", "bob", "earlier", "message", at - 5);
    // An instant of 0 is stored as given.
    report_error(state, "failed", 0);
    const auto& lines = state.snapshot().views.at("#c").lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].received_at, at + 5);
    // Lines stay in the order they were appended, even when the later one has the earlier instant.
    EXPECT_EQ(lines[1].received_at, at - 5);
    EXPECT_EQ(state.snapshot().views.at("status").lines.back().received_at, 0u);
}

TEST(ReportError, KeepsThreeHundredCharactersInTheErrorOnly) {
    ProtocolState state = fresh();
    const std::string text = repeat("\u00e9", 400);
    report_error(state, text, at);
    // The error field keeps only 300 characters, while the status line keeps all 400.
    EXPECT_EQ(state.snapshot().error, repeat("\u00e9", 300));
    const Line& line = state.snapshot().views.at("status").lines.back();
    EXPECT_EQ(line.text, text);
    EXPECT_EQ(line.sender, "Local");
    EXPECT_EQ(line.kind, "error");
}

TEST(RemoveView, RefusesStatusJoinedAndUnknownViews) {
    ProtocolState state = fresh();
    View& joined = **open_view(state, "#joined", ViewKind::channel);
    joined.joined = true;
    const std::string query_id = (*open_view(state, "bob", ViewKind::query))->id;
    // Marks the query as waiting to close, so removing it must clear this entry.
    state.pending_close.insert(query_id);
    // Addressed by nick, this line reaches the query view opened just above.
    append_line(state, "bob", ViewKind::query, "bob", "hi", "message", at);

    EXPECT_EQ(remove_view(state, "status").error(), "The Status window stays open");
    EXPECT_EQ(remove_view(state, joined.id).error(), "Leave the channel before closing it");
    EXPECT_EQ(remove_view(state, "view-99").error(), "Conversation no longer exists");
    // Clearing lines uses the same not-found error as removing.
    EXPECT_EQ(clear_view_lines(state, "view-99").error(), "Conversation no longer exists");

    EXPECT_TRUE(clear_view_lines(state, query_id).has_value());
    EXPECT_TRUE(state.snapshot().views.at("query:bob").lines.empty());
    EXPECT_TRUE(remove_view(state, query_id).has_value());
    EXPECT_FALSE(state.snapshot().views.contains("query:bob"));
    // Removing the view also dropped its id from pending_close.
    EXPECT_TRUE(state.pending_close.empty());
}

TEST(ResetConnectionState, KeepsViewsAndLinesButNotMembership) {
    ProtocolState state = fresh();
    View& view = **open_view(state, "#c", ViewKind::channel);
    view.joined = true;
    view.topic = "topic";
    view.members = {"@bob", "alice"};
    append_line(state, "#c", ViewKind::channel, "bob", "hi", "message", at);
    state.snapshot().away = true;
    state.snapshot().away_nicks["bob"] = true;
    state.snapshot().topic_result = TopicResult{1, "#c", "t", std::nullopt};
    state.snapshot().message_prefix = "me!u@h";
    state.snapshot().join_failure = JoinFailure{1, "#x", "no"};
    state.snapshot().directory.push_back({"#c", 3, ""});
    state.directory_index["#c"] = 0;
    state.snapshot().listing = true;
    state.names_pending.insert("#c");
    state.names_departed["#c"].insert("bob");
    state.pending_close.insert(view.id);
    state.snapshot().error = "kept";
    state.snapshot().ignored = {"eve"};

    // The view and its line stay, but its joined flag, topic and members are cleared, along with
    // all of the connection's fields. Only error and ignored survive.
    reset_connection_state(state);
    const View& after = state.snapshot().views.at("#c");
    EXPECT_FALSE(after.joined);
    EXPECT_EQ(after.topic, "");
    EXPECT_TRUE(after.members.empty());
    EXPECT_EQ(after.lines.size(), 1u);
    EXPECT_FALSE(state.snapshot().away || state.snapshot().topic_result ||
                 state.snapshot().message_prefix || state.snapshot().join_failure);
    EXPECT_TRUE(state.snapshot().away_nicks.empty() && state.snapshot().directory.empty() &&
                state.directory_index.empty() && state.names_pending.empty() &&
                state.names_departed.empty() && state.pending_close.empty());
    EXPECT_FALSE(state.snapshot().listing);
    EXPECT_EQ(state.snapshot().error, "kept");
    EXPECT_EQ(state.snapshot().ignored, std::vector<std::string>{"eve"});
}

TEST(ResetForNewAttempt, StartsFromTheInitialMappingAndPrefixes) {
    ProtocolState state = fresh();
    apply_case_mapping(state, "rfc1459");
    ASSERT_TRUE(open_view(state, "#A[1]", ViewKind::channel).has_value());
    (**open_view(state, "#a{1}", ViewKind::channel)).joined = true;
    state.prefix_symbols = "@+";
    state.snapshot().prefixes = "@+";
    state.prefix_modes = "ov";
    state.echo_active = true;

    reset_for_new_attempt(state);
    EXPECT_EQ(state.case_mapping, "ascii");
    EXPECT_EQ(state.snapshot().mapping, "ascii");
    // The channel is found again under its own name's ascii key.
    ASSERT_TRUE(state.snapshot().views.contains("#a[1]"));
    EXPECT_FALSE(state.snapshot().views.at("#a[1]").joined);
    // Both the internal symbols and the snapshot's copy return to their initial values, as do the
    // prefix modes.
    EXPECT_EQ(state.prefix_symbols, initial_prefix_symbols);
    EXPECT_EQ(state.snapshot().prefixes, initial_prefix_symbols);
    EXPECT_EQ(state.prefix_modes, initial_prefix_modes);
    EXPECT_FALSE(state.echo_active);
}

TEST(ConfirmNickname, ClearsTheErrorOnlyWhenItIsTheNicknameError) {
    ProtocolState state = fresh();
    state.snapshot().nickname_error = "Nickname is already in use";
    state.snapshot().error = "Nickname is already in use";
    confirm_nickname(state, "bob");
    // The error matched nickname_error, so both are cleared and the nickname is confirmed.
    EXPECT_FALSE(state.snapshot().error || state.snapshot().nickname_error);
    EXPECT_EQ(state.snapshot().confirmed_nickname, "bob");

    state.snapshot().nickname_error = "Nickname is already in use";
    state.snapshot().error = "Something else";
    confirm_nickname(state, "bob2");
    // An unrelated error stays, while nickname_error is cleared in every case.
    EXPECT_EQ(state.snapshot().error, "Something else");
    EXPECT_FALSE(state.snapshot().nickname_error);
}

TEST(ApplyCaseMapping, SameMappingKeepsDirectoryAndAway) {
    ProtocolState state = fresh();
    state.snapshot().directory.push_back({"#c", 3, ""});
    state.snapshot().away_nicks["bob"] = false;
    // Applying the mapping already in use leaves both the directory and the away entries alone.
    apply_case_mapping(state, "ascii");
    EXPECT_EQ(state.snapshot().directory.size(), 1u);
    EXPECT_EQ(state.snapshot().away_nicks.size(), 1u);

    apply_case_mapping(state, "rfc1459");
    // A different mapping empties the directory and the away entries.
    EXPECT_TRUE(state.snapshot().directory.empty());
    EXPECT_TRUE(state.snapshot().away_nicks.empty());
    EXPECT_EQ(state.snapshot().mapping, "rfc1459");
    EXPECT_EQ(state.case_mapping, "rfc1459");
}

TEST(ApplyCaseMapping, RekeysAndArchivesCollidingViews) {
    ProtocolState state = fresh();
    View& bracket = **open_view(state, "#a[b]", ViewKind::channel);
    bracket.joined = true;
    bracket.members = {"@bob"};
    bracket.topic = "old topic";
    append_line(state, "#a[b]", ViewKind::channel, "bob", "kept", "message", at);
    const std::string bracket_id = bracket.id;
    View& brace = **open_view(state, "#a{b}", ViewKind::channel);
    brace.joined = true;
    const std::string brace_id = brace.id;
    (void)open_view(state, "Dan[1]", ViewKind::query);
    (void)open_view(state, "Caret^", ViewKind::query);
    state.snapshot().nickname = "Me[x]";
    // Under rfc1459, me{x} folds to the nickname Me[x] and EVE{1} duplicates eve[1], so both go
    // and the first spellings stay.
    state.snapshot().ignored = {"eve[1]", "me{x}", "EVE{1}", "zed"};

    apply_case_mapping(state, "rfc1459");
    // Both channels fold to #a{b}: the brace view keeps that key, its id and its joined flag,
    // while the bracket view moves to archive: plus its id. Caret^ becomes caret~.
    EXPECT_EQ(keys_of(state), (std::vector<std::string>{"#a{b}", "archive:" + bracket_id,
                                                        "query:caret~", "query:dan{1}", "status"}));
    EXPECT_EQ(state.snapshot().views.at("#a{b}").id, brace_id);
    EXPECT_TRUE(state.snapshot().views.at("#a{b}").joined);
    const View& archived = state.snapshot().views.at("archive:" + bracket_id);
    EXPECT_EQ(archived.kind, ViewKind::archive);
    EXPECT_FALSE(archived.joined);
    // The archive loses its joined flag and members but keeps its topic and lines.
    EXPECT_TRUE(archived.members.empty());
    EXPECT_EQ(archived.topic, "old topic");
    EXPECT_EQ(archived.lines.size(), 1u);
    EXPECT_EQ(state.snapshot().views.at("query:dan{1}").name, "Dan[1]");
    EXPECT_EQ(state.snapshot().ignored, (std::vector<std::string>{"eve[1]", "zed"}));

    // Back to ascii: the archive keeps its key, the others fold again.
    apply_case_mapping(state, "ascii");
    EXPECT_EQ(keys_of(state), (std::vector<std::string>{"#a{b}", "archive:" + bracket_id,
                                                        "query:caret^", "query:dan[1]", "status"}));
}

TEST(DropTargetAndDuplicates, KeepsFirstSpellingsInOrder) {
    std::vector<std::string> names = {"Bob", "me", "alice", "BOB", "ME", "Alice", "carol"};
    // Removes the target me in any case and every later duplicate, keeping the first spelling of
    // each.
    drop_target_and_duplicates(names, "ascii", "me");
    EXPECT_EQ(names, (std::vector<std::string>{"Bob", "alice", "carol"}));
}

TEST(Queries, ChannelNamesAndServerRepeats) {
    ProtocolState state = fresh();
    (void)open_view(state, "#B", ViewKind::channel);
    (void)open_view(state, "#a", ViewKind::channel);
    (void)open_view(state, "bob", ViewKind::query);
    // Only channels are listed, sorted by folded name, so #a comes before #B even though B is
    // below a in ASCII.
    EXPECT_EQ(channel_names(state), (std::vector<std::string>{"#a", "#B"}));
    EXPECT_EQ(query_view_key(state, "Bob[1]"), "query:bob[1]");

    const Line server{false, 0, 1, "Server", "bob is away", "system"};
    EXPECT_TRUE(repeats_last_server_line(server, "bob is away"));
    // The text must match exactly, so a trailing space is enough to make it not a repeat.
    EXPECT_FALSE(repeats_last_server_line(server, "bob is away "));
    // The sender must be Server in exactly that case.
    EXPECT_FALSE(repeats_last_server_line(Line{false, 0, 1, "server", "bob is away", "system"},
                                          "bob is away"));
}

}  // namespace
}  // namespace quorvel::protocol
