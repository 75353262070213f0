#include "shell/blink_idle.hpp"

namespace quorvel::shell {

BlinkIdle::BlinkIdle(Clock::duration timeout, Clock::time_point now)
    : timeout_(timeout), last_input_(now) {}

bool BlinkIdle::input(Clock::time_point now) {
    last_input_ = now;
    const bool restart = !blinking_;
    blinking_ = true;
    return restart;
}

std::optional<BlinkIdle::Clock::duration> BlinkIdle::check(Clock::time_point now) {
    // An input stamped after `now` (the caller read its clock before the input's) waits out a
    // whole timeout from here rather than a longer one.
    const auto quiet = now > last_input_ ? now - last_input_ : Clock::duration::zero();
    if (quiet < timeout_) {
        return timeout_ - quiet;
    }
    blinking_ = false;
    return std::nullopt;
}

}  // namespace quorvel::shell
