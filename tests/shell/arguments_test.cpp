/*
 * Checks Arguments, which parses a command's JSON argument text once and then hands out typed
 * values by key, each lookup giving either the value or a refusal text. Every refusal names both
 * the command and the key, so a caller can report it without adding context.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/arguments.hpp"

namespace quorvel::shell {
namespace {

TEST(Arguments, ReadsTypedValuesAndIgnoresOtherKeys) {
    // Keys that are never asked for, even nested ones like `extra`, do not make the parse or the
    // lookups fail.
    const auto arguments =
        Arguments::parse("execute", R"({"input":"hi","target":"#a","extra":[1,{"x":1}]})");
    EXPECT_EQ(arguments.string("input").value(), "hi");
    EXPECT_EQ(arguments.string("target").value(), "#a");
}

TEST(Arguments, RefusalsNameTheCommandAndTheKey) {
    struct Case {
        const char* text;
        const char* key;
        const char* message;
    };
    for (const Case& c : {
             // A duplicate is refused even inside the requested value, as the `request` case with
             // a repeated nested `action` shows.
             Case{R"({})", "nickname", "missing required key `nickname`"},
             Case{R"({"nickname":5})", "nickname", "expected a string"},
             Case{R"({"nickname":"a","nickname":"b"})", "nickname", "duplicate field `nickname`"},
             Case{R"({"request":{"action":"close","action":"close"}})", "request",
                  "duplicate field `action`"},
             Case{R"([1])", "nickname", "one JSON object"},
             Case{R"({"nickname":)", "nickname", "parse error"},
         }) {
        const auto arguments = Arguments::parse("connect", c.text);
        const auto value = arguments.value(c.key);
        // A parse failure shows on value() itself, while a present key of the wrong type only
        // fails on string(): {"nickname":5} passes value() and gives "expected a string" from
        // string(). The error is read from whichever call failed.
        const auto text = value ? arguments.string(c.key).error() : value.error();
        EXPECT_NE(text.find("`" + std::string(c.key) + "` for command `connect`"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.text << " -> " << text;
    }
}

TEST(Arguments, A64BitRevisionAcceptsOnlyWholeNumbersInRange) {
    const auto read = [](const char* value) {
        return Arguments::parse("acknowledge", std::string(R"({"revision":)") + value + "}")
            .u64("revision");
    };
    EXPECT_EQ(read("0").value(), 0u);
    EXPECT_EQ(read("18446744073709551615").value(), 18446744073709551615u);
    // u64 takes only JSON unsigned integers up to 2^64-1; a negative, a fraction, exponent form
    // (even 1e3, a whole number), a string, null and one past the maximum all fail.
    for (const char* bad : {"-1", "1.5", "18446744073709551616", "\"1\"", "null", "1e3"}) {
        EXPECT_FALSE(read(bad)) << bad;
    }
}

}  // namespace
}  // namespace quorvel::shell
