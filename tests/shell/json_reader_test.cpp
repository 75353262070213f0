/*
 * Checks parse_json, which reads exactly one JSON text under a nesting limit and returns the value
 * along with every repeated key, and parse_strict_json, which turns the first repeated key into an
 * error. Each duplicate is reported with the key that repeated and the top-level key it sits
 * under, so a caller can tell which argument held it.
 */
#include "shell/json_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvel::shell {
namespace {

TEST(JsonReader, ReportsEveryRepeatedKeyUnderItsTopLevelKey) {
    const auto document =
        parse_json(R"({"a":1,"b":{"c":[{"d":1,"d":2}],"c":3},"a":{"e":true},"f":[1,1]})");
    ASSERT_TRUE(document) << document.error();
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& duplicate : document->duplicates) {
        found.emplace_back(duplicate.top_key, duplicate.key);
    }
    // The order follows where each repeat appears in the text: d inside b, then b's second c, then
    // the second top-level a, which is its own top key. Equal array items such as [1,1] are not
    // duplicates.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"b", "d"}, {"b", "c"}, {"a", "a"}}));
    // The last occurrence wins, as in the library's own reader.
    EXPECT_EQ(document->value, Json::parse(R"({"a":{"e":true},"b":{"c":3},"f":[1,1]})"));
    // The strict form names only the repeated key, not the top-level key above it.
    EXPECT_EQ(parse_strict_json(R"({"x":{"y":1,"y":1}})").error(), "duplicate field `y`");
}

TEST(JsonReader, RefusesAnythingButOneJsonText) {
    for (const std::string& text : {
             // Refused in turn: a byte-order mark, a second value, trailing text, empty input, a
             // cut-off value, invalid UTF-8 inside a string, a number beyond double range, a
             // trailing comma.
             std::string("\xEF\xBB\xBF{}"),
             std::string("{} {}"),
             std::string("{}x"),
             std::string(""),
             std::string("{\"a\":"),
             std::string("\"\xFF\""),
             std::string("[1e400]"),
             std::string("{\"a\":1,}"),
         }) {
        const auto document = parse_json(text);
        EXPECT_FALSE(document) << text;
        EXPECT_FALSE(parse_strict_json(text)) << text;
    }
    // Whitespace around the one value is allowed.
    EXPECT_EQ(parse_json(" \t\r\n[1, -0, 2.5, \"\xC3\xA9\", null] \n")->value,
              Json::parse(R"([1, -0, 2.5, "é", null])"));
}

TEST(JsonReader, NestingIsBounded) {
    // `depth` arrays, or objects, each holding the next.
    const auto arrays = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    const auto objects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 1; i < depth; ++i) {
            text += "{\"a\":";
        }
        // depth - 1 wrappers around an inner {}, so objects(2) is {"a":{}}, two levels deep, like
        // arrays(2), which is [[]].
        return text + "{}" + std::string(depth - 1, '}');
    };
    for (const auto& nest : {std::function<std::string(std::size_t)>(arrays),
                             std::function<std::string(std::size_t)>(objects)}) {
        // Exactly max_json_depth levels parse and one more fails, with the limit of 64 spelled out
        // in the message.
        EXPECT_TRUE(parse_json(nest(max_json_depth))) << nest(2);
        const auto deeper = parse_json(nest(max_json_depth + 1));
        ASSERT_FALSE(deeper) << nest(2);
        EXPECT_EQ(deeper.error(), "nested deeper than 64 levels");
        // A million levels, which recursive copies and writes of the value would not survive.
        EXPECT_FALSE(parse_strict_json(nest(1'000'000))) << nest(2);
    }
}

TEST(JsonReader, MinusZeroStaysSigned) {
    const Json value = parse_strict_json("[-0, 0]").value();
    // -0 is kept as a signed number rather than folded into the unsigned 0, so its sign survives.
    EXPECT_FALSE(value[0].is_number_unsigned());
    EXPECT_TRUE(value[1].is_number_unsigned());
}

}  // namespace
}  // namespace quorvel::shell
