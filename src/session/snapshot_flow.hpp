#pragma once

// The snapshot store's flow control, decided without locks, channels or the state: at most
// one snapshot in flight, and on its acknowledgement only the newest goes. Each event
// returns what the store does next; the store keeps the lock, makes the text and hands it
// over, and reports the outcome of every hand-over back with on_handed_over.

#include <cstdint>

namespace quorvel::session {

enum class SnapshotAction {
    hold,           // nothing now: the change waits
    make,           // make the latest snapshot from the state; it waits there to be sent
    send,           // hand the latest snapshot, as it was made, to the subscriber
    make_and_send,  // make the latest snapshot from the state and hand it over
    wake,           // have the session task flush: only it may read the state
};

class SnapshotFlow {
  public:
    // The latest snapshot is made from a state of `revision`; no subscriber yet.
    explicit SnapshotFlow(std::uint64_t revision) : published_(revision), made_(revision) {}

    // The session task published the state as `revision`.
    SnapshotAction on_publish(std::uint64_t revision);
    // A new subscriber replaced the old one; it gets the latest state at once.
    SnapshotAction on_subscribe();
    // The page acknowledged `revision`; only the one in flight counts.
    SnapshotAction on_ack(std::uint64_t revision);
    // While deferring (the session task is connected), a publish only marks the state
    // changed, and the snapshot is made by the session task's flush once it can be sent.
    void on_defer_start() { deferring_ = true; }
    SnapshotAction on_defer_end();
    SnapshotAction on_flush();
    // Whether the session task should flush: a change is put off and could be sent now. Final
    // once a step returns; the hand-over's outcome never changes it.
    bool flush_wanted() const { return deferring_ && put_off_ && sendable(); }
    // The outcome of a send that a step asked for; a failed one drops the subscriber.
    void on_handed_over(bool delivered);

    std::uint64_t sent_revision() const { return sent_; }

  private:
    bool sendable() const { return subscribed_ && !awaiting_ack_; }
    SnapshotAction make(bool send);

    bool subscribed_ = false;
    bool awaiting_ack_ = false;
    bool deferring_ = false;
    bool put_off_ = false;  // published since the latest snapshot was made
    std::uint64_t published_;
    std::uint64_t made_;  // the revision of the latest snapshot
    std::uint64_t sent_ = 0;
};

}  // namespace quorvel::session
