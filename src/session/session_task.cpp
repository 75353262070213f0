#include "session/session_task.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include "session/run_session.hpp"
#include "session/watch.hpp"

namespace quorvel::session {

asio::awaitable<void> session_task_body(SessionTask task, WatchReceiver stop, WatchSender done) {
    using namespace asio::experimental::awaitable_operators;
    if (!stop.get()) {
        co_await (stop.wait_until_true() || run_session(task));
    }
    // Dropping the receiving side answers every waiting entry "Session stopped".
    { MailboxReceiver dropped = std::move(task.mailbox); }
    done.set(true);
}

}  // namespace quorvel::session
