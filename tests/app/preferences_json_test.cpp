/*
 * Tests the JSON reading and writing of preferences. read_preferences_json must accept both the
 * object form and the positional array form, fill in absent optional keys, and refuse malformed
 * records with errors that name the key. The writers must produce an exact indented file form and
 * a compact form, and both must read back to the same value. Helpers build one known-good object
 * text, splice a single edit into it, and give the Preferences value that text decodes to, so each
 * case differs from a valid record by one change.
 */
#include "app/preferences_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorvel::app {
namespace {

// All twelve keys, with `extra` added at the end of the object.
std::string preferences_text(std::string_view extra = "") {
    // serialize_preferences(sample()) must equal this text byte for byte, so the key order and the
    // lack of spaces match the compact writer. `extra` lands after the layouts array and before
    // the closing brace, so it must begin with a comma; duplicate and unknown keys are injected
    // this way.
    return std::string(R"({"version":1,"last_nickname":"Ann","theme":"midnight","font_size":16,)"
                       R"("timestamps":false,"colored_nicks":true,"member_width":200,)"
                       R"("navigator_open":false,"navigator_width":300,"show_members":true,)"
                       R"("arrangement":"floating","layouts":[{"key":"#lobby","x":-10,"y":20,)"
                       R"("width":640,"height":480,"mode":"normal"}])") +
           std::string(extra) + "}";
}

// Only the first occurrence is replaced. The EXPECT_NE reports an anchor that is no longer in the
// text, so a case cannot silently test the unedited record.
std::string replace(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// The value that preferences_text() decodes to. Fields not set here (version, colored_nicks,
// show_members) keep the defaults of a plain Preferences, and those must match the 1, true and
// true written in the text.
Preferences sample() {
    Preferences p;
    p.last_nickname = "Ann";
    p.theme = "midnight";
    p.font_size = 16;
    p.timestamps = false;
    p.member_width = 200;
    p.navigator_open = false;
    p.navigator_width = 300;
    p.arrangement = "floating";
    p.layouts = {Layout{"#lobby", -10, 20, 640, 480, "normal"}};
    return p;
}

TEST(PreferencesJson, DecodesTheObjectForm) {
    EXPECT_EQ(read_preferences_json(preferences_text()), sample());
    // Only JSON white space may surround the value.
    EXPECT_EQ(read_preferences_json(" \n\t" + preferences_text() + "\r\n "), sample());
}

TEST(PreferencesJson, OptionalKeysTakeTheirAbsentValues) {
    std::string text = preferences_text();
    // last_nickname and both navigator keys are dropped together, so one decode shows all three
    // absent values: nullopt, true and 280.
    text = replace(text, R"("last_nickname":"Ann",)", "");
    text = replace(text, R"("navigator_open":false,"navigator_width":300,)", "");
    const auto decoded = read_preferences_json(text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->last_nickname, std::nullopt);
    EXPECT_TRUE(decoded->navigator_open);
    EXPECT_EQ(decoded->navigator_width, 280u);
    // An explicit null is accepted for last_nickname. The same null is refused for theme and
    // navigator_open in RefusesMalformedRecords.
    EXPECT_EQ(read_preferences_json(replace(preferences_text(), R"("Ann")", "null"))->last_nickname,
              std::nullopt);
}

TEST(PreferencesJson, DecodesTheArrayFormAtEveryLevel) {
    // Twelve elements in the object form's key order: version, last_nickname, theme, font_size,
    // timestamps, colored_nicks, member_width, navigator_open, navigator_width, show_members,
    // arrangement, layouts. Each layout is a six-element array of key, x, y, width, height and
    // mode.
    const std::string text = R"([1,"Ann","midnight",16,false,true,200,false,300,true,"floating",)"
                             R"([["#lobby",-10,20,640,480,"normal"]]])";
    EXPECT_EQ(read_preferences_json(text), sample());
    // An array form may also hold layouts in object form.
    const std::string mixed =
        R"([1,"Ann","midnight",16,false,true,200,false,300,true,"floating",)"
        R"([{"key":"#lobby","x":-10,"y":20,"width":640,"height":480,"mode":"normal"}]])";
    EXPECT_EQ(read_preferences_json(mixed), sample());
}

TEST(PreferencesJson, IntegersTakeTheirFullWidthBeforeRangeChecks) {
    // -2147483648 is the lowest 32-bit signed value and 4294967295 the highest 32-bit unsigned
    // one. Both decode as they are, so decoding checks only the width of the type, not the allowed
    // range.
    auto decoded = read_preferences_json(
        replace(replace(preferences_text(), R"("x":-10)", R"("x":-2147483648)"),
                R"("font_size":16)", R"("font_size":4294967295)"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->layouts[0].x, -2147483648);
    EXPECT_EQ(decoded->font_size, 4294967295u);
    // Only validation refuses them, because font_size 4294967295 is far above the upper bound of
    // 22.
    EXPECT_FALSE(validate_preferences(*decoded));
    // A signed field takes "-0" as 0.
    EXPECT_EQ(
        read_preferences_json(replace(preferences_text(), R"("x":-10)", R"("x":-0)"))->layouts[0].x,
        0);
}

TEST(PreferencesJson, RefusesMalformedRecords) {
    const std::string full = preferences_text();
    const std::string layout = R"({"key":"#lobby","x":-10,"y":20,"width":640,"height":480,)"
                               R"("mode":"normal"})";
    // Each case breaks one rule in an otherwise valid record. The name is printed on failure so
    // the broken rule is identified. Note that "-0" is refused for an unsigned field, while the
    // previous test shows it is taken as 0 for a signed one.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"unknown key", preferences_text(R"(,"extra":1)")},
        {"repeated key", preferences_text(R"(,"theme":"classic")")},
        {"repeated optional key", preferences_text(R"(,"navigator_width":300)")},
        {"repeated layout key", replace(full, R"("mode":"normal")", R"("mode":"normal","x":1)")},
        {"unknown layout key", replace(full, R"("mode":"normal")", R"("mode":"normal","z":1)")},
        {"missing required key", replace(full, R"("show_members":true,)", "")},
        {"missing layout key", replace(full, R"(,"mode":"normal")", "")},
        {"fraction", replace(full, R"("font_size":16)", R"("font_size":14.0)")},
        {"exponent", replace(full, R"("font_size":16)", R"("font_size":1e1)")},
        {"negative unsigned", replace(full, R"("font_size":16)", R"("font_size":-1)")},
        {"minus zero unsigned", replace(full, R"("font_size":16)", R"("font_size":-0)")},
        {"byte-order mark", "\xEF\xBB\xBF" + full},
        {"unsigned too wide", replace(full, R"("font_size":16)", R"("font_size":4294967296)")},
        {"signed too wide", replace(full, R"("x":-10)", R"("x":2147483648)")},
        {"signed too low", replace(full, R"("x":-10)", R"("x":-2147483649)")},
        {"beyond 64 bits", replace(full, R"("font_size":16)", R"("font_size":1e400)")},
        {"string for bool", replace(full, R"("timestamps":false)", R"("timestamps":"false")")},
        {"number for bool", replace(full, R"("timestamps":false)", R"("timestamps":0)")},
        {"null for string", replace(full, R"("theme":"midnight")", R"("theme":null)")},
        {"null for bool", replace(full, R"("navigator_open":false)", R"("navigator_open":null)")},
        {"number for nickname", replace(full, R"("Ann")", "7")},
        {"object for layouts", replace(full, "[" + layout + "]", layout)},
        {"short array", R"([1,"Ann","midnight",16,false,true,200,false,300,true,"floating"])"},
        {"long array", R"([1,null,"classic",14,true,true,182,true,280,true,"maximized",[],1])"},
        {"short layout array",
         R"([1,null,"classic",14,true,true,182,true,280,true,"maximized",[["",0,0,280,180]]])"},
        {"trailing text", full + "x"},
        {"second value", full + "{}"},
        {"not a record", "42"},
        {"not JSON", "{"},
        {"empty", ""},
    };
    // Every case must fail to decode. The error text is checked only in ErrorsNameTheKey.
    for (const auto& c : cases) {
        EXPECT_FALSE(read_preferences_json(c.text)) << c.name;
    }
}

TEST(PreferencesJson, ErrorsNameTheKey) {
    // These texts are compared exactly, with the field name in backquotes, so any change to their
    // wording must also be made here.
    EXPECT_EQ(read_preferences_json(preferences_text(R"(,"theme":"classic")")).error(),
              "duplicate field `theme`");
    EXPECT_EQ(read_preferences_json(preferences_text(R"(,"extra":1)")).error(),
              "unknown field `extra` in struct Preferences");
    EXPECT_EQ(
        read_preferences_json(replace(preferences_text(), R"("show_members":true,)", "")).error(),
        "missing field `show_members`");
}

TEST(PreferencesJson, ArgumentFollowsTheSameRules) {
    // preferences_argument takes an already parsed Json value, and parse_strict_json gives it one
    // from the same text that read_preferences_json decodes.
    const auto value = shell::parse_strict_json(preferences_text());
    ASSERT_TRUE(value);
    EXPECT_EQ(preferences_argument(*value), sample());
    // The input is parsed with plain Json::parse, so the refusal of a string where x needs a
    // number must come from preferences_argument itself.
    EXPECT_FALSE(preferences_argument(
        Json::parse(replace(preferences_text(), R"("x":-10)", R"("x":"-10")"))));
    // A duplicate in a nested object is caught while parsing.
    EXPECT_FALSE(shell::parse_strict_json(R"({"a":{"b":1,"b":2}})"));
    // Keys must be unique only within one object; the same key in two sibling objects is allowed.
    EXPECT_TRUE(shell::parse_strict_json(R"({"a":{"b":1},"c":{"b":2}})"));
}

TEST(PreferencesJson, WritesTheDefaultsFileExactly) {
    // Two spaces per level, ": " after each key, no newline after the final brace, and the empty
    // layouts list written inline as [].
    EXPECT_EQ(serialize_preferences_file(default_preferences()),
              "{\n"
              "  \"version\": 1,\n"
              "  \"last_nickname\": null,\n"
              "  \"theme\": \"classic\",\n"
              "  \"font_size\": 14,\n"
              "  \"timestamps\": true,\n"
              "  \"colored_nicks\": true,\n"
              "  \"member_width\": 182,\n"
              "  \"navigator_open\": true,\n"
              "  \"navigator_width\": 280,\n"
              "  \"show_members\": true,\n"
              "  \"arrangement\": \"maximized\",\n"
              "  \"layouts\": []\n"
              "}");
}

TEST(PreferencesJson, WritesLayoutsIndentedAndCompact) {
    Preferences p = sample();
    p.layouts.push_back(Layout{"query:b\"o\\b\x01", 0, 8192, 4096, 2160, "maximized"});
    p.layouts.back().key += "\u00e9/\x7f";
    // .value() throws if the writer refuses, so this value must be encodable.
    const std::string file = serialize_preferences_file(p).value();
    EXPECT_TRUE(
        file.ends_with("  \"arrangement\": \"floating\",\n"
                       "  \"layouts\": [\n"
                       "    {\n"
                       "      \"key\": \"#lobby\",\n"
                       "      \"x\": -10,\n"
                       "      \"y\": 20,\n"
                       "      \"width\": 640,\n"
                       "      \"height\": 480,\n"
                       "      \"mode\": \"normal\"\n"
                       "    },\n"
                       "    {\n"
                       "      \"key\": \"query:b\\\"o\\\\b\\u0001\u00e9/\x7f\",\n"
                       "      \"x\": 0,\n"
                       "      \"y\": 8192,\n"
                       "      \"width\": 4096,\n"
                       "      \"height\": 2160,\n"
                       "      \"mode\": \"maximized\"\n"
                       "    }\n"
                       "  ]\n"
                       "}"))
        << file;
    // The file form reads back to exactly the same value, escaped key included.
    EXPECT_EQ(read_preferences_json(file), p);

    // The compact form has no white space and equals the helper's text byte for byte.
    EXPECT_EQ(serialize_preferences(sample()), preferences_text());
    // The compact form of the value with the escaped key also reads back unchanged.
    EXPECT_EQ(read_preferences_json(serialize_preferences(p).value()), p);
}

TEST(PreferencesJson, RefusesToEncodeInvalidUtf8) {
    // A lone byte, a cut sequence, an overlong form and a surrogate.
    for (const std::string bad : {"\xff", "#lobby\xe2\x82", "\xc0\x80", "\xed\xa0\x80"}) {
        Preferences p;
        // Only the key carries bad bytes. The other fields are in range (280 by 180 is the
        // smallest size ValidatePreferences accepts), so UTF-8 is the only thing that fails.
        p.layouts = {Layout{bad, 0, 0, 280, 180, "normal"}};
        // Both writers refuse, and the exact text is checked for the file form.
        EXPECT_EQ(serialize_preferences_file(p), std::unexpected("text is not valid UTF-8"))
            << ::testing::PrintToString(bad);
        EXPECT_FALSE(serialize_preferences(p));
    }
}

}  // namespace
}  // namespace quorvel::app
