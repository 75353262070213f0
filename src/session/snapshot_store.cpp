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

namespace {

// Makes `latest` a deep copy of `state`, reusing the view nodes, lines and
// texts that `latest` already holds: a publish usually changes a line or two,
// and building every transcript anew costs more than all the rest of a publish.
void refresh_snapshot(protocol::Snapshot& latest, protocol::Snapshot& state) {
    protocol::ViewMap reusable;
    reusable.swap(latest.views);
    {
        // Every field but the views, which are set aside meanwhile.
        struct SetAside {
            protocol::ViewMap& views;
            protocol::ViewMap held;
            ~SetAside() { views.swap(held); }
        } set_aside{state.views, {}};
        set_aside.held.swap(state.views);
        latest = state;
    }
    for (const auto& [key, view] : state.views) {
        if (auto node = reusable.extract(key)) {
            node.mapped() = view;
            latest.views.insert(latest.views.end(), std::move(node));
        } else {
            latest.views.emplace_hint(latest.views.end(), key, view);
        }
    }
}

}  // namespace

protocol::Snapshot build_snapshot(const protocol::Snapshot& state) {
    return state;
}

SnapshotStore::SnapshotStore(protocol::Snapshot initial) : latest_(std::move(initial)) {}

void SnapshotStore::set_settings(std::shared_ptr<NicknameMemory> settings) {
    Held held(*this);
    settings_ = std::move(settings);
}

void SnapshotStore::publish_snapshot(protocol::ProtocolState& state) {
    // Only the session task touches the state, so this needs no lock.
    ++state.snapshot().revision;
    Held held(*this);
    const auto& confirmed = state.snapshot().confirmed_nickname;
    if (confirmed && settings_ && latest_.confirmed_nickname != confirmed) {
        // Tried once per change: `latest_` carries the new nickname from here on.
        if (auto saved = settings_->save_last_nickname(*confirmed); !saved) {
            protocol::report_error(state, saved.error());
        }
    }
    refresh_snapshot(latest_, state.snapshot());
    if (!awaiting_ack_ && subscriber_) {
        send();
    }
}

void SnapshotStore::subscribe_snapshots(std::unique_ptr<SnapshotSubscriber> channel) {
    Held held(*this);
    subscriber_ = std::move(channel);
    awaiting_ack_ = false;
    sent_revision_ = latest_.revision;
    send();
}

void SnapshotStore::acknowledge_snapshot(std::uint64_t revision) {
    Held held(*this);
    if (revision != sent_revision_ || !awaiting_ack_) {
        return;
    }
    awaiting_ack_ = false;
    if (revision < latest_.revision && subscriber_) {
        send();
    }
}

void SnapshotStore::send() {
    if (!subscriber_) {
        return;
    }
    // The latest snapshot is written as it stands: the text is the same as
    // that of a fresh copy, without making one.
    auto text = writer_.write(latest_);
    if (!text || !subscriber_->send(std::move(*text))) {
        subscriber_.reset();
        return;
    }
    sent_revision_ = latest_.revision;
    awaiting_ack_ = true;
}

}  // namespace quorvel::session
