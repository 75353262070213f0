#include "page_harness.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>

namespace quorvel::session::testing {

std::expected<void, std::string> RecordingNicknames::save_last_nickname(std::string_view nickname) {
    std::lock_guard lock(mutex_);
    saved_.emplace_back(nickname);
    return {};
}

std::vector<std::string> RecordingNicknames::saved() {
    std::lock_guard lock(mutex_);
    return saved_;
}

// Queues the text and returns at once: it runs under the snapshot lock.
class PageHarness::Channel : public SnapshotSubscriber {
  public:
    explicit Channel(PageHarness& page) : page_(page) {}
    std::expected<void, std::string> send(std::string json) override {
        std::lock_guard lock(page_.mutex_);
        page_.incoming_.push_back(std::move(json));
        page_.changed_.notify_all();
        return {};
    }

  private:
    PageHarness& page_;
};

PageHarness::PageHarness(ServerEndpoint endpoint, std::shared_ptr<NicknameMemory> settings) {
    session = start_session(runtime, std::move(endpoint), std::move(settings));
    acknowledger_ = std::thread([this] { acknowledge_loop(); });
    session.store->subscribe_snapshots(std::make_unique<Channel>(*this));
}

PageHarness::~PageHarness() {
    std::promise<int> exited;
    spawn_shutdown(runtime, session, [&](int status) { exited.set_value(status); });
    exited.get_future().wait();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    acknowledger_.join();
}

void PageHarness::acknowledge_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !incoming_.empty(); });
        if (stopping_) {
            return;
        }
        auto snapshot = nlohmann::json::parse(incoming_.front());
        incoming_.pop_front();
        const auto revision = snapshot["revision"].get<std::uint64_t>();
        received_.push_back(std::move(snapshot));
        changed_.notify_all();
        lock.unlock();
        session.store->acknowledge_snapshot(revision);
        lock.lock();
    }
}

std::string PageHarness::command_text(SessionCommand command) {
    auto result = asio::co_spawn(runtime.executor(), send_command(session, std::move(command)),
                                 asio::use_future)
                      .get();
    return result ? "ok" : result.error();
}

std::optional<nlohmann::json> PageHarness::wait_for(
    const std::function<bool(const nlohmann::json&)>& test, std::chrono::milliseconds timeout) {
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

std::optional<nlohmann::json> PageHarness::wait_status(const std::string& status,
                                                       std::chrono::milliseconds timeout) {
    return wait_for([&](const nlohmann::json& s) { return s["status"] == status; }, timeout);
}

}  // namespace quorvel::session::testing
