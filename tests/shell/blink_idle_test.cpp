#include "shell/blink_idle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace quorvel::shell {
namespace {

using namespace std::chrono_literals;
using Clock = BlinkIdle::Clock;

const Clock::time_point start{};

TEST(BlinkIdle, StopsOnlyOnceATimeoutPassedWithoutInput) {
    struct Case {
        Clock::duration last_input;  // after the start
        Clock::duration checked;     // after the start
        std::optional<Clock::duration> wait;
    };
    const Case cases[] = {
        {0s, 9900ms, 100ms},                               // early timer: wait for the rest
        {0s, 10s, std::nullopt}, {0s, 25s, std::nullopt},  // a late timer stops it too
        {4s, 10s, 4s},                                     // input since the timer was armed
        {11s, 10s, 10s},  // input stamped after the check's clock reading
    };
    for (const Case& c : cases) {
        BlinkIdle idle(10s, start);
        if (c.last_input != 0s) {
            EXPECT_FALSE(idle.input(start + c.last_input));
        }
        EXPECT_EQ(idle.check(start + c.checked), c.wait);
        EXPECT_EQ(idle.blinking(), c.wait.has_value());
    }
}

TEST(BlinkIdle, TheNextInputAfterTheStopStartsItAgainOnce) {
    BlinkIdle idle(10s, start);
    ASSERT_EQ(idle.check(start + 10s), std::nullopt);
    EXPECT_TRUE(idle.input(start + 30s));
    EXPECT_TRUE(idle.blinking());
    EXPECT_FALSE(idle.input(start + 31s));
    EXPECT_EQ(idle.check(start + 40s), 1s);
    EXPECT_EQ(idle.check(start + 41s), std::nullopt);
}

}  // namespace
}  // namespace quorvel::shell
