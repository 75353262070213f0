#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "acknowledging_page.hpp"
#include "protocol/state.hpp"
#include "session/session.hpp"

namespace quorvel::session::testing {

using namespace std::chrono_literals;

// How long a test on the running clock waits for the connection after a failure: the
// back-off takes up to 2.5 s of real time, and a loaded machine adds to it.
inline constexpr std::chrono::milliseconds reconnect_timeout = 20s;

// The session's clock, moved ahead by the test. A running clock follows real time plus the
// jumps; a frozen one moves only when the test advances it, so that a wait on it can be
// measured exactly. Timers armed on it fire when the clock reaches their instant.
class TestClock : public SessionClock {
  public:
    enum class Mode { running, frozen };
    explicit TestClock(Mode mode = Mode::running) : mode_(mode) {}

    Instant now() const override;
    WallTime wall_now() const override;
    std::chrono::steady_clock::time_point timer_expiry(Instant when) const override;
    void on_jump(std::weak_ptr<Notify> wake_up) override;

    void advance(std::chrono::milliseconds by);
    // From now on the wall clock reads this instant.
    void set_wall_time(WallTime wall);
    // Waits until a timer has been armed for exactly `when` (for example a back-off).
    bool wait_for_timer(Instant when, std::chrono::milliseconds timeout = 5s);
    // Forgets the timers armed so far, so that the next wait_for_timer sees only later ones
    // (a write's time limit may have been armed for the same instant as a later back-off).
    void forget_timers();

  private:
    std::chrono::nanoseconds offset() const { return std::chrono::nanoseconds(offset_ns_.load()); }

    const Mode mode_;
    const Instant frozen_at_ = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> offset_ns_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable armed_changed_;
    mutable std::vector<Instant> armed_;
    std::vector<std::weak_ptr<Notify>> waiters_;
    std::optional<WallTime> wall_;
};

// One session task on a private runtime, against a scripted or real server. The test moves
// the session's clock forward instead of waiting, and sees the published states as the page
// does: through the snapshot store, each snapshot read back from its JSON and acknowledged
// at once from a thread of the harness. Acknowledgement pacing may leave out a state that a
// later one replaced, as it does for the page; the latest state always arrives.
class SessionHarness {
  public:
    explicit SessionHarness(ServerEndpoint endpoint, TransportLimits limits = {},
                            TestClock::Mode clock_mode = TestClock::Mode::running,
                            std::shared_ptr<NicknameMemory> settings = nullptr);
    ~SessionHarness();

    CommandResult command(SessionCommand command);
    std::string command_text(SessionCommand command);

    // Advances the clock of the session's time limits.
    void advance(std::chrono::milliseconds by) { clock->advance(by); }

    // Waits for a state, received after the last one found, that satisfies the test.
    std::optional<protocol::Snapshot> wait_for(
        const std::function<bool(const protocol::Snapshot&)>& test,
        std::chrono::milliseconds timeout = 5s);
    std::optional<protocol::Snapshot> wait_status(const std::string& status,
                                                  std::chrono::milliseconds timeout = 5s);
    // The states received so far.
    std::vector<protocol::Snapshot> published();
    // How many states were published up to the last one received: its revision.
    std::size_t published_count();

    std::shared_ptr<TestClock> clock;
    Runtime runtime{2};
    Session session;

  private:
    AcknowledgingPage<protocol::Snapshot> page_;
};

// A snapshot read back from its JSON text.
protocol::Snapshot snapshot_from_json(std::string_view text);

// The transcript texts of a view, oldest first.
std::vector<std::string> line_texts(const protocol::Snapshot& snapshot, const std::string& key);

}  // namespace quorvel::session::testing
