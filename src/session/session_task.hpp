#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>

#include "protocol/state.hpp"
#include "session/clock.hpp"
#include "session/endpoint.hpp"
#include "session/heartbeat.hpp"
#include "session/mailbox.hpp"
#include "session/notify.hpp"
#include "session/snapshot_store.hpp"
#include "session/transport.hpp"
#include "session/watch.hpp"

namespace quorvel::session {

struct SessionOptions {
    std::shared_ptr<SessionClock> clock = std::make_shared<SessionClock>();
    TransportLimits transport;
};

// Everything the one session task owns for its whole life.
struct SessionTask {
    ServerEndpoint endpoint;
    protocol::ProtocolState state;
    MailboxReceiver mailbox;
    // One wake-up shared by every source the task waits on: mailbox, reads, attempts.
    std::shared_ptr<Notify> wake;
    // Where every change is published; while connected, it puts the snapshots off.
    std::shared_ptr<SnapshotStore> store;
    SessionOptions options;
    std::uint64_t random_state = std::random_device{}() | 1;

    void publish() { store->publish_snapshot(state, options.clock->wall_millis()); }
    // After a wake-up: a nickname save that failed on its own time is told by a publish of its
    // own, since nothing else may publish for long.
    void publish_waiting_failure() {
        if (store->failure_waiting()) {
            publish();
        }
    }
    // A uniformly chosen start among `n` branches (xorshift64*, cheap enough for every byte).
    unsigned pick(unsigned n) {
        random_state ^= random_state >> 12;
        random_state ^= random_state << 25;
        random_state ^= random_state >> 27;
        const auto bits = static_cast<std::uint32_t>((random_state * 0x2545F4914F6CDD1DULL) >> 32);
        return static_cast<unsigned>((static_cast<std::uint64_t>(bits) * n) >> 32);
    }
};

// The session task: runs run_session raced against the stop signal, the stop checked
// first; when the stop wins, whatever run_session waits on is dropped, the connection
// closes without a QUIT line and every entry still in the mailbox is answered
// "Session stopped". Then it sets done.
asio::awaitable<void> session_task_body(SessionTask task, WatchReceiver stop, WatchSender done);

}  // namespace quorvel::session
