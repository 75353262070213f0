/*
 * Converts the session clock's wall reading to epoch milliseconds and implements the
 * wake-or-deadline wait that the session loops use. The wait arms the shared timer only when a
 * deadline is given, races it against the notification, and then turns a cancellation into an
 * exception.
 */
#include "session/clock.hpp"

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/redirect_error.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quorvel::session {

std::uint64_t SessionClock::wall_millis() const {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch())
            .count();
    // A negative count, from a reading before 1970, is clamped to 0 so that the unsigned cast does
    // not wrap it.
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

asio::awaitable<void> wait_for_wake(Notify& wake_up, asio::steady_timer& timer,
                                    const SessionClock& clock, std::optional<Instant> deadline) {
    if (deadline) {
        timer.expires_at(clock.timer_expiry(*deadline));
        co_await asio::experimental::make_parallel_group(
            wake_up.async_receive(asio::experimental::deferred),
            timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    } else {
        // Without a deadline, any error of the receive, including one from cancellation, is
        // dropped here; the check below reports a cancellation.
        asio::error_code ignored;
        co_await wake_up.async_receive(asio::redirect_error(asio::use_awaitable, ignored));
    }
    // A group that the cancellation reached returns normally, and one whose first operation
    // had already completed swallows it: the state tells either way.
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        throw asio::system_error(asio::error::operation_aborted);
    }
}

}  // namespace quorvel::session
