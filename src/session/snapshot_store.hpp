#pragma once

// The one holder between the session task and the page: the latest Snapshot,
// the page's push channel and the flow control that keeps at most one
// snapshot in flight. Every operation runs entirely under the snapshot lock,
// sends included, so the page receives snapshots in revision order.
//
// Lock order: the snapshot lock first; the settings lock may be taken inside
// it (by the nickname memory), never the other way round.

#include <cstdint>
#include <memory>
#include <mutex>

#include "protocol/state.hpp"
#include "session/nickname_memory.hpp"
#include "session/snapshot_json.hpp"
#include "session/snapshot_subscriber.hpp"

namespace quorvel::session {

// A deep copy of the Snapshot part of a state (or of another Snapshot).
protocol::Snapshot build_snapshot(const protocol::Snapshot& state);

class SnapshotStore {
  public:
    // `initial` becomes the latest snapshot; no subscriber, nothing sent.
    explicit SnapshotStore(protocol::Snapshot initial);

    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

    // Where a newly confirmed nickname is remembered.
    void set_settings(std::shared_ptr<NicknameMemory> settings);

    // Called by the session task after every change the page must see: counts
    // the revision up, remembers a newly confirmed nickname (a failure becomes
    // the state's error and a Status line), keeps a copy as the latest
    // snapshot and sends it unless one is awaiting its acknowledgement.
    void publish_snapshot(protocol::ProtocolState& state);

    // Replaces the subscriber (the old one is dropped without a message) and
    // sends it the latest snapshot at once.
    void subscribe_snapshots(std::unique_ptr<SnapshotSubscriber> channel);

    // Only the revision in flight counts; it sends the latest snapshot when a
    // newer one was published meanwhile. Any other revision changes nothing.
    void acknowledge_snapshot(std::uint64_t revision);

  private:
    class Held;

    // Writes and hands over `latest_`; a failure drops the subscriber.
    void send();

    std::mutex mutex_;
    bool poisoned_ = false;
    protocol::Snapshot latest_;
    std::shared_ptr<NicknameMemory> settings_;
    std::unique_ptr<SnapshotSubscriber> subscriber_;
    std::uint64_t sent_revision_ = 0;
    bool awaiting_ack_ = false;
    SnapshotWriter writer_;
};

}  // namespace quorvel::session
