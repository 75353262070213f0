#include "session/session.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace quorvel::session {

asio::awaitable<CommandResult> send_command(const Session& session, SessionCommand command,
                                            std::chrono::milliseconds limit) {
    if (session.stop_signal.get()) {
        co_return std::unexpected(std::string("Session stopped"));
    }
    auto [reply_sender, reply_receiver] = make_reply();
    if (!session.command_mailbox.try_put({std::move(command), std::move(reply_sender)})) {
        co_return std::unexpected(std::string("Session busy; try again"));
    }
    // Measured from the moment the entry is in the mailbox: waiting there counts.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    co_return co_await reply_receiver.wait(deadline);
}

void post_command(Runtime& runtime, const Session& session, SessionCommand command,
                  std::function<void(CommandResult)> done) {
    asio::co_spawn(
        runtime.executor(),
        [session, command = std::move(command), done = std::move(done)]() mutable
        -> asio::awaitable<void> { done(co_await send_command(session, std::move(command))); },
        asio::detached);
}

asio::awaitable<void> shutdown_task(Session session, ExitProcess exit_process) {
    session.stop_signal.set(true);
    co_await session.done_signal.wait_until_true();
    exit_process(0);
}

void spawn_shutdown(Runtime& runtime, const Session& session, ExitProcess exit_process) {
    asio::co_spawn(runtime.executor(), shutdown_task(session, std::move(exit_process)),
                   asio::detached);
}

}  // namespace quorvel::session
