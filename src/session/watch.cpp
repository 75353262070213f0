/*
 * Implements the watch signal over one shared state: a mutex-guarded value, a flag set when the
 * last sender token is destroyed, and a list of one-shot notifiers. A waiter registers a notifier
 * under the lock only after seeing the value false and senders present. Every change swaps the
 * list out and wakes each notifier. A woken waiter therefore loops and rechecks the state rather
 * than trusting the wake.
 */
#include "session/watch.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quorvel::session {
namespace detail {

namespace {

// Changes the state under its lock, then wakes every waiter outside it.
template <typename Change>
void change_and_wake(WatchState& state, Change change) {
    std::vector<std::shared_ptr<Notify>> woken;
    {
        std::lock_guard lock(state.mutex);
        change();
        // Swapping leaves the list empty, so each registered notifier is woken once and its waiter
        // must register a new one. Waking happens after the lock is released.
        woken.swap(state.waiters);
    }
    for (auto& waiter : woken) {
        wake(*waiter);
    }
}

}  // namespace

void WatchState::set(bool next) {
    change_and_wake(*this, [&] { value = next; });
}

void WatchState::close() {
    change_and_wake(*this, [&] { senders_gone = true; });
}

}  // namespace detail

bool WatchSender::get() const {
    std::lock_guard lock(token_->state->mutex);
    return token_->state->value;
}

WatchReceiver WatchSender::subscribe() const {
    WatchReceiver receiver;
    receiver.state_ = token_->state;
    return receiver;
}

bool WatchReceiver::get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
}

asio::awaitable<void> WatchReceiver::wait_until_true() const {
    auto executor = co_await asio::this_coro::executor;
    while (true) {
        // A fresh notifier is made each round. It is added under the same lock as the check, so
        // any change made after the check finds it in the list.
        auto waiter = std::make_shared<Notify>(executor, 1);
        {
            std::lock_guard lock(state_->mutex);
            if (state_->value || state_->senders_gone) {
                break;
            }
            state_->waiters.push_back(waiter);
        }
        co_await waiter->async_receive(asio::use_awaitable);
    }
}

std::pair<WatchSender, WatchReceiver> make_watch(bool initial) {
    auto state = std::make_shared<detail::WatchState>();
    state->value = initial;
    WatchSender sender;
    sender.token_ = std::make_shared<detail::WatchSenderToken>(state);
    WatchReceiver receiver;
    receiver.state_ = state;
    return {std::move(sender), std::move(receiver)};
}

}  // namespace quorvel::session
