#pragma once

// The whole IRC state of the one session: the Snapshot that the page sees,
// followed by the bookkeeping that the message handler needs, and the basic
// operations on it. Only the session task touches a ProtocolState. The
// Snapshot's records are generated from manifest/snapshot.json.
//
// Every name is compared by its folded form under `case_mapping`. Limits of
// characters count Unicode scalar values.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/flood.hpp"
#include "protocol/isupport_values.hpp"
#include "protocol/member_keys.hpp"
#include "protocol/member_list.hpp"
#include "quorvel/snapshot_records.hpp"

namespace quorvel::protocol {

inline constexpr std::size_t max_views = 32;  // the Status view and archives included
inline constexpr std::size_t max_view_lines = 200;
inline constexpr std::size_t max_members = 4096;
inline constexpr std::size_t max_ignored = 100;
inline constexpr std::size_t max_directory_entries = 1000;
inline constexpr std::size_t max_away_entries = 4096;
inline constexpr std::size_t max_names_departed = 4096;  // per channel
inline constexpr std::size_t max_sender_chars = 100;
inline constexpr std::size_t max_line_text_chars = 4096;
inline constexpr std::size_t max_error_chars = 300;
inline constexpr std::size_t max_directory_topic_chars = 512;
inline constexpr std::size_t max_join_failure_channel_chars = 100;

// The whole state: the Snapshot that the page sees, then the bookkeeping that
// only the handler reads. The page's part is reached through snapshot(), so
// that publishing it is an explicit copy of that part.
struct ProtocolState {
    Snapshot& snapshot() { return snapshot_; }
    const Snapshot& snapshot() const { return snapshot_; }

    std::string case_mapping{initial_case_mapping};
    PrefixSymbols prefix_symbols{initial_prefix_symbols};    // highest rank first
    CharIndex prefix_modes{initial_prefix_modes};            // mode letter per symbol
    ChannelModes channel_modes{{"beI", "k", "l", "imnst"}};  // CHANMODES A to D
    FloodLimiter flood;
    std::map<std::string, std::size_t, std::less<>> directory_index;  // folded name to position
    std::uint64_t join_failure_counter = 0;
    std::set<std::string, std::less<>> names_pending;  // folded channel names
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>>
        names_departed;  // folded channel to folded nicknames, at most 4096 each
    std::uint64_t line_counter = 0;
    std::uint64_t view_counter = 0;
    std::set<std::string, std::less<>> pending_close;  // view ids
    bool echo_active = false;

  private:
    Snapshot snapshot_;
};

// A new state holding only the Status view; the flood limiter's global bucket
// starts full at `now`.
ProtocolState initial_state(std::string endpoint, FloodInstant now);

// The view under the key of `name` and `kind`, made when missing; fails with
// "Conversation limit reached (32)". The pointer stays valid until the view
// leaves the map.
std::expected<View*, std::string> open_view(ProtocolState& state, std::string_view name,
                                            ViewKind kind);

// Appends a line to the view, which is made when missing; when it cannot be
// made the line is dropped without a report (its id is used up all the same).
// The line is stamped `received_at`, the caller's reading of the wall clock
// (Line::received_at), so that the state code reads no clock of its own.
void append_line(ProtocolState& state, std::string_view view_name, ViewKind view_kind,
                 std::string_view sender, std::string_view text, std::string_view line_kind,
                 std::uint64_t received_at);

// As append_line; "Status" means the Status view, '#' a channel, else a query.
void append_line_for_target(ProtocolState& state, std::string_view target, std::string_view sender,
                            std::string_view text, std::string_view line_kind,
                            std::uint64_t received_at);

// As append_line for a chat target: '#' a channel, anything else a query.
void append_message_line(ProtocolState& state, std::string_view target, std::string_view sender,
                         std::string_view text, std::string_view line_kind,
                         std::uint64_t received_at);

// Keeps the first 300 characters in `error` and writes the whole text to the
// Status view, in a line stamped `received_at`.
void report_error(ProtocolState& state, std::string_view text, std::uint64_t received_at);

std::string query_view_key(const ProtocolState& state, std::string_view nickname);

std::expected<void, std::string> clear_view_lines(ProtocolState& state, std::string_view view_id);
std::expected<void, std::string> remove_view(ProtocolState& state, std::string_view view_id);

// Forgets what the last connection owned; views and transcripts stay.
void reset_connection_state(ProtocolState& state);
void reset_directory(ProtocolState& state);

void confirm_nickname(ProtocolState& state, std::string_view nickname);

// Switches the case mapping and re-keys every view under it.
void apply_case_mapping(ProtocolState& state, std::string_view mapping);

// Sets the case mapping back to "ascii" for a new connection and re-keys the views as
// apply_case_mapping does, so that every view stays findable by its name until the server
// announces its own mapping. Unlike apply_case_mapping it leaves the ignore list alone: the
// nickname it would be checked against is not confirmed yet.
void restore_initial_case_mapping(ProtocolState& state);

// What a new connection attempt starts from: reset_connection_state, the initial case mapping
// (restore_initial_case_mapping), the initial prefix symbols and modes, and no echo.
void reset_for_new_attempt(ProtocolState& state);

// Whether the line is from "Server" with exactly this text.
bool repeats_last_server_line(const Line& line, std::string_view text);

// Names of all channel views, in key order.
std::vector<std::string> channel_names(const ProtocolState& state);

// Drops the own nickname and later duplicates from the ignore list.
void normalize_ignore_list(ProtocolState& state);

// Removes the entries that fold to `folded` and every entry that folds equal
// to an earlier kept one; the rest keep their order.
void drop_target_and_duplicates(std::vector<std::string>& names, std::string_view case_mapping,
                                std::string_view folded);

}  // namespace quorvel::protocol
