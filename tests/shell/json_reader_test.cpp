#include "shell/json_reader.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"b", "d"}, {"b", "c"}, {"a", "a"}}));
    // The last occurrence wins, as in the library's own reader.
    EXPECT_EQ(document->value, Json::parse(R"({"a":{"e":true},"b":{"c":3},"f":[1,1]})"));
    EXPECT_EQ(parse_strict_json(R"({"x":{"y":1,"y":1}})").error(), "duplicate field `y`");
}

TEST(JsonReader, RefusesAnythingButOneJsonText) {
    for (const std::string& text : {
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
    EXPECT_EQ(parse_json(" \t\r\n[1, -0, 2.5, \"\xC3\xA9\", null] \n")->value,
              Json::parse(R"([1, -0, 2.5, "é", null])"));
}

TEST(JsonReader, MinusZeroStaysSigned) {
    const Json value = parse_strict_json("[-0, 0]").value();
    EXPECT_FALSE(value[0].is_number_unsigned());
    EXPECT_TRUE(value[1].is_number_unsigned());
}

}  // namespace
}  // namespace quorvel::shell
