#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "session/notify.hpp"
#include "session/session_command.hpp"

namespace quorvel::session {

namespace detail {
struct PendingReply {
    std::mutex mutex;
    std::optional<CommandResult> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    std::shared_ptr<Notify> waiter;
};
}  // namespace detail

// Sending side of the one-shot reply of a request. Dropping it without a reply tells
// the requester that the session will never answer.
class ReplySender {
  public:
    explicit ReplySender(std::shared_ptr<detail::PendingReply> state) : state_(std::move(state)) {}
    ReplySender(ReplySender&&) = default;
    ReplySender& operator=(ReplySender&&) = default;
    ~ReplySender();

    // Whether the requester still waits; an entry nobody waits for is dropped unexecuted.
    bool requester_waiting() const;
    // Delivers the reply; a reply nobody receives any more is dropped without effect.
    void send(CommandResult result);

  private:
    std::shared_ptr<detail::PendingReply> state_;
};

// Receiving side, held by the requester.
class ReplyReceiver {
  public:
    explicit ReplyReceiver(std::shared_ptr<detail::PendingReply> state)
        : state_(std::move(state)) {}
    ReplyReceiver(ReplyReceiver&&) = default;
    ReplyReceiver& operator=(ReplyReceiver&&) = default;
    ~ReplyReceiver();

    // The reply, "Session stopped" when the sender is gone without one, or
    // "Session request timed out" at the deadline. The reply is checked first on every wake-up.
    asio::awaitable<CommandResult> wait(std::chrono::steady_clock::time_point deadline);

  private:
    std::shared_ptr<detail::PendingReply> state_;
};

std::pair<ReplySender, ReplyReceiver> make_reply();

struct MailboxEntry {
    SessionCommand command;
    ReplySender reply;
};

inline constexpr std::size_t mailbox_capacity = 32;

namespace detail {
struct MailboxState {
    std::mutex mutex;
    std::deque<MailboxEntry> queue;
    bool receiver_gone = false;
    std::atomic<bool> senders_gone = false;
    std::atomic<std::size_t> size = 0;
    std::shared_ptr<Notify> waiter;

    void close_senders();
};
struct MailboxSenderToken {
    std::shared_ptr<MailboxState> state;
    ~MailboxSenderToken() { state->close_senders(); }
};
}  // namespace detail

// Sending side of the command mailbox; copies share it. When the last copy is gone the
// mailbox is closed.
class MailboxSender {
  public:
    MailboxSender() = default;
    // Puts the entry without waiting for room; false (the entry dropped) when the mailbox
    // is full or its receiving side is gone.
    bool try_put(MailboxEntry entry) const;

  private:
    friend std::pair<MailboxSender, class MailboxReceiver> make_mailbox();
    std::shared_ptr<detail::MailboxSenderToken> token_;
};

// The one receiving side, owned by the session task. Dropping it drops every waiting
// entry, so their requesters are answered "Session stopped".
class MailboxReceiver {
  public:
    MailboxReceiver() = default;
    MailboxReceiver(MailboxReceiver&&) = default;
    MailboxReceiver& operator=(MailboxReceiver&&) = default;
    ~MailboxReceiver();

    // A cheap test, without the lock, for whether an entry or the close may be waiting.
    bool maybe_ready() const {
        return state_->size.load(std::memory_order_acquire) > 0 ||
               state_->senders_gone.load(std::memory_order_acquire);
    }
    // The next entry, if one is waiting.
    std::optional<MailboxEntry> try_take();
    // No entry is waiting and every sender is gone.
    bool closed() const;
    // Who is woken when an entry arrives or the mailbox closes.
    void set_waiter(std::shared_ptr<Notify> waiter);

  private:
    friend std::pair<MailboxSender, MailboxReceiver> make_mailbox();
    std::shared_ptr<detail::MailboxState> state_;
};

std::pair<MailboxSender, MailboxReceiver> make_mailbox();

}  // namespace quorvel::session
