#pragma once

// The Snapshot's JSON form, exact to the byte: compact, every key always
// present in declaration order, absent values as null, keyed maps in ascending
// byte order of their keys (as the maps hold them).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/state.hpp"
#include "session/json_text.hpp"

namespace quorvel::session {

// The texts that the page reads for a view's kind and for the session's status.
std::string_view view_kind_text(protocol::ViewKind kind);
std::string_view session_status_text(protocol::SessionStatus status);

// The values of the keys `directory`, `join_failure` and `views`.
void serialize_directory(JsonText& out, const std::vector<protocol::DirectoryEntry>& directory);
void serialize_join_failure(JsonText& out, const std::optional<protocol::JoinFailure>& failure);
void serialize_views(JsonText& out, const protocol::ViewMap& views);

// Writes the whole object, reusing the JSON of every transcript line it wrote
// for the previous snapshot. A line is reused only when it is equal in every
// field to the one it was written from, so the text never depends on what was
// written before: a new writer writes the same text.
class SnapshotWriter {
  public:
    // Fails only when a text is not valid UTF-8.
    std::expected<std::string, std::string> serialize_snapshot(const protocol::Snapshot& snapshot);

  private:
    struct CachedLine {
        protocol::Line line;
        std::string json;
    };
    struct ViewCache {
        std::vector<CachedLine> lines;  // in the view's order
        std::uint64_t generation = 0;   // of the last write that saw the view
    };

    void write_views(JsonText& out, const protocol::ViewMap& views);
    void write_lines(JsonText& out, const protocol::View& view, ViewCache& cache);

    std::map<std::string, ViewCache, std::less<>> views_;  // by view id
    std::vector<CachedLine> next_lines_;                   // reused between views
    std::uint64_t generation_ = 0;
    std::size_t last_size_ = 0;
};

}  // namespace quorvel::session
