#pragma once

// The session's memory of the confirmed nickname. Every rename by the server
// confirms a nickname, and a storm of renames would otherwise rewrite the
// preferences file (a durable save: write, flush, rename) at every step while
// the session waits. The session only hands the nickname over; a thread of the
// saver's own writes the latest one, at most once per interval.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/settings_store.hpp"
#include "session/nickname_memory.hpp"

namespace quorvel::app {

inline constexpr std::chrono::seconds nickname_save_interval{1};

// When a handed-over nickname goes to the disk: at once after a quiet
// interval, otherwise one interval after the last write; only the latest one
// waits, so none is written twice and the last one is never lost.
class NicknamePacing {
  public:
    using Instant = std::chrono::steady_clock::time_point;

    // Replaces the nickname that still waits, if any.
    void offer(std::string nickname);
    // When the waiting nickname's turn comes; none while nothing waits.
    std::optional<Instant> due_at() const;
    // The waiting nickname when its turn has come at `now`, which then counts
    // as the time of the last write.
    std::optional<std::string> take_due(Instant now);
    // The waiting nickname whatever its turn, at the end.
    std::optional<std::string> take_waiting();

  private:
    std::optional<std::string> waiting_;
    std::optional<Instant> last_write_;
};

class NicknameSaver final : public session::NicknameMemory {
  public:
    explicit NicknameSaver(std::shared_ptr<SettingsStore> store);
    NicknameSaver(const NicknameSaver&) = delete;
    NicknameSaver& operator=(const NicknameSaver&) = delete;
    ~NicknameSaver() override;

    // Answers at once what needs no disk (the nickname check, a store that
    // refuses every save); otherwise hands the nickname to the writer and
    // succeeds. A write that fails later waits for take_failure.
    std::expected<void, std::string> save_last_nickname(std::string_view nickname) override;
    std::optional<std::string> take_failure() override;
    void on_failure(std::function<void()> waiting) override;

    // Writes the waiting nickname now and stops the writer; a nickname handed
    // over afterwards is written before the call returns. For the shutdown: a
    // failure nobody took is written to standard error, as nobody is left to
    // show it.
    void finish();

  private:
    void run();

    const std::shared_ptr<SettingsStore> store_;
    std::mutex mutex_;  // never held across a write
    std::condition_variable wake_;
    NicknamePacing pacing_;
    struct Failure {
        std::string nickname;
        std::string text;
    };
    std::deque<Failure> untold_;
    std::function<void()> failure_waiting_;
    bool finishing_ = false;
    bool writer_done_ = false;  // from here on, hand-overs are written by their caller
    std::once_flag joined_;
    std::thread writer_;
};

}  // namespace quorvel::app
