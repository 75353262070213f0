#include "session/snapshot_json.hpp"

#include <algorithm>
#include <utility>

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
    write_separated(out, texts, [&](std::string_view text) { out.string(text); });
    out.raw(']');
}

void write_line(JsonText& out, const Line& line) {
    out.raw("{\"historical\":");
    out.boolean(line.historical);
    out.raw(",\"received_at\":");
    out.u64(line.received_at);
    out.raw(",\"id\":");
    out.u64(line.id);
    out.raw(",\"sender\":");
    out.string(line.sender);
    out.raw(",\"text\":");
    out.string(line.text);
    out.raw(",\"kind\":");
    out.string(line.kind);
    out.raw('}');
}

// A view's object up to the opening bracket of its lines.
void write_view_head(JsonText& out, const View& view) {
    out.raw("{\"id\":");
    out.string(view.id);
    out.raw(",\"name\":");
    out.string(view.name);
    out.raw(",\"kind\":");
    out.string(view_kind_text(view.kind));
    out.raw(",\"joined\":");
    out.boolean(view.joined);
    out.raw(",\"topic\":");
    out.string(view.topic);
    out.raw(",\"members\":");
    write_strings(out, view.members);
    out.raw(",\"lines\":[");
}

// The views object; `write_lines` writes the lines of one view between its brackets.
template <typename WriteLines>
void write_view_map(JsonText& out, const protocol::ViewMap& views, WriteLines write_lines) {
    out.raw('{');
    write_separated(out, views, [&](const auto& entry) {
        out.string(entry.first);
        out.raw(':');
        write_view_head(out, entry.second);
        write_lines(entry.second);
        out.raw("]}");
    });
    out.raw('}');
}

// Bytes of the text when nothing needs escaping, near enough to reserve the
// buffer once: growing a buffer of a megabyte copies it and touches new pages.
std::size_t estimated_size(const Snapshot& s) {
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
    out.raw("{\"topic_limit\":");
    out.u64(s.topic_limit);
    out.raw(",\"away_limit\":");
    out.u64(s.away_limit);
    out.raw(",\"topic_result\":");
    if (s.topic_result) {
        out.raw("{\"sequence\":");
        out.u64(s.topic_result->sequence);
        out.raw(",\"channel\":");
        out.string(s.topic_result->channel);
        out.raw(",\"topic\":");
        out.optional_string(s.topic_result->topic);
        out.raw(",\"error\":");
        out.optional_string(s.topic_result->error);
        out.raw('}');
    } else {
        out.null();
    }
    out.raw(",\"away\":");
    if (s.away) {
        out.boolean(*s.away);
    } else {
        out.null();
    }
    out.raw(",\"away_nicks\":{");
    write_separated(out, s.away_nicks, [&](const auto& entry) {
        out.string(entry.first);
        out.raw(':');
        out.boolean(entry.second);
    });
    out.raw("},\"recovery_notice\":");
    out.optional_string(s.recovery_notice);
    out.raw(",\"ignored\":");
    write_strings(out, s.ignored);
    out.raw(",\"ignored_messages\":");
    out.u64(s.ignored_messages);
    out.raw(",\"flood_messages\":");
    out.u64(s.flood_messages);
    out.raw(",\"directory_generation\":");
    out.u64(s.directory_generation);
    out.raw(",\"directory_complete\":");
    out.boolean(s.directory_complete);
    out.raw(",\"directory_truncated\":");
    out.boolean(s.directory_truncated);
    out.raw(",\"directory_error\":");
    out.optional_string(s.directory_error);
    out.raw(",\"join_failure\":");
    serialize_join_failure(out, s.join_failure);
    out.raw(",\"mapping\":");
    out.string(s.mapping);
    out.raw(",\"prefixes\":");
    out.string(s.prefixes);
    out.raw(",\"directory\":");
    serialize_directory(out, s.directory);
    out.raw(",\"listing\":");
    out.boolean(s.listing);
    out.raw(",\"revision\":");
    out.u64(s.revision);
    out.raw(",\"epoch\":");
    out.u64(s.epoch);
    out.raw(",\"status\":");
    out.string(session_status_text(s.status));
    out.raw(",\"nickname\":");
    out.string(s.nickname);
    out.raw(",\"confirmed_nickname\":");
    out.optional_string(s.confirmed_nickname);
    out.raw(",\"message_prefix\":");
    out.optional_string(s.message_prefix);
    out.raw(",\"nickname_error\":");
    out.optional_string(s.nickname_error);
    out.raw(",\"endpoint\":");
    out.string(s.endpoint);
    out.raw(",\"error\":");
    out.optional_string(s.error);
    out.raw(",\"pings\":");
    out.u64(s.pings);
    out.raw(",\"views\":");
    write_views(out, s.views);
    out.raw('}');
}

}  // namespace

void serialize_directory(JsonText& out, const std::vector<protocol::DirectoryEntry>& directory) {
    out.raw('[');
    write_separated(out, directory, [&](const protocol::DirectoryEntry& entry) {
        out.raw("{\"name\":");
        out.string(entry.name);
        out.raw(",\"members\":");
        out.u64(entry.members);
        out.raw(",\"topic\":");
        out.string(entry.topic);
        out.raw('}');
    });
    out.raw(']');
}

void serialize_join_failure(JsonText& out, const std::optional<protocol::JoinFailure>& failure) {
    if (!failure) {
        out.null();
        return;
    }
    out.raw("{\"sequence\":");
    out.u64(failure->sequence);
    out.raw(",\"channel\":");
    out.string(failure->channel);
    out.raw(",\"message\":");
    out.string(failure->message);
    out.raw('}');
}

void serialize_views(JsonText& out, const protocol::ViewMap& views) {
    write_view_map(out, views, [&](const View& view) {
        write_separated(out, view.lines, [&](const Line& line) { write_line(out, line); });
    });
}

std::expected<std::string, std::string> SnapshotWriter::serialize_snapshot(
    const protocol::Snapshot& snapshot) {
    ++generation_;
    JsonText out;
    out.reserve(std::max(last_size_ + last_size_ / 8, estimated_size(snapshot)));
    write_snapshot(out, snapshot, [this](JsonText& text, const protocol::ViewMap& views) {
        write_views(text, views);
    });
    // Forget the views that are gone.
    std::erase_if(views_,
                  [this](const auto& entry) { return entry.second.generation != generation_; });
    last_size_ = out.size();
    return out.take();
}

void SnapshotWriter::write_views(JsonText& out, const protocol::ViewMap& views) {
    write_view_map(out, views, [&](const View& view) {
        auto cache = views_.find(view.id);
        if (cache == views_.end()) {
            cache = views_.emplace(view.id, ViewCache{}).first;
        }
        cache->second.generation = generation_;
        write_lines(out, view, cache->second);
    });
}

void SnapshotWriter::write_lines(JsonText& out, const protocol::View& view, ViewCache& cache) {
    std::vector<CachedLine>& old = cache.lines;
    next_lines_.clear();
    std::size_t next_old = 0;
    write_separated(out, view.lines, [&](const Line& line) {
        // Line ids grow along a transcript, so the cached lines are passed in order.
        while (next_old < old.size() && old[next_old].line.id < line.id) {
            ++next_old;
        }
        if (next_old < old.size() && old[next_old].line == line) {
            out.raw(old[next_old].json);
            next_lines_.push_back(std::move(old[next_old]));
            ++next_old;
            return;
        }
        const std::size_t start = out.size();
        write_line(out, line);
        if (out.valid()) {
            next_lines_.push_back(CachedLine{line, std::string(out.written_since(start))});
        }
    });
    std::swap(old, next_lines_);
}

}  // namespace quorvel::session
