#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>

#include "session/endpoint.hpp"
#include "session/mailbox.hpp"
#include "session/nickname_memory.hpp"
#include "session/runtime.hpp"
#include "session/session_command.hpp"
#include "session/session_task.hpp"
#include "session/snapshot_store.hpp"
#include "session/watch.hpp"

namespace quorvel::session {

// The process's one session handle, held by the shell as managed state. Copies share
// everything.
struct Session {
    WatchSender stop_signal;
    WatchReceiver done_signal;
    MailboxSender command_mailbox;
    std::shared_ptr<SnapshotStore> store;
};

// Starts the one session of the process (from the GTK main thread, once): the initial
// state with the endpoint text, the snapshot store remembering confirmed nicknames in
// `settings`, and the session task, which publishes the offline state at once. It does
// not fail.
Session start_session(Runtime& runtime, ServerEndpoint endpoint,
                      std::shared_ptr<NicknameMemory> settings, SessionOptions options = {});

inline constexpr std::chrono::milliseconds reply_limit = std::chrono::seconds(5);

// Hands the command to the session task without waiting for room and waits for its one
// reply: "Session stopped", "Session busy; try again", "Session request timed out", or the
// task's own answer. Runs on any thread of the runtime.
asio::awaitable<CommandResult> send_command(const Session& session, SessionCommand command,
                                            std::chrono::milliseconds limit = reply_limit);

// Called with the exit status once the session task has finished after a stop.
using ExitProcess = std::function<void(int status)>;

// Raises the stop signal, waits without limit until the session task is done, then asks
// for the process to exit with status 0.
asio::awaitable<void> shutdown_task(Session session, ExitProcess exit_process);

// Spawns shutdown_task on the runtime; safe to call from any thread, any number of times.
void spawn_shutdown(Runtime& runtime, const Session& session, ExitProcess exit_process);

}  // namespace quorvel::session
