/*
 * Builds the snapshots used by the writer's tests. small_state fills the snapshot with edge
 * values: the largest 64-bit counter, the largest 32-bit value in a directory entry, quotes,
 * backslashes, tabs, newlines, control bytes, non-ASCII text and a closing script tag. It also
 * adds a status, query, archive and channel view. fixture_text starts from that state, changes
 * fields and adds lines, and serialises it with SnapshotWriter. It then re-indents the result
 * through ordered_json, which keeps the writer's member order.
 */
#include "snapshot_fixture.hpp"

#include <nlohmann/json.hpp>

#include "session/snapshot_json.hpp"

namespace quorvel::session::testing {

using protocol::Line;
using protocol::Snapshot;
using protocol::View;

Snapshot small_state() {
    Snapshot s;
    s.topic_limit = 307;
    s.away_limit = 200;
    s.topic_result = protocol::TopicResult{3, "#lobby", "Welcome \"all\"", std::nullopt};
    s.away = false;
    s.away_nicks = {{"zed", true}, {"amy", false}};
    s.recovery_notice = "Connection lost";
    s.ignored = {"Troll", "spam\\bot"};
    // The largest std::uint64_t, which needs all 64 bits to survive the JSON round trip.
    s.ignored_messages = 18446744073709551615ULL;
    s.flood_messages = 2;
    s.directory_generation = 1;
    s.directory_complete = true;
    s.directory_error = "List truncated";
    s.join_failure = protocol::JoinFailure{4, "#secret", "Cannot join channel (+k)"};
    s.mapping = "rfc1459";
    s.prefixes = "@+";
    s.directory = {{"#lobby", 4294967295u, "Caf\u00e9 \U0001F600"}, {"#a", 0, ""}};
    s.listing = false;
    s.revision = 12;
    s.epoch = 2;
    s.status = protocol::SessionStatus::ready;
    s.nickname = "Ann";
    s.confirmed_nickname = "Ann";
    s.message_prefix = "Ann!u@host";
    s.nickname_error = std::nullopt;
    s.endpoint = "irc.example.net:6697 (TLS)";
    s.error = "tab\there";
    s.pings = 9;
    s.views.clear();
    // A view's map key and its id can differ, as with "query:bob" and "view-3".
    s.views["status"] = View{"status", "Status", protocol::ViewKind::status, false, "", {}, {}};
    s.views["query:bob"] = View{"view-3", "Bob", protocol::ViewKind::query, false, "", {}, {}};
    s.views["archive:view-2"] =
        View{"view-2", "#old", protocol::ViewKind::archive, false, "", {}, {}};
    s.views["#lobby"] = View{"view-4", "#Lobby",          protocol::ViewKind::channel,
                             true,     "Welcome \"all\"", {"@Ann", "+bob", "zed"},
                             {}};
    s.views["#lobby"].lines = {
        Line{false, 1700000000000, 7, "bob", "hi </script> \x01", "message"},
        Line{true, 1700000000001, 9, "Server", "line\nbreak", "system"},
    };
    return s;
}

std::string fixture_text() {
    Snapshot s = small_state();
    // Replaces the away list from small_state rather than adding to it.
    s.away_nicks = {{"bob", false}, {"zed", true}};
    s.nickname_error = "Nickname is already in use. Choose another nickname.";
    s.directory_truncated = true;
    s.listing = true;
    s.views["status"].lines = {
        Line{false, 1700000000002, 10, "Server", "Welcome to the network", "notice"},
        Line{false, 1700000000003, 11, "Local", "Connection lost", "error"},
    };
    s.views["query:bob"].lines = {Line{false, 1700000000004, 12, "Ann",
                                       "\x01"
                                       "ACTION waves\x01",
                                       "unconfirmed"}};
    s.views["archive:view-2"].topic = "Old times";
    s.views["archive:view-2"].lines = {Line{false, 1700000000000, 5, "zed", "see you", "message"}};
    // value() throws if the writer fails. dump(2) indents by two spaces, and the final newline
    // ends the file's text.
    return nlohmann::ordered_json::parse(SnapshotWriter().serialize_snapshot(s).value()).dump(2) +
           "\n";
}

}  // namespace quorvel::session::testing
