#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session/snapshot_store.hpp"
#include "session/snapshot_subscriber.hpp"

namespace quorvel::session::testing {

// The page's side of the snapshot channel, for tests: every snapshot the store sends is read into
// a `Received` and acknowledged from a thread of its own, as the page acknowledges what it took.
// The store's send runs under its snapshot lock, so it only queues the text.
template <typename Received>
class AcknowledgingPage {
  public:
    using Read = std::function<Received(const std::string&)>;
    using Revision = std::function<std::uint64_t(const Received&)>;

    AcknowledgingPage() = default;
    AcknowledgingPage(const AcknowledgingPage&) = delete;
    AcknowledgingPage& operator=(const AcknowledgingPage&) = delete;
    ~AcknowledgingPage() { shut_down(); }

    void start(SnapshotStore& store, Read read, Revision revision) {
        read_ = std::move(read);
        revision_ = std::move(revision);
        store_ = &store;
        acknowledger_ = std::thread([this] { acknowledge_loop(); });
        store.subscribe_snapshots(std::make_unique<Channel>(*this));
    }

    // Ends the acknowledging thread; called once the session has shut down.
    void shut_down() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        if (acknowledger_.joinable()) {
            acknowledger_.join();
        }
    }

    // Waits for a snapshot, received after the last one found, that satisfies the test.
    std::optional<Received> wait_for(const std::function<bool(const Received&)>& test,
                                     std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            for (; cursor_ < received_.size(); ++cursor_) {
                if (test(received_[cursor_])) {
                    return received_[cursor_++];
                }
            }
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
                return std::nullopt;
            }
        }
    }

    // Waits until the snapshot of this revision, or a later one, has been acknowledged.
    bool wait_acknowledged(std::uint64_t revision, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return acknowledged_ >= revision; });
    }

    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // The revision of the last snapshot received, or 0.
    std::uint64_t last_revision() {
        std::lock_guard lock(mutex_);
        return received_.empty() ? 0 : revision_(received_.back());
    }

  private:
    class Channel : public SnapshotSubscriber {
      public:
        explicit Channel(AcknowledgingPage& page) : page_(page) {}
        std::expected<void, std::string> send(std::string json) override {
            std::lock_guard lock(page_.mutex_);
            page_.incoming_.push_back(std::move(json));
            page_.changed_.notify_all();
            return {};
        }

      private:
        AcknowledgingPage& page_;
    };

    void acknowledge_loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return stopping_ || !incoming_.empty(); });
            if (stopping_) {
                return;
            }
            const std::string text = std::move(incoming_.front());
            incoming_.pop_front();
            lock.unlock();
            Received snapshot = read_(text);
            const auto revision = revision_(snapshot);
            lock.lock();
            received_.push_back(std::move(snapshot));
            changed_.notify_all();
            lock.unlock();
            store_->acknowledge_snapshot(revision);
            lock.lock();
            acknowledged_ = revision;
            changed_.notify_all();
        }
    }

    Read read_;
    Revision revision_;
    SnapshotStore* store_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> incoming_;
    std::vector<Received> received_;
    std::size_t cursor_ = 0;
    std::uint64_t acknowledged_ = 0;
    bool stopping_ = false;
    std::thread acknowledger_;
};

}  // namespace quorvel::session::testing
