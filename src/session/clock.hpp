#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "session/notify.hpp"

namespace quorvel::session {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// The clocks of the session task: the monotonic one behind every time limit and timer of the
// run loop and the connection loop (ticks, registration, heartbeat, channel list, writes,
// back-off, flood), and the wall clock read for the reconnection jitter and the time stamps of
// transcript lines. Tests put their own in its place to reach a limit without waiting for it.
class SessionClock {
  public:
    virtual ~SessionClock() = default;

    virtual Instant now() const { return std::chrono::steady_clock::now(); }
    virtual WallTime wall_now() const { return std::chrono::system_clock::now(); }
    // wall_now() as transcript lines are stamped with it: milliseconds since the Unix epoch,
    // 0 for a reading before 1970.
    std::uint64_t wall_millis() const;
    // The steady_clock instant at which now() reaches `when`: what a timer is armed for.
    virtual std::chrono::steady_clock::time_point timer_expiry(Instant when) const { return when; }
    // A clock that can jump ahead wakes `wake_up` when it does, so that every wait on one
    // of its timers looks again.
    virtual void on_jump(std::weak_ptr<Notify> wake_up) { (void)wake_up; }
};

// Waits until `wake_up` is woken or, when there is a deadline, until `clock` reaches it;
// the caller then looks again at what it waits for. A cancelled wait (the session task is
// being stopped) throws operation_aborted, so that the task unwinds at once instead of
// waiting on with its cancellation used up.
asio::awaitable<void> wait_for_wake(Notify& wake_up, asio::steady_timer& timer,
                                    const SessionClock& clock, std::optional<Instant> deadline);

}  // namespace quorvel::session
