#include "session_harness.hpp"

#include <future>

namespace quorvel::session::testing {

SessionHarness::SessionHarness(ServerEndpoint endpoint, TransportLimits limits) {
    SessionOptions options;
    options.clock = [this] {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset_ms_.load());
    };
    options.transport = limits;
    const std::string text = endpoint_text(endpoint);
    session = launch_session_task(
        runtime, std::move(endpoint), protocol::initial_state(text),
        [this](protocol::ProtocolState& state) {
            state.snapshot().revision += 1;
            std::lock_guard lock(mutex_);
            published_.push_back(state.snapshot());
            changed_.notify_all();
        },
        nullptr, options);
}

SessionHarness::~SessionHarness() {
    std::promise<int> exited;
    spawn_shutdown(runtime, session, [&](int status) { exited.set_value(status); });
    exited.get_future().wait();
}

CommandResult SessionHarness::command(SessionCommand command) {
    return asio::co_spawn(runtime.executor(), send_command(session, std::move(command)),
                          asio::use_future)
        .get();
}

std::string SessionHarness::command_text(SessionCommand command) {
    auto result = this->command(std::move(command));
    return result ? "ok" : result.error();
}

std::optional<protocol::Snapshot> SessionHarness::wait_for(
    const std::function<bool(const protocol::Snapshot&)>& test, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        for (; cursor_ < published_.size(); ++cursor_) {
            if (test(published_[cursor_])) {
                return published_[cursor_++];
            }
        }
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            return std::nullopt;
        }
    }
}

std::optional<protocol::Snapshot> SessionHarness::wait_status(const std::string& status,
                                                              std::chrono::milliseconds timeout) {
    return wait_for([&](const protocol::Snapshot& s) { return s.status == status; }, timeout);
}

std::vector<protocol::Snapshot> SessionHarness::published() {
    std::lock_guard lock(mutex_);
    return published_;
}

std::vector<std::string> line_texts(const protocol::Snapshot& snapshot, const std::string& key) {
    std::vector<std::string> texts;
    auto found = snapshot.views.find(key);
    if (found != snapshot.views.end()) {
        for (const auto& line : found->second.lines) {
            texts.push_back(line.text);
        }
    }
    return texts;
}

}  // namespace quorvel::session::testing
