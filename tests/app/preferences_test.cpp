/*
 * Tests validate_preferences. The defaults and every inclusive bound pass, and each out-of-range
 * field fails with one of two group texts: appearance for top-level fields and the layout count,
 * layout for any field inside a layout. A bad nickname answers a third, distinct text. When
 * several groups fail, the order of the checks decides the text: appearance comes before layouts,
 * and the nickname also comes before layouts.
 */
#include "app/preferences.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvel::app {
namespace {

// The exact texts the two groups answer; the cases below compare against them.
constexpr std::string_view appearance = "Invalid appearance preferences";
constexpr std::string_view layout = "Invalid saved window layout";

Layout valid_layout() {
    return Layout{"#lobby", 0, 0, 640, 480, "normal"};
}

TEST(ValidatePreferences, AcceptsTheDefaultsAndEveryBound) {
    EXPECT_TRUE(validate_preferences(default_preferences()));
    Preferences low;
    low.font_size = 12;
    low.member_width = 120;
    low.navigator_width = 180;
    low.theme = "midnight";
    low.arrangement = "floating";
    low.last_nickname = "Ann";
    // A list at max_layouts passes, while 65 layouts fail in the next test. Lowest x, y, width and
    // height, with an empty key, which is allowed.
    low.layouts.assign(max_layouts, Layout{"", -4096, -4096, 280, 180, "minimized"});
    EXPECT_TRUE(validate_preferences(low));
    Preferences high;
    high.font_size = 22;
    high.member_width = 360;
    high.navigator_width = 360;
    // A key at its 160-byte limit, with position and size at their upper bounds.
    high.layouts = {Layout{std::string(160, 'k'), 8192, 8192, 4096, 2160, "maximized"}};
    EXPECT_TRUE(validate_preferences(high));
}

TEST(ValidatePreferences, EachFailureAnswersItsGroupsText) {
    const struct {
        const char* name;
        std::function<void(Preferences&)> change;
        std::string_view error;
    } cases[] = {
        {"version 2", [](Preferences& p) { p.version = 2; }, appearance},
        {"theme case", [](Preferences& p) { p.theme = "Classic"; }, appearance},
        {"font 11", [](Preferences& p) { p.font_size = 11; }, appearance},
        {"font 23", [](Preferences& p) { p.font_size = 23; }, appearance},
        {"member width 361", [](Preferences& p) { p.member_width = 361; }, appearance},
        {"navigator width 179", [](Preferences& p) { p.navigator_width = 179; }, appearance},
        {"arrangement", [](Preferences& p) { p.arrangement = "tiled"; }, appearance},
        {"65 layouts", [](Preferences& p) { p.layouts.assign(65, valid_layout()); }, appearance},
        {"key 161 bytes", [](Preferences& p) { p.layouts[0].key = std::string(161, 'k'); }, layout},
        {"key control", [](Preferences& p) { p.layouts[0].key = "a\tb"; }, layout},
        {"key C1 control", [](Preferences& p) { p.layouts[0].key = "a\u0085"; }, layout},
        {"x low", [](Preferences& p) { p.layouts[0].x = -4097; }, layout},
        {"y high", [](Preferences& p) { p.layouts[0].y = 8193; }, layout},
        {"width low", [](Preferences& p) { p.layouts[0].width = 279; }, layout},
        {"height high", [](Preferences& p) { p.layouts[0].height = 2161; }, layout},
        {"mode", [](Preferences& p) { p.layouts[0].mode = "Normal"; }, layout},
        // The groups are checked in order: appearance before layouts.
        {"both",
         [](Preferences& p) {
             // font_size 30 breaks appearance and the empty mode breaks the layout, yet only the
             // appearance text must come back.
             p.font_size = 30;
             p.layouts[0].mode = "";
         },
         appearance},
    };
    for (const auto& c : cases) {
        Preferences p;
        // One valid layout is added so that the layout cases have an element [0] to change.
        // Without it, those cases would index an empty list.
        p.layouts = {valid_layout()};
        c.change(p);
        const auto result = validate_preferences(p);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

TEST(ValidatePreferences, RemembersOnlyAValidNickname) {
    Preferences p;
    p.last_nickname = "9lives";
    const auto result = validate_preferences(p);
    ASSERT_FALSE(result);
    // The nickname has its own error text, distinct from both group texts.
    EXPECT_NE(result.error(), appearance);
    EXPECT_NE(result.error(), layout);
    // The nickname is checked before the layouts.
    p.layouts = {Layout{"", 0, 0, 0, 0, ""}};
    EXPECT_EQ(validate_preferences(p).error(), result.error());
}

}  // namespace
}  // namespace quorvel::app
