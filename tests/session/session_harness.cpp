#include "session_harness.hpp"

#include <algorithm>
#include <future>

#include "session/snapshot_json.hpp"

namespace quorvel::session::testing {

Instant TestClock::now() const {
    return (mode_ == Mode::running ? std::chrono::steady_clock::now() : frozen_at_) + offset();
}

std::chrono::steady_clock::time_point TestClock::timer_expiry(Instant when) const {
    {
        std::lock_guard lock(mutex_);
        armed_.push_back(when);
        armed_changed_.notify_all();
    }
    if (mode_ == Mode::running) {
        return when - offset();
    }
    // A frozen clock reaches a later instant only by a jump, which wakes the waiters anyway.
    const auto real_now = std::chrono::steady_clock::now();
    return when <= now() ? real_now : real_now + std::chrono::hours(24);
}

WallTime TestClock::wall_now() const {
    std::lock_guard lock(mutex_);
    return wall_ ? *wall_ : std::chrono::system_clock::now();
}

void TestClock::on_jump(std::weak_ptr<Notify> wake_up) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(std::move(wake_up));
}

void TestClock::advance(std::chrono::milliseconds by) {
    offset_ns_ += std::chrono::nanoseconds(by).count();
    std::lock_guard lock(mutex_);
    for (const auto& waiter : waiters_) {
        if (auto wake_up = waiter.lock()) {
            wake(*wake_up);
        }
    }
}

bool TestClock::wait_for_timer(Instant when, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return armed_changed_.wait_for(lock, timeout, [&] {
        return std::find(armed_.begin(), armed_.end(), when) != armed_.end();
    });
}

void TestClock::forget_timers() {
    std::lock_guard lock(mutex_);
    armed_.clear();
}

void TestClock::set_wall_time(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

SessionHarness::SessionHarness(ServerEndpoint endpoint, TransportLimits limits,
                               TestClock::Mode clock_mode)
    : clock(std::make_shared<TestClock>(clock_mode)) {
    SessionOptions options;
    options.clock = clock;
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
    return wait_for(
        [&](const protocol::Snapshot& s) { return session_status_text(s.status) == status; },
        timeout);
}

std::vector<protocol::Snapshot> SessionHarness::published() {
    std::lock_guard lock(mutex_);
    return published_;
}

std::size_t SessionHarness::published_count() {
    std::lock_guard lock(mutex_);
    return published_.size();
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
