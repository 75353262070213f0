/*
 * Tests execute_local_command, set_ignored and drop_folded_matches against a fresh ProtocolState
 * that has never connected. Each test builds its own state, runs typed input stamped with one
 * fixed instant, then reads the returned error text or the snapshot's views and ignored list. The
 * cases cover command names in any case, the refusal of input that needs a connection, nickname
 * checks, the 32-conversation limit, and the 100-name ignore list under different case mappings.
 */
#include "protocol/local_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::protocol {
namespace {

// The wall-clock time that every line here is stamped with.
constexpr std::uint64_t at = 1'700'000'000'000;

// Expected for any input that needs a connection, which a fresh state lacks: plain text, a bare
// slash, empty input, /join, /quit and a command with a leading space.
constexpr std::string_view connect_first = "Connect before sending a message or command";
// Expected when a name passes the general target check but breaks the nickname rules, such as
// 9bob, which starts with a digit.
constexpr std::string_view bad_nick =
    "Use a nickname of 1\u201330 ASCII letters, digits or nickname symbols; start with a letter "
    "or symbol";

TEST(LocalCommands, HelpWritesTheHelpLineToStatus) {
    // Command names match in any case, and words after /help do not stop it from running.
    for (const char* input : {"/help", "/HELP", "/Help", "/help me please"}) {
        // A fresh state for each input keeps the status view at exactly one line.
        ProtocolState state = initial_state("e", FloodInstant{});
        ASSERT_TRUE(execute_local_command(state, input, at).has_value()) << input;
        const auto& lines = state.snapshot().views.at("status").lines;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].sender, "Local");
        EXPECT_EQ(lines[0].kind, "system");
        EXPECT_EQ(lines[0].text,
                  "/join #channel \u00b7 /part \u00b7 /query nick \u00b7 /msg nick text \u00b7 "
                  "/nick newname \u00b7 /me action \u00b7 /whois nick \u00b7 /topic [text] "
                  "\u00b7 /topic -clear \u00b7 /away [reason] \u00b7 /back \u00b7 /list "
                  "\u00b7 /quit \u00b7 /help");
        // The size is counted in bytes, and each U+00B7 separator takes two bytes in UTF-8, so
        // this is more than the number of visible characters.
        EXPECT_EQ(lines[0].text.size(), 190u);
    }
}

// /query, /ignore and /unignore run without a connection, but they still check their argument: a
// missing one gives the general error and a bad nickname gives bad_nick.
TEST(LocalCommands, AnswersEachInputWithItsText) {
    // An empty expected text means success.
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        {"hello", connect_first},
        {"/", connect_first},
        {"", connect_first},
        {"/join #c", connect_first},
        {"/quit", connect_first},
        {" /help", connect_first},
        {"/query", "Invalid target or nickname"},
        {"/query  bob", "Invalid target or nickname"},
        {"/query 9bob", bad_nick},
        {"/query bob", ""},
        {"/QUERY Bob", ""},
        {"/ignore", "Invalid target or nickname"},
        {"/unignore 9x", bad_nick},
    };
    for (const auto& [input, error] : cases) {
        SCOPED_TRACE(input);
        ProtocolState state = initial_state("e", FloodInstant{});
        const auto result = execute_local_command(state, input, at);
        if (error.empty()) {
            // The streamed error() is only evaluated if the expectation fails, which is when an
            // error came back.
            EXPECT_TRUE(result.has_value()) << result.error();
        } else {
            // ASSERT ends this case before error() is read on a success value.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), error);
        }
    }
}

TEST(LocalCommands, QueryOpensOneViewAndRespectsTheLimit) {
    ProtocolState state = initial_state("e", FloodInstant{});
    ASSERT_TRUE(execute_local_command(state, "/query Bob", at).has_value());
    // A second spelling reuses the folded view, so the snapshot holds only status and one query
    // view.
    ASSERT_TRUE(execute_local_command(state, "/query BOB", at).has_value());
    EXPECT_EQ(state.snapshot().views.size(), 2u);
    // The key is the folded query:bob, while the name keeps the first spelling.
    EXPECT_EQ(state.snapshot().views.at("query:bob").name, "Bob");
    // Opens #c2 through #c31, 30 channels, so with status and the query there are exactly 32
    // views.
    for (int i = 2; i < 32; ++i) {
        ASSERT_TRUE(open_view(state, "#c" + std::to_string(i), ViewKind::channel).has_value());
    }
    EXPECT_EQ(execute_local_command(state, "/query carol", at).error(),
              "Conversation limit reached (32)");
    // Reopening a view that already exists does not count against the limit.
    EXPECT_TRUE(execute_local_command(state, "/query bob", at).has_value());
}

TEST(IgnoreList, FoldsNamesAndKeepsFirstSpellings) {
    ProtocolState state = initial_state("e", FloodInstant{});
    // With no nickname in use, nobody counts as the user.
    ASSERT_TRUE(execute_local_command(state, "/ignore Me", at).has_value());
    // Clearing the list removes Me, so the later comparison sees only Eve.
    state.snapshot().ignored.clear();
    state.snapshot().nickname = "Me";
    // The self check folds case, so mE matches the nickname Me.
    EXPECT_EQ(execute_local_command(state, "/ignore mE", at).error(), "You cannot ignore yourself");
    ASSERT_TRUE(execute_local_command(state, "/ignore Eve", at).has_value());
    // A second spelling of a listed name succeeds but leaves the first spelling in the list.
    ASSERT_TRUE(execute_local_command(state, "/ignore EVE", at).has_value());
    EXPECT_EQ(state.snapshot().ignored, std::vector<std::string>{"Eve"});
    // Unignoring a name that is not listed succeeds and changes nothing.
    ASSERT_TRUE(execute_local_command(state, "/unignore nobody", at).has_value());
    ASSERT_TRUE(execute_local_command(state, "/unignore eve", at).has_value());
    EXPECT_TRUE(state.snapshot().ignored.empty());

    // Fills the list to its 100-name cap by calling set_ignored directly.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(set_ignored(state, "n" + std::to_string(i), true).has_value());
    }
    EXPECT_EQ(set_ignored(state, "n100", true).error(), "Ignore list is full (100 nicknames)");
    // A name already listed, even in another case, is still accepted when the list is full, and
    // the size stays at 100.
    EXPECT_TRUE(set_ignored(state, "N5", true).has_value());
    EXPECT_EQ(state.snapshot().ignored.size(), 100u);
}

TEST(IgnoreList, UnignoreFollowsTheCaseMapping) {
    ProtocolState state = initial_state("e", FloodInstant{});
    // Under rfc1459, [ and ] fold together with { and }, so one /unignore a{b} removes both a[b]
    // and A{B}.
    apply_case_mapping(state, "rfc1459");
    state.snapshot().ignored = {"a[b]", "keep", "A{B}"};
    ASSERT_TRUE(execute_local_command(state, "/unignore a{b}", at).has_value());
    EXPECT_EQ(state.snapshot().ignored, std::vector<std::string>{"keep"});

    std::vector<std::string> names = {"x^", "X~", "y"};
    // The mapping is passed by name here; under strict-rfc1459 ^ and ~ stay apart, so only x^ is
    // dropped and X~ stays.
    drop_folded_matches(names, "strict-rfc1459", "x^");
    EXPECT_EQ(names, (std::vector<std::string>{"X~", "y"}));
}

}  // namespace
}  // namespace quorvel::protocol
