/*
 * Writes a Snapshot as JSON into a JsonText. The fields come in the order visit_snapshot_fields
 * gives, and each value goes through PlainValue, chosen by its C++ type. Views and their lines are
 * routed through callbacks, so the same traversal serves both the uncached serialize_views and
 * SnapshotWriter. SnapshotWriter keeps each view's line texts keyed by view id and stamps the
 * views it sees with a generation counter. Views left unstamped are forgotten after each write.
 */
#include "session/snapshot_json.hpp"

#include <algorithm>
#include <deque>
#include <type_traits>
#include <utility>

#include "quorvel/snapshot_fields.hpp"

namespace quorvel::session {

std::string_view view_kind_text(protocol::ViewKind kind) {
    switch (kind) {
        case protocol::ViewKind::status:
            return "status";
        case protocol::ViewKind::channel:
            return "channel";
        case protocol::ViewKind::query:
            return "query";
        case protocol::ViewKind::archive:
            return "archive";
    }
    // Each enumerator returns above; reaching here with any other value is undefined behaviour.
    std::unreachable();
}

std::string_view session_status_text(protocol::SessionStatus status) {
    switch (status) {
        case protocol::SessionStatus::offline:
            return "offline";
        case protocol::SessionStatus::connecting:
            return "connecting";
        case protocol::SessionStatus::registering:
            return "registering";
        case protocol::SessionStatus::ready:
            return "ready";
        case protocol::SessionStatus::reconnecting:
            return "reconnecting";
    }
    std::unreachable();
}

namespace {

using protocol::Line;
using protocol::Snapshot;
using protocol::View;

// Writes each item with `write`, with a comma between two.
template <typename Items, typename Write>
void write_separated(JsonText& out, const Items& items, Write write) {
    // The comma goes before every item but the first, so an empty range writes nothing between the
    // caller's brackets.
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out.raw(',');
        }
        first = false;
        write(item);
    }
}

template <typename Texts>
void write_strings(JsonText& out, const Texts& texts) {
    out.raw('[');
    // Works for any range whose items convert to std::string_view.
    write_separated(out, texts, [&](std::string_view text) { out.string(text); });
    out.raw(']');
}

// Writes the record's fields in key order, each value with `write_value`.
template <typename Record, typename WriteValue>
void write_record(JsonText& out, const Record& record, WriteValue&& write_value) {
    // Only the closing brace is written here; each key's lead carries what precedes its value.
    visit_snapshot_fields(record, [&](const SnapshotKey& key, const auto& value) {
        out.raw(key.lead);
        write_value(value);
    });
    out.raw('}');
}

// The values written the same way wherever they stand; the views and a view's
// lines, which the writer caches, are the caller's.
struct PlainValue {
    JsonText& out;

    void operator()(bool value) const { out.boolean(value); }
    void operator()(std::uint64_t value) const { out.u64(value); }
    // Widened to 64 bits, so both integer widths print the same way.
    void operator()(std::uint32_t value) const { out.u64(value); }
    void operator()(const std::string& text) const { out.string(text); }
    void operator()(const std::optional<std::string>& text) const { out.optional_string(text); }
    void operator()(const std::optional<bool>& value) const {
        if (value) {
            out.boolean(*value);
        } else {
            out.null();
        }
    }
    void operator()(protocol::ViewKind kind) const { out.string(view_kind_text(kind)); }
    void operator()(protocol::SessionStatus status) const {
        out.string(session_status_text(status));
    }
    void operator()(const std::vector<std::string>& texts) const { write_strings(out, texts); }
    void operator()(const protocol::MemberList& members) const { write_strings(out, members); }
    // Entries come out in the map's own key order, each as a string key, a colon and a boolean.
    void operator()(const std::map<std::string, bool, std::less<>>& flags) const {
        out.raw('{');
        write_separated(out, flags, [&](const auto& entry) {
            out.string(entry.first);
            out.raw(':');
            out.boolean(entry.second);
        });
        out.raw('}');
    }
    template <typename Record>
    void operator()(const std::optional<Record>& record) const {
        if (record) {
            // A nested record goes through the same visitor recursively.
            write_record(out, *record, *this);
        } else {
            out.null();
        }
    }
    void operator()(const std::vector<protocol::DirectoryEntry>& entries) const {
        out.raw('[');
        write_separated(out, entries, [&](const protocol::DirectoryEntry& entry) {
            write_record(out, entry, *this);
        });
        out.raw(']');
    }
};

void write_line(JsonText& out, const Line& line) {
    // A line's JSON depends on the line alone, which is what lets SnapshotWriter reuse it.
    write_record(out, line, PlainValue{out});
}

// The views object; `write_lines` writes the lines of one view between its brackets.
template <typename WriteLines>
void write_view_map(JsonText& out, const protocol::ViewMap& views, WriteLines write_lines) {
    out.raw('{');
    write_separated(out, views, [&](const auto& entry) {
        out.string(entry.first);
        out.raw(':');
        write_record(out, entry.second, [&](const auto& value) {
            // Resolved at compile time: the transcript field gets brackets and the caller's line
            // writer, which receives the whole View rather than the deque.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::deque<Line>>) {
                out.raw('[');
                write_lines(entry.second);
                out.raw(']');
            } else {
                PlainValue{out}(value);
            }
        });
    });
    out.raw('}');
}

// Bytes of the text when nothing needs escaping, near enough to reserve the
// buffer once: growing a buffer of a megabyte copies it and touches new pages.
std::size_t estimated_size(const Snapshot& s) {
    // For example, a view keyed "v" named "#a" with no topic adds 120 + 1 + 2 = 123. A line with a
    // 3-byte sender, 10-byte text and 7-byte kind adds 110 + 3 + 10 + 7 = 130.
    constexpr std::size_t fixed = 1024;  // every key and number outside views and lists
    constexpr std::size_t per_line = 110;
    constexpr std::size_t per_view = 120;
    std::size_t size = fixed + s.endpoint.size() + s.nickname.size();
    for (const auto& [nick, away] : s.away_nicks) {
        size += nick.size() + 9;
    }
    for (const std::string& nick : s.ignored) {
        size += nick.size() + 3;
    }
    for (const protocol::DirectoryEntry& entry : s.directory) {
        size += entry.name.size() + entry.topic.size() + 48;
    }
    for (const auto& [key, view] : s.views) {
        size += per_view + key.size() + view.name.size() + view.topic.size();
        for (const std::string& member : view.members) {
            size += member.size() + 3;
        }
        for (const Line& line : view.lines) {
            size += per_line + line.sender.size() + line.text.size() + line.kind.size();
        }
    }
    return size;
}

template <typename WriteViews>
void write_snapshot(JsonText& out, const Snapshot& s, WriteViews write_views) {
    write_record(out, s, [&](const auto& value) {
        // Only the view map takes the caller's path; every other field is written plainly.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, protocol::ViewMap>) {
            write_views(out, value);
        } else {
            PlainValue{out}(value);
        }
    });
}

}  // namespace

void serialize_directory(JsonText& out, const std::vector<protocol::DirectoryEntry>& directory) {
    // A thin entry point for writing this one value on its own, with the same bytes as inside a
    // snapshot.
    PlainValue{out}(directory);
}

void serialize_join_failure(JsonText& out, const std::optional<protocol::JoinFailure>& failure) {
    PlainValue{out}(failure);
}

void serialize_views(JsonText& out, const protocol::ViewMap& views) {
    // No cache is used here; it yields the same bytes as SnapshotWriter, since that writer reuses
    // a line only when it is equal.
    write_view_map(out, views, [&](const View& view) {
        write_separated(out, view.lines, [&](const Line& line) { write_line(out, line); });
    });
}

std::expected<std::string, std::string> SnapshotWriter::serialize_snapshot(
    const protocol::Snapshot& snapshot) {
    // Every view this call writes is stamped with the new value, so views left with an older one
    // were absent.
    ++generation_;
    JsonText out;
    // The larger of one eighth over the previous size and the estimate. After an 80000-byte text,
    // at least 90000 bytes are reserved.
    out.reserve(std::max(last_size_ + last_size_ / 8, estimated_size(snapshot)));
    write_snapshot(out, snapshot, [this](JsonText& text, const protocol::ViewMap& views) {
        write_views(text, views);
    });
    // Forget the views that are gone.
    std::erase_if(views_,
                  [this](const auto& entry) { return entry.second.generation != generation_; });
    // Kept for the next call's reservation.
    last_size_ = out.size();
    return out.take();
}

void SnapshotWriter::write_views(JsonText& out, const protocol::ViewMap& views) {
    write_view_map(out, views, [&](const View& view) {
        auto cache = views_.find(view.id);
        if (cache == views_.end()) {
            // A view seen for the first time gets an empty cache, so all its lines are written
            // fresh.
            cache = views_.emplace(view.id, ViewCache{}).first;
        }
        cache->second.generation = generation_;
        write_lines(out, view, cache->second);
    });
}

void SnapshotWriter::write_lines(JsonText& out, const protocol::View& view, ViewCache& cache) {
    std::vector<CachedLine>& old = cache.lines;
    next_lines_.clear();
    // A single forward pass merges the cached lines against the view's lines.
    std::size_t next_old = 0;
    write_separated(out, view.lines, [&](const Line& line) {
        // Line ids grow along a transcript, so the cached lines are passed in order.
        while (next_old < old.size() && old[next_old].line.id < line.id) {
            ++next_old;
        }
        // Whole-line equality, so a line whose text or any other field changed under the same id
        // is written anew.
        if (next_old < old.size() && old[next_old].line == line) {
            out.raw(old[next_old].json);
            // The cached text is moved into the new list after being copied out, so each cached
            // entry is used at most once.
            next_lines_.push_back(std::move(old[next_old]));
            ++next_old;
            return;
        }
        // The comma was already written by write_separated, so the cached text holds only the line
        // itself.
        const std::size_t start = out.size();
        write_line(out, line);
        // A line that failed to write is not cached.
        if (out.valid()) {
            next_lines_.push_back(CachedLine{line, std::string(out.written_since(start))});
        }
    });
    // The cache now holds exactly this write's lines. The old vector becomes next_lines_, whose
    // buffer the next view reuses after clearing.
    std::swap(old, next_lines_);
}

}  // namespace quorvel::session
