#pragma once

// Where the snapshot store remembers a nickname that the server has confirmed:
// the profile's preferences, which the application implements without the
// session depending on it.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::session {

class NicknameMemory {
  public:
    virtual ~NicknameMemory() = default;

    // Stores the nickname durably; success or one user-facing text. Called with
    // the snapshot lock held, so it may take its own lock but never the
    // snapshot lock.
    virtual std::expected<void, std::string> save_last_nickname(std::string_view nickname) = 0;

    // A save that failed after save_last_nickname had answered: its text, each one once, the
    // oldest first; none when none waits.
    virtual std::optional<std::string> take_failure() = 0;
    // `waiting` runs, on any thread and without blocking, each time such a failure is left to
    // be taken.
    virtual void on_failure(std::function<void()> waiting) = 0;
};

}  // namespace quorvel::session
