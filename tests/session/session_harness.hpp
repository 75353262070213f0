#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/state.hpp"
#include "session/session.hpp"

namespace quorvel::session::testing {

using namespace std::chrono_literals;

// One session task on a private runtime, against a scripted or real server. The test moves
// the session's clock forward instead of waiting, and sees every published state.
class SessionHarness {
  public:
    explicit SessionHarness(ServerEndpoint endpoint, TransportLimits limits = {});
    ~SessionHarness();

    CommandResult command(SessionCommand command);
    std::string command_text(SessionCommand command);

    // Advances the clock of the session's time limits.
    void advance(std::chrono::milliseconds by) { offset_ms_ += by.count(); }

    // Waits for a state, published after the last one found, that satisfies the test.
    std::optional<protocol::Snapshot> wait_for(
        const std::function<bool(const protocol::Snapshot&)>& test,
        std::chrono::milliseconds timeout = 5s);
    std::optional<protocol::Snapshot> wait_status(const std::string& status,
                                                  std::chrono::milliseconds timeout = 5s);
    std::vector<protocol::Snapshot> published();

    Runtime runtime{2};
    Session session;

  private:
    std::atomic<std::int64_t> offset_ms_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<protocol::Snapshot> published_;
    std::size_t cursor_ = 0;
};

// The transcript texts of a view, oldest first.
std::vector<std::string> line_texts(const protocol::Snapshot& snapshot, const std::string& key);

}  // namespace quorvel::session::testing
