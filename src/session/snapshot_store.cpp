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

SnapshotStore::SnapshotStore(const protocol::Snapshot& initial) {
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
    const bool sendable = subscriber_ && !awaiting_ack_;
    if (wake_) {
        // The session task's next flush makes it, once it can be sent.
        deferred_ = true;
        if (sendable) {
            flush_wanted_.store(true, std::memory_order_release);
        }
        return;
    }
    build_snapshot(state.snapshot());
    if (sendable) {
        send();
    }
}

void SnapshotStore::subscribe_snapshots(std::unique_ptr<SnapshotSubscriber> channel) {
    Held held(*this);
    subscriber_ = std::move(channel);
    awaiting_ack_ = false;
    send_latest();
}

void SnapshotStore::acknowledge_snapshot(std::uint64_t revision) {
    Held held(*this);
    if (revision != sent_revision_ || !awaiting_ack_) {
        return;
    }
    awaiting_ack_ = false;
    if (subscriber_ && (deferred_ || revision < latest_revision_)) {
        send_latest();
    }
}

SnapshotStore::Deferring::Deferring(SnapshotStore& store, const protocol::ProtocolState& state,
                                    std::function<void()> wake)
    : store_(store), state_(state) {
    Held held(store_);
    store_.wake_ = std::move(wake);
}

SnapshotStore::Deferring::~Deferring() {
    Held held(store_);
    store_.wake_ = nullptr;
    store_.flush_wanted_.store(false, std::memory_order_relaxed);
    if (store_.deferred_) {
        store_.build_snapshot(state_.snapshot());
        if (!store_.awaiting_ack_) {
            store_.send();
        }
    }
}

void SnapshotStore::Deferring::flush() {
    Held held(store_);
    store_.flush_wanted_.store(false, std::memory_order_relaxed);
    if (store_.deferred_ && store_.subscriber_ && !store_.awaiting_ack_) {
        store_.build_snapshot(state_.snapshot());
        store_.send();
    }
}

void SnapshotStore::build_snapshot(const protocol::Snapshot& state) {
    latest_text_ = writer_.serialize_snapshot(state);
    latest_revision_ = state.revision;
    deferred_ = false;
}

void SnapshotStore::send_latest() {
    if (!deferred_) {
        send();
        return;
    }
    flush_wanted_.store(true, std::memory_order_release);
    wake_();
}

void SnapshotStore::send() {
    if (!subscriber_) {
        return;
    }
    if (!latest_text_ || !subscriber_->send(*latest_text_)) {
        subscriber_.reset();
        return;
    }
    sent_revision_ = latest_revision_;
    awaiting_ack_ = true;
}

}  // namespace quorvel::session
