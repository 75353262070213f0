#pragma once

// The page's push channel as the snapshot store sees it. The shell adapts its
// ordered channel to this.

#include <expected>
#include <string>

namespace quorvel::session {

class SnapshotSubscriber {
  public:
    virtual ~SnapshotSubscriber() = default;

    // Hands one snapshot's JSON text to the page, in call order; an error when
    // the channel can no longer deliver. Called with the snapshot lock held, on
    // the session's worker thread or on the main thread: it must never wait
    // for the main thread (which may itself be waiting for the snapshot lock),
    // so a channel that delivers on the main thread queues the text and returns.
    virtual std::expected<void, std::string> send(std::string json) = 0;
};

}  // namespace quorvel::session
