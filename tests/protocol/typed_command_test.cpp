/*
 * Checks how typed input is split into a command word and an argument, and how the parsed result
 * is classified. Each case goes through parse_typed_command, whose result is passed to
 * ends_connection and runs_locally, and the table then checks the word, the argument and whether a
 * vocabulary entry was found.
 */
#include "protocol/typed_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::protocol {
namespace {

TEST(TypedCommand, ClassifiesAndSplitsTypedInput) {
    // Only the bare word ends the connection, whatever its case; with an argument, "/quit now" is
    // not treated as ending it.
    EXPECT_TRUE(ends_connection(parse_typed_command("/QUIT")));
    EXPECT_TRUE(ends_connection(parse_typed_command("/Disconnect")));
    EXPECT_FALSE(ends_connection(parse_typed_command("/quit now")));
    EXPECT_TRUE(runs_locally(parse_typed_command("/HELP")));
    EXPECT_TRUE(runs_locally(parse_typed_command("/Query bob")));
    // A trailing space decides it: "/ignore " runs locally while the bare "/ignore" does not.
    EXPECT_TRUE(runs_locally(parse_typed_command("/ignore ")));
    EXPECT_FALSE(runs_locally(parse_typed_command("/help me")));
    EXPECT_FALSE(runs_locally(parse_typed_command("/ignore")));

    struct Case {
        std::string input, word, argument;
        bool known;  // whether the vocabulary holds the word
    };
    // ASCII words are lowercased but "/Ä" keeps its letter. The argument keeps every byte after
    // the single separating space, so "/topic  two  spaces" keeps one leading space. Input without
    // a leading slash, even empty input, becomes the word "message" carrying the whole text.
    for (const Case& c : std::vector<Case>{{"/JOIN #a", "join", "#a", true},
                                           {"/topic  two  spaces", "topic", " two  spaces", true},
                                           {"/back", "back", "", true},
                                           {"/", "", "", false},
                                           {"hello /there", "message", "hello /there", true},
                                           {"", "message", "", true},
                                           {"/frob x", "frob", "x", false},
                                           {"/Ä x", "Ä", "x", false}}) {
        const auto parsed = parse_typed_command(c.input);
        EXPECT_EQ(parsed.word, c.word) << c.input;
        EXPECT_EQ(parsed.argument, c.argument) << c.input;
        // A known word's entry carries the lowercased word as its name.
        EXPECT_EQ(parsed.entry != nullptr, c.known) << c.input;
        if (parsed.entry) {
            EXPECT_EQ(parsed.entry->name, c.word) << c.input;
        }
    }
}

}  // namespace
}  // namespace quorvel::protocol
