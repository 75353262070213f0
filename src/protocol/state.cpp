/*
 * Keeps the session's ProtocolState consistent around one map of views keyed by folded name:
 * channels and Status sit under the bare folded name, queries under "query:" plus the folded
 * nickname, and views archived by re-keying under "archive:" plus their id. open_view makes views
 * on demand up to max_views, and the append helpers route every line through it, cutting sender
 * and text by characters and dropping the oldest line past max_view_lines. The reset functions
 * forget what a connection owned while views and transcripts stay. A change of case mapping
 * re-keys every view, and names that now collide turn the earlier view into an archive.
 */
#include "protocol/state.hpp"

#include <algorithm>
#include <utility>

#include "protocol/case_folding.hpp"
#include "protocol/text.hpp"

namespace quorvel::protocol {

namespace {

// Returned by clear_view_lines and remove_view when no view carries the id.
constexpr std::string_view no_such_view = "Conversation no longer exists";

// The "query:" prefix keeps query keys apart from the bare folded keys that the other kinds use,
// so a query and a channel may share a folded name.
std::string view_key(const ProtocolState& state, std::string_view name, ViewKind kind) {
    if (kind == ViewKind::query) {
        return query_view_key(state, name);
    }
    return casefold_string(name, state.case_mapping);
}

// Keyed by id, not name, so two archives of the same name stay apart; ids differ because each new
// view takes a fresh counter value.
std::string archive_key(std::string_view id) {
    std::string key = "archive:";
    key.append(id);
    return key;
}

// A linear scan, since the map is keyed by folded name and not by id; gives end() when no view has
// the id.
ViewMap::iterator find_view_by_id(ViewMap& views, std::string_view id) {
    return std::find_if(views.begin(), views.end(),
                        [&](const auto& entry) { return entry.second.id == id; });
}

// Puts every view back under the key that its name has under the current mapping. Views go
// back one by one in ascending order of their old keys; when two names have become equal,
// the one put back earlier turns into an archive.
void rekey_views(ProtocolState& state) {
    // Moving every view out leaves the map empty, so each view is put back under its new key
    // without meeting its own old entry.
    ViewMap old_views = std::exchange(state.snapshot().views, {});
    for (auto& [old_key, view] : old_views) {
        std::string key = view.kind == ViewKind::archive ? archive_key(view.id)
                          : view.kind == ViewKind::query
                              ? query_view_key(state, view.name)
                              : casefold_string(view.name, state.case_mapping);
        // When the key is already taken, that earlier view is pulled out, marked archive and put
        // back under its id key. Example: if "#A" and "#a" fold alike under the new mapping, "#A"
        // goes back first and is then displaced to "archive:view-3" when "#a" arrives.
        if (auto earlier = state.snapshot().views.extract(key)) {
            earlier.mapped().kind = ViewKind::archive;
            earlier.key() = archive_key(earlier.mapped().id);
            state.snapshot().views.insert(std::move(earlier));
        }
        state.snapshot().views.emplace(std::move(key), std::move(view));
    }
    // Archives track no channel, so members go and joined turns false; this also lets remove_view
    // close them.
    for (auto& [key, view] : state.snapshot().views) {
        if (view.kind == ViewKind::archive) {
            view.members.clear();
            view.joined = false;
        }
    }
}

}  // namespace

ProtocolState initial_state(std::string endpoint, FloodInstant now) {
    ProtocolState state;
    state.snapshot().endpoint = std::move(endpoint);
    state.flood = make_flood_limiter(now);
    // The Status view always fits: the state holds no other view yet.
    (void)open_view(state, "Status", ViewKind::status);
    return state;
}

std::expected<View*, std::string> open_view(ProtocolState& state, std::string_view name,
                                            ViewKind kind) {
    // Looking up first means names that fold alike reach the same view, and the limit below only
    // blocks making a new one.
    std::string key = view_key(state, name, kind);
    if (const auto found = state.snapshot().views.find(key);
        found != state.snapshot().views.end()) {
        return &found->second;
    }
    // Status and archives count too, so once 32 views exist nothing new opens until remove_view
    // frees a slot.
    if (state.snapshot().views.size() >= max_views) {
        return std::unexpected("Conversation limit reached (32)");
    }
    // The Status view uses up a counter value though its id is fixed, so after initial_state the
    // first other view is "view-2".
    ++state.view_counter;
    View view;
    view.id = kind == ViewKind::status ? std::string("status")
                                       : "view-" + std::to_string(state.view_counter);
    view.name.assign(name);
    view.kind = kind;
    return &state.snapshot().views.emplace(std::move(key), std::move(view)).first->second;
}

void append_line(ProtocolState& state, std::string_view view_name, ViewKind view_kind,
                 std::string_view sender, std::string_view text, std::string_view line_kind,
                 std::uint64_t received_at) {
    // Taken before the view is opened, so ids only grow but may have gaps.
    const std::uint64_t id = ++state.line_counter;
    const auto view = open_view(state, view_name, view_kind);
    if (!view) {
        return;
    }
    std::deque<Line>& lines = (*view)->lines;
    // With 200 lines held, the 201st pushes out the oldest.
    if (lines.size() >= max_view_lines) {
        lines.pop_front();
    }
    // Sender and text are cut at 100 and 4096 characters, never inside a multi-byte character.
    lines.push_back(Line{
        .historical = false,
        .received_at = received_at,
        .id = id,
        .sender = std::string(first_chars(sender, max_sender_chars)),
        .text = std::string(first_chars(text, max_line_text_chars)),
        .kind = std::string(line_kind),
    });
}

void append_line_for_target(ProtocolState& state, std::string_view target, std::string_view sender,
                            std::string_view text, std::string_view line_kind,
                            std::uint64_t received_at) {
    // Only the exact text "Status" picks the Status view; "status" becomes a query.
    const ViewKind kind = target == "Status"        ? ViewKind::status
                          : target.starts_with('#') ? ViewKind::channel
                                                    : ViewKind::query;
    append_line(state, target, kind, sender, text, line_kind, received_at);
}

void append_message_line(ProtocolState& state, std::string_view target, std::string_view sender,
                         std::string_view text, std::string_view line_kind,
                         std::uint64_t received_at) {
    // Unlike append_line_for_target, a target of "Status" opens a query here.
    append_line(state, target, target.starts_with('#') ? ViewKind::channel : ViewKind::query,
                sender, text, line_kind, received_at);
}

void report_error(ProtocolState& state, std::string_view text, std::uint64_t received_at) {
    // The Status line is cut separately, at max_line_text_chars by append_line, so it can hold
    // more than the 300 characters kept here.
    state.snapshot().error = std::string(first_chars(text, max_error_chars));
    append_line(state, "Status", ViewKind::status, "Local", text, "error", received_at);
}

std::string query_view_key(const ProtocolState& state, std::string_view nickname) {
    std::string key = "query:";
    casefold_into(key, nickname, state.case_mapping);
    return key;
}

std::expected<void, std::string> clear_view_lines(ProtocolState& state, std::string_view view_id) {
    const auto found = find_view_by_id(state.snapshot().views, view_id);
    if (found == state.snapshot().views.end()) {
        return std::unexpected(std::string(no_such_view));
    }
    // Only the lines go; members, join state and line_counter stay, so later ids continue.
    found->second.lines.clear();
    return {};
}

std::expected<void, std::string> remove_view(ProtocolState& state, std::string_view view_id) {
    const auto found = find_view_by_id(state.snapshot().views, view_id);
    if (found == state.snapshot().views.end()) {
        return std::unexpected(std::string(no_such_view));
    }
    // Checked in this order: unknown id, then Status, then a joined channel.
    if (found->second.kind == ViewKind::status) {
        return std::unexpected("The Status window stays open");
    }
    if (found->second.joined) {
        return std::unexpected("Leave the channel before closing it");
    }
    state.snapshot().views.erase(found);
    // Drops any close still pending for this id, so none outlives the view it names.
    if (const auto pending = state.pending_close.find(view_id);
        pending != state.pending_close.end()) {
        state.pending_close.erase(pending);
    }
    return {};
}

void reset_connection_state(ProtocolState& state) {
    state.snapshot().away.reset();
    state.snapshot().away_nicks.clear();
    state.snapshot().topic_result.reset();
    state.snapshot().message_prefix.reset();
    reset_directory(state);
    state.snapshot().join_failure.reset();
    // Views and their lines survive a reconnect; joined turning false lets remove_view close them
    // afterwards.
    for (auto& [key, view] : state.snapshot().views) {
        view.joined = false;
        view.topic.clear();
        view.members.clear();
    }
    state.pending_close.clear();
    state.snapshot().listing = false;
    state.names_pending.clear();
    state.names_departed.clear();
}

void reset_directory(ProtocolState& state) {
    // directory_index holds positions into directory, so both are cleared together.
    state.snapshot().directory.clear();
    state.directory_index.clear();
    state.snapshot().directory_complete = false;
    state.snapshot().directory_truncated = false;
    state.snapshot().listing = false;
    state.snapshot().directory_error.reset();
}

void confirm_nickname(ProtocolState& state, std::string_view nickname) {
    if (state.snapshot().nickname_error) {
        // Clears the shown error only when it is the nickname error, so an unrelated error stays
        // visible.
        if (state.snapshot().error == state.snapshot().nickname_error) {
            state.snapshot().error.reset();
        }
        state.snapshot().nickname_error.reset();
    }
    state.snapshot().confirmed_nickname = std::string(nickname);
}

void apply_case_mapping(ProtocolState& state, std::string_view mapping) {
    // Same mapping: nothing is re-keyed and the directory is kept.
    if (mapping == state.case_mapping) {
        return;
    }
    // The directory and away nicknames were keyed under the old mapping, so they are dropped
    // rather than refolded.
    reset_directory(state);
    state.snapshot().away_nicks.clear();
    // Set before normalize_ignore_list and rekey_views, since both fold with state.case_mapping.
    state.case_mapping.assign(mapping);
    state.snapshot().mapping.assign(mapping);
    normalize_ignore_list(state);
    rekey_views(state);
}

void restore_initial_case_mapping(ProtocolState& state) {
    // Written before the early return, so the page reads "ascii" even when no re-keying is needed.
    state.snapshot().mapping = initial_case_mapping;
    if (state.case_mapping == initial_case_mapping) {
        return;
    }
    state.case_mapping = initial_case_mapping;
    rekey_views(state);
}

void reset_for_new_attempt(ProtocolState& state) {
    reset_connection_state(state);
    restore_initial_case_mapping(state);
    state.echo_active = false;
    state.prefix_symbols = initial_prefix_symbols;
    state.snapshot().prefixes = initial_prefix_symbols;
    state.prefix_modes = initial_prefix_modes;
}

bool repeats_last_server_line(const Line& line, std::string_view text) {
    // A byte-for-byte match with no folding.
    return line.sender == "Server" && line.text == text;
}

std::vector<std::string> channel_names(const ProtocolState& state) {
    std::vector<std::string> names;
    for (const auto& [key, view] : state.snapshot().views) {
        // Queries, Status and archives are left out, so a channel archived by re-keying drops from
        // this list.
        if (view.kind == ViewKind::channel) {
            names.push_back(view.name);
        }
    }
    return names;
}

void normalize_ignore_list(ProtocolState& state) {
    // The own nickname is folded under the current mapping, so entries that differ from it only by
    // case under that mapping are dropped too.
    drop_target_and_duplicates(state.snapshot().ignored, state.case_mapping,
                               casefold_string(state.snapshot().nickname, state.case_mapping));
}

void drop_target_and_duplicates(std::vector<std::string>& names, std::string_view case_mapping,
                                std::string_view folded) {
    // kept holds the folded keys of retained entries; the first of each key stays. Example under
    // "ascii" with own nickname "me": ["Bob", "ME", "BOB", "amy"] becomes ["Bob", "amy"].
    std::set<std::string, std::less<>> kept;
    std::erase_if(names, [&](const std::string& name) {
        std::string key = casefold_string(name, case_mapping);
        return key == folded || !kept.insert(std::move(key)).second;
    });
}

}  // namespace quorvel::protocol
