/*
 * Wires the session together and offers the calls the shell makes on it. start_session builds the
 * shared wake-up, the snapshot store, the mailbox and the stop and done watches, then spawns the
 * task on its own strand. send_command puts one command in the mailbox and waits for its reply
 * until a deadline. shutdown_task raises stop and waits for done before exiting.
 */
#include "session/session.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

namespace quorvel::session {

Session start_session(Runtime& runtime, ServerEndpoint endpoint,
                      std::shared_ptr<NicknameMemory> settings, SessionOptions options) {
    auto initial = protocol::initial_state(endpoint_text(endpoint), options.clock->now());
    // The task's own strand: its handlers never run concurrently on the worker threads.
    auto strand = asio::make_strand(runtime.executor());
    // A buffer of one lets posted wake-ups collapse into a single pending one.
    auto wake_up = std::make_shared<Notify>(strand, 1);
    auto store = std::make_shared<SnapshotStore>(initial.snapshot());
    // Held weakly: the settings may outlive the runtime that the wake-up belongs to.
    store->set_settings(std::move(settings), [weak = std::weak_ptr(wake_up)] {
        if (const auto target = weak.lock()) {
            wake(*target);
        }
    });
    auto [mailbox_sender, mailbox_receiver] = make_mailbox();
    auto [stop_sender, stop_receiver] = make_watch(false);
    auto [done_sender, done_receiver] = make_watch(false);
    SessionTask task{std::move(endpoint),
                     std::move(initial),
                     std::move(mailbox_receiver),
                     std::move(wake_up),
                     store,
                     std::move(options)};
    // The clock's jump callback is given the task's wake-up, so a jump wakes the task like any
    // other source.
    task.options.clock->on_jump(task.wake);
    asio::co_spawn(
        strand,
        session_task_body(std::move(task), std::move(stop_receiver), std::move(done_sender)),
        asio::detached);
    return Session{std::move(stop_sender), std::move(done_receiver), std::move(mailbox_sender),
                   std::move(store)};
}

asio::awaitable<CommandResult> send_command(const Session& session, SessionCommand command,
                                            std::chrono::milliseconds limit) {
    // A raised stop signal is answered at once, without queuing anything.
    if (session.stop_signal.get()) {
        co_return std::unexpected(std::string("Session stopped"));
    }
    auto [reply_sender, reply_receiver] = make_reply();
    // try_put never waits for room, so a full mailbox gives the busy text at once.
    if (!session.command_mailbox.try_put({std::move(command), std::move(reply_sender)})) {
        co_return std::unexpected(std::string("Session busy; try again"));
    }
    // Measured from the moment the entry is in the mailbox: waiting there counts.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    co_return co_await reply_receiver.wait(deadline);
}

asio::awaitable<void> shutdown_task(Session session, ExitProcess exit_process) {
    // Raising stop ends the task's race, and exit waits for done, which is set only after the
    // mailbox's waiting entries have been answered.
    session.stop_signal.set(true);
    co_await session.done_signal.wait_until_true();
    exit_process(0);
}

void spawn_shutdown(Runtime& runtime, const Session& session, ExitProcess exit_process) {
    asio::co_spawn(runtime.executor(), shutdown_task(session, std::move(exit_process)),
                   asio::detached);
}

}  // namespace quorvel::session
