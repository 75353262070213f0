// Feeds an arbitrary sequence of server lines through the codec and the
// message handler into one state, as a hostile server could, and checks after
// every line that the state keeps its limits and its indexes.
//
// The input is split into lines at LF (a CR before it is dropped). When a line
// does not parse or the handler answers an error, the connection would end: the state is reset
// through the session's own path for a new attempt, and the lines that follow play the next
// connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "protocol/case_folding.hpp"
#include "protocol/codec.hpp"
#include "protocol/handler.hpp"
#include "protocol/members.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/state.hpp"
#include "protocol/text.hpp"

namespace {

using namespace quorvel::protocol;

[[noreturn]] void broken(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

void check(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) {
        broken(what, detail);
    }
}

void check_view(const ProtocolState& state, const std::string& key, const View& view,
                std::set<std::string>& ids, std::set<std::uint64_t>& line_ids) {
    check(ids.insert(view.id).second, "view ids are unique", view.id);
    // Views of every kind share one key space; a key tells the kind.
    const ViewKind expected_kind = key == "status"               ? ViewKind::status
                                   : key.starts_with("query:")   ? ViewKind::query
                                   : key.starts_with("archive:") ? ViewKind::archive
                                                                 : ViewKind::channel;
    check(view.kind == expected_kind, "the key tells the view's kind", key);
    // Lookups fold the name under the mapping in use, so every key must too.
    const std::string expected_key =
        view.kind == ViewKind::status    ? std::string("status")
        : view.kind == ViewKind::query   ? query_view_key(state, view.name)
        : view.kind == ViewKind::archive ? "archive:" + view.id
                                         : casefold_string(view.name, state.case_mapping);
    check(key == expected_key, "the key is the view's folded name", key + " " + view.name);
    if (view.kind == ViewKind::channel) {
        check(key.starts_with('#'), "channel keys are channel names", key);
    } else {
        check(!view.joined && view.members.empty(), "only channels have members", key);
    }
    check(view.lines.size() <= max_view_lines, "at most 200 lines", key);
    std::uint64_t previous = 0;
    for (const Line& line : view.lines) {
        check(line.id > previous && line.id <= state.line_counter, "line ids grow", key);
        check(line_ids.insert(line.id).second, "a line id names one line", key);
        previous = line.id;
        check(char_count(line.sender) <= max_sender_chars, "sender length", key);
        check(char_count(line.text) <= max_line_text_chars, "text length", key);
    }
    check(view.members.size() <= max_members, "at most 4096 members", key);
    std::set<std::string> names;
    for (const std::string& entry : view.members) {
        const std::string name = casefold_string(
            std::string_view(entry).substr(leading_run_bytes(entry, state.prefix_symbols)),
            state.case_mapping);
        check(names.insert(name).second, "members are unique by name key", key + " " + entry);
    }
}

void check_state(const ProtocolState& state) {
    check(state.snapshot().views.size() <= max_views, "at most 32 views");
    const auto status = state.snapshot().views.find("status");
    check(status != state.snapshot().views.end() && status->second.kind == ViewKind::status,
          "the Status view stays");
    std::set<std::string> ids;
    std::set<std::uint64_t> line_ids;
    for (const auto& [key, view] : state.snapshot().views) {
        check_view(state, key, view, ids, line_ids);
    }
    check(state.snapshot().away_nicks.size() <= max_away_entries, "at most 4096 away entries");
    check(state.snapshot().ignored.size() <= max_ignored, "at most 100 ignored");
    check(!state.snapshot().error || char_count(*state.snapshot().error) <= max_error_chars,
          "error length");
    check(state.snapshot().directory.size() <= max_directory_entries,
          "at most 1000 directory entries");
    check(state.directory_index.size() == state.snapshot().directory.size(),
          "directory index size");
    for (const auto& [key, position] : state.directory_index) {
        check(position < state.snapshot().directory.size(), "directory index in range", key);
        const DirectoryEntry& entry = state.snapshot().directory[position];
        check(casefold_string(entry.name, state.case_mapping) == key, "directory index key", key);
        check(validate_channel(entry.name).has_value(), "directory names are channels", key);
        check(char_count(entry.topic) <= max_directory_topic_chars, "directory topic length", key);
    }
    for (const auto& [channel, departed] : state.names_departed) {
        check(departed.size() <= max_names_departed, "at most 4096 departures", channel);
    }
    check(state.snapshot().mapping == state.case_mapping, "mapping mirrors case_mapping");
}

// A JOIN that the handler took (it wrote its "joined" line) leaves the joiner a
// member of the channel under a name that their own PART, KICK, QUIT or NICK finds.
void check_join(const ProtocolState& state, const IrcMessage& message, std::uint64_t lines_before) {
    if (message.command != "JOIN" || message.params.empty() || state.line_counter == lines_before) {
        return;
    }
    const std::string_view prefix = message.prefix;
    const std::string_view sender = prefix.substr(0, prefix.find('!'));
    const auto view =
        state.snapshot().views.find(casefold_string(message.params[0], state.case_mapping));
    check(view != state.snapshot().views.end() && has_member(state, view->second, sender),
          "a joiner is found by their nickname", sender);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FloodInstant now = FloodInstant{} + std::chrono::hours(1);
    ProtocolState state = initial_state("irc.fuzz:6697 (TLS)", now);
    state.snapshot().nickname = "me";
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Let time pass so that the flood limiter both refuses and refills.
        now += std::chrono::milliseconds(line.size() % 4 == 0 ? 1500 : 10);
        // A line that does not parse ends the connection as well.
        auto message = parse_line(line);
        const std::uint64_t lines_before = state.line_counter;
        if (!message || !handle_server_message(state, *message, now, 0)) {
            reset_for_new_attempt(state);
        } else {
            check_join(state, *message, lines_before);
        }
        check_state(state);
    }
    return 0;
}
