// When the text caret stops blinking: after a spell without input as long as the desktop's
// blink timeout, as the toolkit's own entries do, and again from the next input on. Pure: the
// caller brings the time and owns the timer.
#pragma once

#include <chrono>
#include <optional>

namespace quorvel::shell {

class BlinkIdle {
  public:
    using Clock = std::chrono::steady_clock;

    // Blinking, as the caret starts, with `now` as the last input.
    BlinkIdle(Clock::duration timeout, Clock::time_point now);

    // An input at `now`. True when the blink had stopped and must start again.
    bool input(Clock::time_point now);
    // The check that the caller's timer makes at `now` while blinking: how long until the next
    // check, or none when the blink stops now (the caller then arms no timer until an input).
    std::optional<Clock::duration> check(Clock::time_point now);

    bool blinking() const { return blinking_; }
    Clock::duration timeout() const { return timeout_; }

  private:
    Clock::duration timeout_;
    Clock::time_point last_input_;
    bool blinking_ = true;
};

}  // namespace quorvel::shell
