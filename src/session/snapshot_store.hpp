#pragma once

// The one holder between the session task and the page: the latest Snapshot,
// the page's push channel and the flow control that keeps at most one
// snapshot in flight (SnapshotFlow decides; the store makes and sends). Every
// operation runs entirely under the snapshot lock, sends included, so the
// page receives snapshots in revision order.
//
// Lock order: the snapshot lock first; the settings lock may be taken inside
// it (by the nickname memory), never the other way round.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "protocol/state.hpp"
#include "session/nickname_memory.hpp"
#include "session/snapshot_flow.hpp"
#include "session/snapshot_json.hpp"
#include "session/snapshot_subscriber.hpp"

namespace quorvel::session {

class SnapshotStore {
  public:
    // `initial` becomes the latest snapshot; no subscriber, nothing sent.
    explicit SnapshotStore(const protocol::Snapshot& initial);

    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

    // Where a newly confirmed nickname is remembered. When a save fails after its hand-over,
    // `wake` (any thread, must not block) asks the session task to publish: that publish tells
    // the failure.
    void set_settings(std::shared_ptr<NicknameMemory> settings, std::function<void()> wake = {});
    // Whether a failed save waits to be told by the next publish.
    bool failure_waiting() const { return failure_waiting_->load(std::memory_order_acquire); }

    // Called by the session task after every change the page must see: counts
    // the revision up, remembers a newly confirmed nickname (its failure, and
    // that of an earlier save which failed after its answer, becomes the
    // state's error and a Status line), makes the latest snapshot from the
    // state and sends it unless one is awaiting its acknowledgement. While
    // deferring (below), the change is only noted. `now` is the wall-clock time
    // in milliseconds since the Unix epoch that a Status line is stamped with.
    void publish_snapshot(protocol::ProtocolState& state, std::uint64_t now);

    // Replaces the subscriber (the old one is dropped without a message) and
    // sends it the latest snapshot at once.
    void subscribe_snapshots(std::unique_ptr<SnapshotSubscriber> channel);

    // Only the revision in flight counts; it sends the latest snapshot when a
    // newer one was published meanwhile. Any other revision changes nothing.
    void acknowledge_snapshot(std::uint64_t revision);

    // While a Deferring lives (the session task is connected), a publish only
    // marks the state changed: the session task makes the snapshot between two
    // events with flush, and only when it can be sent, so a burst of changes
    // while the page has yet to acknowledge costs what each change costs, not
    // a copy of the whole state each. When the acknowledgement or a subscriber
    // comes, the store calls `wake` (on that caller's thread, under the lock:
    // it must not block) to have the session task flush. When the Deferring
    // ends, a change still put off is made into the latest snapshot (and sent
    // if it can go), so that a subscriber never gets an older state.
    class Deferring {
      public:
        Deferring(SnapshotStore& store, const protocol::ProtocolState& state,
                  std::function<void()> wake);
        ~Deferring();
        Deferring(const Deferring&) = delete;
        Deferring& operator=(const Deferring&) = delete;

        // Whether a flush has something to send; cheap enough for every event.
        bool flush_wanted() const { return store_.flush_wanted_.load(std::memory_order_acquire); }
        // Makes and sends the snapshot that a publish put off, when it can go now.
        void flush();

      private:
        SnapshotStore& store_;
        const protocol::ProtocolState& state_;
    };

  private:
    class Held;

    // Does what the flow decided. `state` is what a snapshot is made from; the page's own
    // calls pass none, as the flow never has them read the session task's state.
    void carry_out(SnapshotAction action, const protocol::Snapshot* state);
    // Makes the latest snapshot from the state, written straight to its text.
    void build_snapshot(const protocol::Snapshot& state);
    // Hands the latest text over; a failure (of the text or of the hand-over) drops the
    // subscriber.
    void send();

    std::mutex mutex_;
    bool poisoned_ = false;
    // The latest snapshot is kept as its text: that is all a send needs, and
    // writing the state straight out spares a copy of every view.
    std::expected<std::string, std::string> latest_text_;
    std::optional<std::string> latest_confirmed_nickname_;
    std::shared_ptr<NicknameMemory> settings_;
    // Shared with the settings' failure callback, which may outlive the store.
    std::shared_ptr<std::atomic<bool>> failure_waiting_ =
        std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SnapshotSubscriber> subscriber_;
    SnapshotFlow flow_;
    std::function<void()> wake_;  // set while deferring
    // The flow's flush_wanted, for the session task to read without the lock.
    std::atomic<bool> flush_wanted_ = false;
    SnapshotWriter writer_;
};

}  // namespace quorvel::session
