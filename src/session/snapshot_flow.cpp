/*
 * Turns the store's events into one action each, using only flags and revision numbers.
 * published_, made_ and sent_ track how far the state, the latest snapshot and the one in flight
 * have got. put_off_ is set only while deferring and is cleared whenever a snapshot is made. Each
 * send a step asks for must be followed by on_handed_over before the next event.
 */
#include "session/snapshot_flow.hpp"

namespace quorvel::session {

// Recording published_ as made_ is what lets on_ack later see that a newer snapshot exists.
SnapshotAction SnapshotFlow::make(bool send) {
    made_ = published_;
    put_off_ = false;
    return send ? SnapshotAction::make_and_send : SnapshotAction::make;
}

SnapshotAction SnapshotFlow::on_publish(std::uint64_t revision) {
    published_ = revision;
    if (deferring_) {
        put_off_ = true;
        return SnapshotAction::hold;
    }
    return make(sendable());
}

SnapshotAction SnapshotFlow::on_subscribe() {
    subscribed_ = true;
    awaiting_ack_ = false;
    // The old subscriber's pending acknowledgement is dropped. A put-off change needs the session
    // task to make it, because only that task may read the state.
    return put_off_ ? SnapshotAction::wake : SnapshotAction::send;
}

SnapshotAction SnapshotFlow::on_ack(std::uint64_t revision) {
    // Stale or repeated acknowledgements change nothing.
    if (revision != sent_ || !awaiting_ack_) {
        return SnapshotAction::hold;
    }
    awaiting_ack_ = false;
    if (!subscribed_) {
        return SnapshotAction::hold;
    }
    if (put_off_) {
        return SnapshotAction::wake;
    }
    // For example, with 4 in flight and 6 made meanwhile, acknowledging 4 sends the text of 6.
    return revision < made_ ? SnapshotAction::send : SnapshotAction::hold;
}

SnapshotAction SnapshotFlow::on_defer_end() {
    deferring_ = false;
    return put_off_ ? make(sendable()) : SnapshotAction::hold;
}

SnapshotAction SnapshotFlow::on_flush() {
    return flush_wanted() ? make(true) : SnapshotAction::hold;
}

void SnapshotFlow::on_handed_over(bool delivered) {
    if (!delivered) {
        // awaiting_ack_ is left as it was; on_subscribe clears it for the next subscriber.
        subscribed_ = false;
        return;
    }
    sent_ = made_;
    awaiting_ack_ = true;
}

}  // namespace quorvel::session
