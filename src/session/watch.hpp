#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "session/notify.hpp"

namespace quorvel::session {

namespace detail {
struct WatchState {
    std::mutex mutex;
    bool value = false;
    bool senders_gone = false;
    std::vector<std::shared_ptr<Notify>> waiters;

    void set(bool next);
    void close();
};
struct WatchSenderToken {
    std::shared_ptr<WatchState> state;
    ~WatchSenderToken() { state->close(); }
};
}  // namespace detail

class WatchReceiver;

// Sending side of a watch signal of bool: it keeps only its latest value. Copies share one
// signal; when the last copy is gone, waiting receivers stop waiting.
class WatchSender {
  public:
    WatchSender() = default;
    void set(bool value) const { token_->state->set(value); }
    bool get() const;
    WatchReceiver subscribe() const;

  private:
    friend std::pair<WatchSender, WatchReceiver> make_watch(bool initial);
    std::shared_ptr<detail::WatchSenderToken> token_;
};

// Receiving side: read the value at any time or wait until it is true.
class WatchReceiver {
  public:
    WatchReceiver() = default;
    bool get() const;
    // Completes when the value is true or every sender is gone. Cancellable.
    asio::awaitable<void> wait_until_true() const;

  private:
    friend class WatchSender;
    friend std::pair<WatchSender, WatchReceiver> make_watch(bool initial);
    std::shared_ptr<detail::WatchState> state_;
};

std::pair<WatchSender, WatchReceiver> make_watch(bool initial);

}  // namespace quorvel::session
