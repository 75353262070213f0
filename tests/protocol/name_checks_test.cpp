/*
 * Table tests for validate_target, validate_channel, validate_nickname and the take_chars_in_set
 * helpers. expect_cases runs one check over pairs of text and expected error, so each table lists
 * accepted and refused names side by side with the exact message that each refusal must carry.
 */
#include "protocol/name_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::protocol {
namespace {

// The channel and nickname checks also return this for faults the target check catches, such as
// empty text, excess length or a space, rather than their own messages.
constexpr std::string_view invalid = "Invalid target or nickname";
constexpr std::string_view not_channel = "Use a channel name such as #fishing";
constexpr std::string_view bad_nick =
    "Use a nickname of 1\u201330 ASCII letters, digits or nickname symbols; start with a letter "
    "or symbol";

// An empty expected text means success.
using Case = std::pair<std::string, std::string_view>;

// Works with any callable whose result has has_value and error; the ASSERT below keeps error()
// from being read on a success value.
template <typename Check>
void expect_cases(Check check, const std::vector<Case>& cases) {
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        const auto result = check(text);
        if (error.empty()) {
            EXPECT_TRUE(result.has_value()) << result.error();
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), error);
        }
    }
}

// A target may be 100 a's but not 101. It may not contain a comma, a colon, a space, a tab, DEL,
// C1 control characters or Unicode space characters, while other non-ASCII letters are accepted.
TEST(ValidateTarget, Cases) {
    expect_cases(validate_target,
                 {
                     {"bob", ""},
                     {std::string(100, 'a'), ""},
                     {"\u00e9t\u00e9\u65e5\u672c", ""},
                     {"#chan\x01", invalid},
                     {"\xff\xfe", ""},  // undecodable bytes count as U+FFFD, a plain character
                     {"", invalid},
                     {std::string(101, 'a'), invalid},
                     {"a,b", invalid},
                     {"a:b", invalid},
                     {"a b", invalid},
                     {"a\tb", invalid},
                     {"a\x7f", invalid},
                     {"a\u0085", invalid},
                     {"a\u009f", invalid},
                     {"a\u00a0b", invalid},
                     {"a\u1680", invalid},
                     {"a\u200a", invalid},
                     {"a\u2029", invalid},
                     {"a\u3000b", invalid},
                 });
}

// A channel must start with # and have at least one more character, which may be another #; &
// names are refused.
TEST(ValidateChannel, Cases) {
    expect_cases(validate_channel, {
                                       {"#fishing", ""},
                                       {"##", ""},
                                       {"#", not_channel},
                                       {"fishing", not_channel},
                                       {"&local", not_channel},
                                       {"#a b", invalid},
                                       {"", invalid},
                                   });
}

// A nickname may start with a letter or symbol and may then use digits and hyphens, up to 30
// characters. A 101-character name gets the general error rather than bad_nick, because the target
// check fails first.
TEST(ValidateNickname, Cases) {
    expect_cases(validate_nickname, {
                                        {"[bob]", ""},
                                        {"a-1", ""},
                                        {"`_^{|}\\", ""},
                                        {std::string(30, 'n'), ""},
                                        {"1bob", bad_nick},
                                        {"-bob", bad_nick},
                                        {"bo.b", bad_nick},
                                        {"b\u00f6b", bad_nick},
                                        {std::string(31, 'n'), bad_nick},
                                        {"", invalid},
                                        {std::string(101, 'n'), invalid},
                                        {"bo b", invalid},
                                    });
}

TEST(TakeCharsInSet, TakesTheLeadingRunByWholeCharacters) {
    // Only the leading run is taken, so symbols that come after the name are never taken, and the
    // order of the set does not matter.
    EXPECT_EQ(take_chars_in_set("@+bob", "~&@%+"), "@+");
    EXPECT_EQ(take_chars_in_set("bob@", "~&@%+"), "");
    EXPECT_EQ(take_chars_in_set("@@", "@"), "@@");
    EXPECT_EQ(take_chars_in_set("\u2605@x", "@\u2605"), "\u2605@");
    // A lone continuation byte is not part of a character of the set.
    EXPECT_EQ(take_chars_in_set("\x85x", "\u2605"), "");
    // The vector form returns the same leading run as code points rather than bytes.
    EXPECT_EQ(take_char_vec_in_set("%\u2605+x", "+%\u2605"),
              (std::vector<char32_t>{U'%', U'\u2605', U'+'}));
}

}  // namespace
}  // namespace quorvel::protocol
