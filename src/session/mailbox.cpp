#include "session/mailbox.hpp"

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quorvel::session {

// Links requesters and the session task two ways: a bounded queue of commands and a one-shot reply
// for each. Each pair of sides shares state under a mutex and wakes the one registered Notify
// after the lock is released. Destructors record that a side is gone, so the other side answers
// "Session stopped" or drops work rather than waiting on it.
ReplySender::~ReplySender() {
    // A moved-from sender has no state and does nothing; otherwise sender_gone is set even after a
    // reply, and wait checks the value first so a sent reply still wins.
    if (!state_) {
        return;
    }
    std::shared_ptr<Notify> waiter;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_gone = true;
        waiter = state_->waiter;
    }
    if (waiter) {
        wake(*waiter);
    }
}

bool ReplySender::requester_waiting() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_gone;
}

void ReplySender::send(CommandResult result) {
    std::shared_ptr<Notify> waiter;
    {
        std::lock_guard lock(state_->mutex);
        // The first reply wins; later ones, and any after the receiver left, are dropped.
        if (state_->value || state_->receiver_gone) {
            return;
        }
        state_->value = std::move(result);
        waiter = state_->waiter;
    }
    if (waiter) {
        wake(*waiter);
    }
}

ReplyReceiver::~ReplyReceiver() {
    if (state_) {
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        // Clearing the waiter keeps later sends from waking a wait that no longer exists.
        state_->waiter.reset();
    }
}

asio::awaitable<CommandResult> ReplyReceiver::wait(std::chrono::steady_clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    auto waiter = std::make_shared<Notify>(executor, 1);
    {
        // Registered before the first check, so a send made after that check finds the waiter to
        // wake.
        std::lock_guard lock(state_->mutex);
        state_->waiter = waiter;
    }
    asio::steady_timer timer(executor, deadline);
    while (true) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->value) {
                co_return std::move(*state_->value);
            }
            if (state_->sender_gone) {
                co_return std::unexpected(std::string("Session stopped"));
            }
        }
        // Checked after the shared state, so a reply present at the deadline is still returned.
        if (std::chrono::steady_clock::now() >= deadline) {
            co_return std::unexpected(std::string("Session request timed out"));
        }
        // Resumes on a wake or on the timer, whichever comes first; the loop then checks
        // everything again.
        co_await asio::experimental::make_parallel_group(
            waiter->async_receive(asio::experimental::deferred),
            timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    }
}

std::pair<ReplySender, ReplyReceiver> make_reply() {
    auto state = std::make_shared<detail::PendingReply>();
    return {ReplySender(state), ReplyReceiver(state)};
}

void detail::MailboxState::close_senders() {
    std::shared_ptr<Notify> woken;
    {
        std::lock_guard lock(mutex);
        // The release store pairs with the acquire load in maybe_ready, so the lock-free test sees
        // the close.
        senders_gone.store(true, std::memory_order_release);
        woken = waiter;
    }
    if (woken) {
        wake(*woken);
    }
}

bool MailboxSender::try_put(MailboxEntry entry) const {
    auto& state = *token_->state;
    std::shared_ptr<Notify> waiter;
    {
        std::lock_guard lock(state.mutex);
        // Full at 32 entries: the entry is dropped on return, and its ReplySender's destructor
        // tells the requester "Session stopped".
        if (state.receiver_gone || state.queue.size() >= mailbox_capacity) {
            return false;
        }
        state.queue.push_back(std::move(entry));
        // Mirrors the queue length for the lock-free maybe_ready.
        state.size.store(state.queue.size(), std::memory_order_release);
        waiter = state.waiter;
    }
    if (waiter) {
        wake(*waiter);
    }
    return true;
}

MailboxReceiver::~MailboxReceiver() {
    if (!state_) {
        return;
    }
    std::deque<MailboxEntry> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        // Swapping moves the entries out so their destructors, which lock their own reply state,
        // run after this lock is released.
        dropped.swap(state_->queue);
        state_->size.store(0, std::memory_order_release);
        state_->waiter.reset();
    }
    // The entries die outside the lock; each tells its requester "Session stopped".
}

std::optional<MailboxEntry> MailboxReceiver::try_take() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) {
        return std::nullopt;
    }
    MailboxEntry entry = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->size.store(state_->queue.size(), std::memory_order_release);
    return entry;
}

bool MailboxReceiver::closed() const {
    std::lock_guard lock(state_->mutex);
    // A relaxed load is enough under the mutex, which close_senders also holds when it stores.
    return state_->queue.empty() && state_->senders_gone.load(std::memory_order_relaxed);
}

void MailboxReceiver::set_waiter(std::shared_ptr<Notify> waiter) {
    std::lock_guard lock(state_->mutex);
    state_->waiter = std::move(waiter);
}

std::pair<MailboxSender, MailboxReceiver> make_mailbox() {
    auto state = std::make_shared<detail::MailboxState>();
    MailboxSender sender;
    // The one token is shared by every sender copy; its destructor closes the mailbox when the
    // last copy goes.
    sender.token_ = std::make_shared<detail::MailboxSenderToken>(state);
    MailboxReceiver receiver;
    receiver.state_ = state;
    return {std::move(sender), std::move(receiver)};
}

}  // namespace quorvel::session
