#include "session/snapshot_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace quorvel::session {

// The snapshot lock, held for one whole operation. A holder that leaves by an
// exception may have left the store half changed; every later operation then
// ends the process.
class SnapshotStore::Held {
  public:
    explicit Held(SnapshotStore& store)
        : store_(store), guard_(store.mutex_), exceptions_(std::uncaught_exceptions()) {
        if (store_.poisoned_) {
            std::fputs("snapshot lock\n", stderr);
            std::abort();
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (std::uncaught_exceptions() > exceptions_) {
            store_.poisoned_ = true;
        }
    }

  private:
    SnapshotStore& store_;
    std::lock_guard<std::mutex> guard_;
    int exceptions_;
};

SnapshotStore::SnapshotStore(const protocol::Snapshot& initial) : flow_(initial.revision) {
    build_snapshot(initial);
}

void SnapshotStore::set_settings(std::shared_ptr<NicknameMemory> settings,
                                 std::function<void()> wake) {
    Held held(*this);
    settings_ = std::move(settings);
    if (settings_) {
        settings_->on_failure([waiting = failure_waiting_, wake = std::move(wake)] {
            waiting->store(true, std::memory_order_release);
            if (wake) {
                wake();
            }
        });
    }
}

void SnapshotStore::publish_snapshot(protocol::ProtocolState& state, std::uint64_t now) {
    // Only the session task touches the state, so this needs no lock.
    ++state.snapshot().revision;
    Held held(*this);
    // Failures of earlier saves first, in the order they happened.
    // A load first: most publishes have nothing to tell, and they come at every change.
    if (settings_ && failure_waiting_->load(std::memory_order_acquire) &&
        failure_waiting_->exchange(false, std::memory_order_acq_rel)) {
        while (auto failure = settings_->take_failure()) {
            protocol::report_error(state, *failure, now);
        }
    }
    const auto& confirmed = state.snapshot().confirmed_nickname;
    if (confirmed && settings_ && latest_confirmed_nickname_ != confirmed) {
        // Tried once per change: the latest snapshot carries the new nickname from here on.
        if (auto saved = settings_->save_last_nickname(*confirmed); !saved) {
            protocol::report_error(state, saved.error(), now);
        }
    }
    latest_confirmed_nickname_ = confirmed;
    carry_out(flow_.on_publish(state.snapshot().revision), &state.snapshot());
}

void SnapshotStore::subscribe_snapshots(std::unique_ptr<SnapshotSubscriber> channel) {
    Held held(*this);
    subscriber_ = std::move(channel);
    carry_out(flow_.on_subscribe(), nullptr);
}

void SnapshotStore::acknowledge_snapshot(std::uint64_t revision) {
    Held held(*this);
    carry_out(flow_.on_ack(revision), nullptr);
}

SnapshotStore::Deferring::Deferring(SnapshotStore& store, const protocol::ProtocolState& state,
                                    std::function<void()> wake)
    : store_(store), state_(state) {
    Held held(store_);
    store_.wake_ = std::move(wake);
    store_.flow_.on_defer_start();
}

SnapshotStore::Deferring::~Deferring() {
    Held held(store_);
    store_.carry_out(store_.flow_.on_defer_end(), &state_.snapshot());
    store_.wake_ = nullptr;
}

void SnapshotStore::Deferring::flush() {
    Held held(store_);
    store_.carry_out(store_.flow_.on_flush(), &state_.snapshot());
}

void SnapshotStore::carry_out(SnapshotAction action, const protocol::Snapshot* state) {
    // Before the wake-up: the woken session task must find the flush it was woken for.
    flush_wanted_.store(flow_.flush_wanted(), std::memory_order_release);
    switch (action) {
        case SnapshotAction::hold:
            break;
        case SnapshotAction::make:
            build_snapshot(*state);
            break;
        case SnapshotAction::make_and_send:
            build_snapshot(*state);
            send();
            break;
        case SnapshotAction::send:
            send();
            break;
        case SnapshotAction::wake:
            wake_();
            break;
    }
}

void SnapshotStore::build_snapshot(const protocol::Snapshot& state) {
    latest_text_ = writer_.serialize_snapshot(state);
}

void SnapshotStore::send() {
    const bool delivered = latest_text_ && subscriber_->send(*latest_text_);
    if (!delivered) {
        subscriber_.reset();
    }
    flow_.on_handed_over(delivered);
}

}  // namespace quorvel::session
