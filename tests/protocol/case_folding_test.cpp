/*
 * Checks casefold_string against a table of mapping name, input and expected output, and checks
 * that casefold_into appends the folded text to whatever the output string already holds.
 */
#include "protocol/case_folding.hpp"

#include <gtest/gtest.h>

namespace quorvel::protocol {
namespace {

TEST(Casefold, FoldsEachCharacterByTheMapping) {
    struct Case {
        const char* mapping;
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        {"rfc1459", "AZ[\\]^", "az{|}~"},
        {"strict-rfc1459", "AZ[\\]^", "az{|}^"},
        {"ascii", "AZ[\\]^", "az[\\]^"},
        // Any other mapping folds like strict-rfc1459.
        {"RFC1459", "[^", "{^"},
        {"", "[^", "{^"},
        {"rfc1459", "{|}~az09-_`", "{|}~az09-_`"},
        {"rfc1459", "\u00c9\u00c0\u0391", "\u00c9\u00c0\u0391"},
        {"ascii", "\u00c9", "\u00c9"},
        {"strict-rfc1459", "\u00c9", "\u00c9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mapping) + " " + c.text);
        EXPECT_EQ(casefold_string(c.text, c.mapping), c.folded);
    }
}

TEST(Casefold, IntoAppendsToTheOutput) {
    std::string key = "query:";
    // Only the appended part is folded: the "query:" already in key is left alone, and under
    // rfc1459 "[1]" becomes "{1}".
    casefold_into(key, "Bob[1]", "rfc1459");
    EXPECT_EQ(key, "query:bob{1}");
}

}  // namespace
}  // namespace quorvel::protocol
