#pragma once

// Snapshots for the writer's tests, and the golden snapshot that the page's tests read as
// tests/session/snapshot.json.

#include <string>

#include "protocol/state.hpp"

namespace quorvel::session::testing {

// A small state with every optional field of the snapshot set.
protocol::Snapshot small_state();

// The golden snapshot's text as the committed file holds it: every kind of view and line, written
// by the writer and indented for review.
std::string fixture_text();

}  // namespace quorvel::session::testing
