/*
 * Tests the JSON writing of session snapshots at three levels. JsonText turns a string into a
 * quoted JSON string. It escapes only quotes, backslashes and control bytes, passes other UTF-8
 * through, and gives no value from take() once it has met invalid UTF-8. SnapshotWriter builds the
 * whole snapshot text in a fixed key order. The tests pin that text exactly, check its enum texts
 * against the manifest lists, the committed fixture and the tests' reader, and show that one bad
 * string fails the whole snapshot. A reused writer, which keeps line texts between calls, is
 * compared with a fresh one after each of a row of changes.
 */
#include "session/snapshot_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "protocol/state.hpp"
#include "quorvel/snapshot_fields.hpp"
#include "session_harness.hpp"
#include "snapshot_fixture.hpp"

namespace quorvel::session {
namespace {

using protocol::Line;
using protocol::Snapshot;
using protocol::View;
using testing::small_state;

// Unwraps with value(), so a string that JsonText refuses throws and fails the test instead of
// comparing as some text.
std::string json_of(std::string_view text) {
    JsonText out;
    out.string(text);
    return out.take().value();
}

TEST(JsonText, EscapesOnlyWhatJsonRequires) {
    const struct {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {"", R"j("")j"},
        {"plain text", R"j("plain text")j"},
        {"\"quoted\" \\ back", R"j("\"quoted\" \\ back")j"},
        {"\b\t\n\f\r", R"j("\b\t\n\f\r")j"},
        {std::string_view("\x00\x01\x0b\x1f", 4), R"j("\u0000\u0001\u000b\u001f")j"},
        {"\x1e\x1f\x20", "\"\\u001e\\u001f \""},
        {"/ \x7f \u0080 \u00e9 \u20ac \U0001F600 \uFFFD",
         "\"/ \x7f \u0080 \u00e9 \u20ac \U0001F600 \uFFFD\""},
        // Escapes around the sixteen-byte steps.
        {"0123456789abcde\"0123456789abcdef\n", R"j("0123456789abcde\"0123456789abcdef\n")j"},
        {"0123456789abcdef\u00e9", "\"0123456789abcdef\u00e9\""},
        {"abcdefg\"hijklmno\\pqrstuvwxyz\n", R"j("abcdefg\"hijklmno\\pqrstuvwxyz\n")j"},
        {"abcdefgh\u00e9ijklmnop\x01", "\"abcdefgh\u00e9ijklmnop\\u0001\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_of(c.text), c.json) << c.json;
    }
}

// The last two cases place the invalid byte at index 12, inside the first sixteen-byte step, and
// at index 16, right after a step of plain ASCII.
TEST(JsonText, RefusesInvalidUtf8) {
    const std::string_view cases[] = {
        "\x80",                       // lone continuation byte
        "abc\xc3",                    // cut short
        "\xc0\x80",                   // overlong NUL
        "\xe0\x80\xaf",               // overlong slash
        "\xed\xa0\x80",               // surrogate
        "\xf4\x90\x80\x80",           // above U+10FFFF
        "\xf8\x88\x80\x80\x80",       // five-byte form
        "twelve bytes\xff and more",  // within a step
        "0123456789abcdef\xff",       // after a clean step
    };
    for (const std::string_view text : cases) {
        JsonText out;
        out.string(text);
        // PrintToString shows the bytes escaped, so the failing case can be read in the log.
        EXPECT_FALSE(out.take()) << ::testing::PrintToString(text);
    }
}

// Pins the exact bytes, key order included: every optional field is written as null and every
// empty list or map as [] or {}, never left out, and the initial state holds only the status view.
TEST(SnapshotJson, WritesTheInitialStateWithEveryKeyAndNulls) {
    const Snapshot snapshot = protocol::initial_state("irc.example.net:6697 (TLS)", {}).snapshot();
    EXPECT_EQ(
        SnapshotWriter().serialize_snapshot(snapshot).value(),
        R"j({"topic_limit":390,"away_limit":390,"topic_result":null,"away":null,"away_nicks":{},)j"
        R"j("recovery_notice":null,"ignored":[],"ignored_messages":0,"flood_messages":0,)j"
        R"j("directory_generation":0,"directory_complete":false,"directory_truncated":false,)j"
        R"j("directory_error":null,"join_failure":null,"mapping":"ascii","prefixes":"~&@%+",)j"
        R"j("directory":[],"listing":false,"revision":0,"epoch":0,"status":"offline",)j"
        R"j("nickname":"","confirmed_nickname":null,"message_prefix":null,"nickname_error":null,)j"
        R"j("endpoint":"irc.example.net:6697 (TLS)","error":null,"pings":0,)j"
        R"j("views":{"status":{"id":"status","name":"Status","kind":"status","joined":false,)j"
        R"j("topic":"","members":[],"lines":[]}}})j");
}

// Each text is searched for with its closing quote and the comma after it, so a written text that
// merely begins with the expected one does not pass.
TEST(SnapshotJson, WritesEveryStatusAndViewKindAsItsText) {
    using protocol::SessionStatus;
    using protocol::ViewKind;
    for (const auto& [status, text] : std::vector<std::pair<SessionStatus, std::string>>{
             {SessionStatus::offline, "offline"},
             {SessionStatus::connecting, "connecting"},
             {SessionStatus::registering, "registering"},
             {SessionStatus::ready, "ready"},
             {SessionStatus::reconnecting, "reconnecting"}}) {
        Snapshot snapshot;
        snapshot.status = status;
        EXPECT_NE(SnapshotWriter().serialize_snapshot(snapshot).value().find(R"("status":")" +
                                                                             text + R"(",)"),
                  std::string::npos)
            << text;
    }
    for (const auto& [kind, text] :
         std::vector<std::pair<ViewKind, std::string>>{{ViewKind::status, "status"},
                                                       {ViewKind::channel, "channel"},
                                                       {ViewKind::query, "query"},
                                                       {ViewKind::archive, "archive"}}) {
        Snapshot snapshot;
        // The fields are, in order, id, name, kind, joined, topic, members and lines, matching the
        // key order of the exact texts in this file.
        snapshot.views["k"] = View{"view-2", "n", kind, false, "", {}, {}};
        EXPECT_NE(SnapshotWriter().serialize_snapshot(snapshot).value().find(R"("kind":")" + text +
                                                                             R"(",)"),
                  std::string::npos)
            << text;
    }
}

// The page's unions of these texts come from the manifest's lists.
TEST(SnapshotJson, WritesTheStatusAndViewKindTextsThatTheManifestLists) {
    using protocol::SessionStatus;
    using protocol::ViewKind;
    std::vector<std::string_view> statuses;
    for (const SessionStatus status :
         {SessionStatus::offline, SessionStatus::connecting, SessionStatus::registering,
          SessionStatus::ready, SessionStatus::reconnecting}) {
        statuses.push_back(session_status_text(status));
    }
    std::vector<std::string_view> kinds;
    for (const ViewKind kind :
         {ViewKind::status, ViewKind::channel, ViewKind::query, ViewKind::archive}) {
        kinds.push_back(view_kind_text(kind));
    }
    // The tuple is taken by value so that written can be sorted. ranges::equal also compares
    // lengths, so each manifest list must hold exactly the written texts, sorted, with none
    // missing or extra.
    for (auto [field, written, listed] :
         std::vector<std::tuple<std::string, std::vector<std::string_view>,
                                std::span<const std::string_view>>>{
             {"status", statuses, snapshot_status_texts}, {"kind", kinds, view_kind_texts}}) {
        std::ranges::sort(written);
        EXPECT_TRUE(std::ranges::equal(written, listed)) << field;
    }
}

TEST(SnapshotJson, WritesASmallStateExactly) {
    EXPECT_EQ(
        SnapshotWriter().serialize_snapshot(small_state()).value(),
        R"j({"topic_limit":307,"away_limit":200,)j"
        R"j("topic_result":{"sequence":3,"channel":"#lobby","topic":"Welcome \"all\"","error":null},)j"
        R"j("away":false,"away_nicks":{"amy":false,"zed":true},"recovery_notice":"Connection lost",)j"
        R"j("ignored":["Troll","spam\\bot"],"ignored_messages":18446744073709551615,)j"
        R"j("flood_messages":2,"directory_generation":1,"directory_complete":true,)j"
        R"j("directory_truncated":false,"directory_error":"List truncated",)j"
        R"j("join_failure":{"sequence":4,"channel":"#secret","message":"Cannot join channel (+k)"},)j"
        R"j("mapping":"rfc1459","prefixes":"@+",)j"
        "\"directory\":[{\"name\":\"#lobby\",\"members\":4294967295,\"topic\":\"Caf\u00e9 "
        "\U0001F600\"},"
        R"j({"name":"#a","members":0,"topic":""}],"listing":false,"revision":12,"epoch":2,)j"
        R"j("status":"ready","nickname":"Ann","confirmed_nickname":"Ann",)j"
        R"j("message_prefix":"Ann!u@host","nickname_error":null,)j"
        R"j("endpoint":"irc.example.net:6697 (TLS)","error":"tab\there","pings":9,"views":{)j"
        R"j("#lobby":{"id":"view-4","name":"#Lobby","kind":"channel","joined":true,)j"
        R"j("topic":"Welcome \"all\"","members":["@Ann","+bob","zed"],"lines":[)j"
        R"j({"historical":false,"received_at":1700000000000,"id":7,"sender":"bob",)j"
        R"j("text":"hi </script> \u0001","kind":"message"},)j"
        R"j({"historical":true,"received_at":1700000000001,"id":9,"sender":"Server",)j"
        R"j("text":"line\nbreak","kind":"system"}]},)j"
        R"j("archive:view-2":{"id":"view-2","name":"#old","kind":"archive","joined":false,)j"
        R"j("topic":"","members":[],"lines":[]},)j"
        R"j("query:bob":{"id":"view-3","name":"Bob","kind":"query","joined":false,)j"
        R"j("topic":"","members":[],"lines":[]},)j"
        R"j("status":{"id":"status","name":"Status","kind":"status","joined":false,)j"
        R"j("topic":"","members":[],"lines":[]}}})j");
}

// The page's tests read the committed fixture through the page's own types
// (frontend/src/bridge/snapshot_fixture.test.ts), so it must be what the writer writes;
// `make regenerate` writes it again after a change of the writer.
TEST(SnapshotJson, TheCommittedFixtureIsWhatTheWriterWrites) {
    // QUORVEL_SOURCE_DIR points at the source tree, not the build directory. Binary mode compares
    // line endings byte for byte. A missing file reads as empty, so the compare fails with the
    // message below.
    const std::filesystem::path path =
        std::filesystem::path(QUORVEL_SOURCE_DIR) / "tests/session/snapshot.json";
    std::ifstream in(path, std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(committed, testing::fixture_text())
        << path << " is not what the writer writes: run `make regenerate` and commit it";
}

// The session tests read every sent snapshot back through their reader; it must give back the
// state it was written from, every optional field set.
TEST(SnapshotJson, TheTestsReaderGivesBackTheWrittenState) {
    // Relies on Snapshot's equality, so every field the reader fills must match what small_state
    // set.
    const Snapshot s = small_state();
    EXPECT_EQ(testing::snapshot_from_json(SnapshotWriter().serialize_snapshot(s).value()), s);
}

// The part serializers write a bare value with no key: an absent join failure is null, an empty
// directory is [] and empty views are {}. raw('|') puts an unescaped separator between them.
TEST(SnapshotJson, PartsWriteTheirKeysValues) {
    JsonText out;
    serialize_join_failure(out, std::nullopt);
    out.raw('|');
    serialize_directory(out, {});
    out.raw('|');
    serialize_views(out, {});
    EXPECT_EQ(out.take().value(), "null|[]|{}");
}

TEST(SnapshotJson, InvalidTextFailsTheWholeSnapshot) {
    Snapshot s = small_state();
    // One bad byte deep inside a view's member list makes serialize_snapshot give no value at all,
    // rather than a snapshot with that member dropped.
    s.views["#lobby"].members = {"@Ann", "\xff"};
    EXPECT_FALSE(SnapshotWriter().serialize_snapshot(s));
}

// The writer's reuse of line texts must never show: after each change its text
// equals a fresh serialization.
TEST(SnapshotWriter, MatchesAFreshSerializationThroughChanges) {
    Snapshot s = small_state();
    SnapshotWriter writer;
    // Compares whole results, failure included, so the reused writer and a fresh one must agree on
    // every step.
    const auto check = [&](const char* step) {
        EXPECT_EQ(writer.serialize_snapshot(s), SnapshotWriter().serialize_snapshot(s)) << step;
    };
    check("first");
    check("unchanged");
    auto& lines = s.views["#lobby"].lines;
    // small_state's #lobby lines have ids 7 and 9. This appends ids 10 to 13, stamped
    // 1700000000110 to 1700000000113, giving 7, 9, 10, 11, 12, 13.
    for (std::uint64_t id = 10; id < 14; ++id) {
        lines.push_back(
            Line{false, 1700000000100 + id, id, "amy", "n" + std::to_string(id), "message"});
    }
    check("appended");
    // Drops id 7, so lines[1] below is id 10 and lines[2] is id 11. Each keeps its id while its
    // text or flag changes.
    lines.pop_front();
    check("oldest dropped");
    lines[1].text = "changed in place";
    check("line changed in place");
    lines[2].historical = true;
    check("historical changed");
    // The view keeps its id view-4 and kind channel while its key moves from #lobby to query:amy,
    // so written texts must follow the content and not the key.
    s.views["query:amy"] = std::move(s.views["#lobby"]);
    s.views.erase("#lobby");
    check("re-keyed");
    s.views["query:amy"].lines.clear();
    check("cleared");
    // The new view reuses id view-4 and line id 7, the id of the dropped line whose text was
    // different. A cache keyed on those ids alone would give back the old text.
    s.views["#lobby"] = View{"view-4", "#Lobby", protocol::ViewKind::channel, true, "", {}, {}};
    s.views["#lobby"].lines.push_back(Line{false, 1, 7, "bob", "same id, new text", "message"});
    check("view id reused with other lines");
    // The invalid byte sits in the sender, not the text, so a line fails on any of its strings.
    s.views["query:amy"].lines.push_back(Line{false, 2, 20, "bad\xff", "x", "message"});
    EXPECT_FALSE(writer.serialize_snapshot(s));
    EXPECT_FALSE(writer.serialize_snapshot(s)) << "an invalid line is never cached as valid";
    // With the bad line's view removed, the output again equals a fresh writer's, so nothing left
    // over from the failed calls shows.
    s.views.erase("query:amy");
    check("view removed");
}

}  // namespace
}  // namespace quorvel::session
