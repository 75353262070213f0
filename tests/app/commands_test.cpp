/*
 * Table-driven tests of the app layer's checks on outside input: choosing a profile from the
 * command line, the profile's paths, the byte and character limits of execute, decoding of window
 * actions in object and array form along with their error texts, resize bounds enforced before the
 * shell is reached, and the commands granted to the main window. Each table test loops over its
 * cases and puts the offending input in the assertion message, so one run reports every mismatch
 * rather than only the first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/profile.hpp"
#include "app/window_action.hpp"

namespace quorvel::app {
namespace {

// The table shows the rules: only the first --profile counts, and the word after it is taken even
// when it looks like an option; a missing value, the =value form and other capitalisations fall
// back to default. An identifier is 1 to 32 characters, and spaces, underscores, non-ASCII bytes,
// dots and slashes are refused.
TEST(Profile, CommandLineTable) {
    struct Case {
        std::vector<std::string> after_path;
        std::string outcome;  // the profile, or the error text
    };
    const std::string invalid = "Invalid profile identifier";
    const std::vector<Case> cases{
        {{}, "default"},
        {{"--profile", "work"}, "work"},
        {{"--profile"}, "default"},
        {{"--profile=work"}, "default"},
        {{"--profile", "a", "--profile", "b"}, "a"},
        {{"--profile", "--profile"}, "--profile"},
        {{"--PROFILE", "x"}, "default"},
        {{"--automation", "--profile", "Work-2"}, "Work-2"},
        {{"--profile", ""}, invalid},
        {{"--profile", std::string(32, 'a')}, std::string(32, 'a')},
        {{"--profile", std::string(33, 'a')}, invalid},
        {{"--profile", "two words"}, invalid},
        {{"--profile", "under_score"}, invalid},
        {{"--profile", "caf\xC3\xA9"}, invalid},
        {{"--profile", "../up"}, invalid},
    };
    for (const Case& c : cases) {
        // The program path comes first, as in argv, so the options start at index 1.
        std::vector<std::string> arguments{"/usr/bin/quorvel"};
        arguments.insert(arguments.end(), c.after_path.begin(), c.after_path.end());
        const auto profile = profile_from_arguments(arguments);
        // The profile and the error text are folded into one string, so a single column covers
        // both outcomes.
        EXPECT_EQ(profile ? *profile : profile.error(), c.outcome)
            << ::testing::PrintToString(c.after_path);
    }
}

TEST(Profile, PathsUnderTheApplicationFolder) {
    const std::filesystem::path folder = "/home/u/.local/share/net.quorvel.Quorvel";
    // Preferences go under profiles/<id>/preferences.json and web view data under webview/<id>,
    // both inside the application folder.
    EXPECT_EQ(preferences_path(folder, "default"), folder / "profiles/default/preferences.json");
    EXPECT_EQ(webview_data_path(folder, "work"), folder / "webview/work");
}

TEST(Execute, ByteLimitsAndUnsafeCharacters) {
    const std::string unsafe = "Input contains unsafe characters or is too long";
    const std::string target = "Invalid conversation target";
    struct Case {
        std::string input;
        std::string target;
        std::string outcome;  // empty when it passes
    };
    // The input limit counts bytes, not characters: 2048 bytes made of 0xC3 and 0xA9 pass while
    // 2049 ASCII bytes fail. Tab, 0x01 and 0x7F are accepted; NUL, LF and CR are refused. Empty
    // input with an empty target passes. Targets are limited to 100 bytes. When both are too long,
    // the input error is the one reported, so the input is checked first.
    const std::vector<Case> cases{
        {std::string(2048, 'x'), "#a", ""},
        {std::string(2049, 'x'), "#a", unsafe},
        {std::string(1024, '\xC3') + std::string(1024, '\xA9'), "#a", ""},
        {"tab\there \x01 \x7F", "#a", ""},
        {std::string("nul\0", 4), "#a", unsafe},
        {"line\nfeed", "#a", unsafe},
        {"carriage\rreturn", "#a", unsafe},
        {"", "", ""},
        {"hi", std::string(100, 't'), ""},
        {"hi", std::string(101, 't'), target},
        {std::string(2049, 'x'), std::string(101, 't'), unsafe},
    };
    for (const Case& c : cases) {
        const auto result = check_execute(c.input, c.target);
        EXPECT_EQ(result ? "" : result.error(), c.outcome)
            << c.input.size() << " / " << c.target.size();
    }
}

TEST(WindowActionDecoding, ObjectAndArrayForms) {
    using Kind = WindowAction::Kind;
    struct Case {
        const char* json;
        std::optional<WindowAction> decoded;  // none: a bad argument
    };
    // In object form, keys a tag does not use are tolerated for close but refused for resize, as
    // the x key shows. Sizes must be non-negative integers that fit in 32 bits: 4294967295 passes
    // and 4294967296 fails. Action names are case sensitive. In array form the element count must
    // match exactly, and a bare string, an empty array or null are refused.
    const std::vector<Case> cases{
        {R"({"action":"minimize"})", WindowAction{Kind::Minimize}},
        {R"({"action":"maximize"})", WindowAction{Kind::Maximize}},
        {R"({"action":"restore"})", WindowAction{Kind::Restore}},
        {R"({"action":"close","width":1,"other":[true]})", WindowAction{Kind::Close}},
        {R"({"action":"resize","width":800,"height":600})", WindowAction{Kind::Resize, 800, 600}},
        {R"({"height":4294967295,"width":0,"action":"resize"})",
         WindowAction{Kind::Resize, 0, 4294967295u}},
        {R"(["resize",800,600])", WindowAction{Kind::Resize, 800, 600}},
        {R"(["minimize"])", WindowAction{Kind::Minimize}},
        {R"({"action":"resize","width":800,"height":600,"x":1})", std::nullopt},
        {R"({"action":"resize","width":800})", std::nullopt},
        {R"({"action":"resize","width":800,"height":4294967296})", std::nullopt},
        {R"({"action":"resize","width":-1,"height":600})", std::nullopt},
        {R"({"action":"resize","width":800.5,"height":600})", std::nullopt},
        {R"({"action":"resize","width":"800","height":600})", std::nullopt},
        {R"({"action":"Close"})", std::nullopt},
        {R"({"action":1})", std::nullopt},
        {R"({"width":800})", std::nullopt},
        {R"(["minimize",1])", std::nullopt},
        {R"(["resize",800])", std::nullopt},
        {R"(["resize",800,600,1])", std::nullopt},
        {R"([])", std::nullopt},
        {R"("minimize")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case& c : cases) {
        // parse would throw on malformed JSON; every case here is valid JSON, so each failure
        // comes from the decoder.
        const auto decoded = decode_window_action(nlohmann::json::parse(c.json));
        if (c.decoded) {
            ASSERT_TRUE(decoded) << c.json << ": " << decoded.error();
            EXPECT_EQ(*decoded, *c.decoded) << c.json;
        } else {
            EXPECT_FALSE(decoded) << c.json;
        }
    }
}

TEST(WindowActionDecoding, MessagesNameTheExpectedShape) {
    const auto tag = decode_window_action(nlohmann::json::parse(R"({"width":1})"));
    // The error texts name the shape that was expected: the tagged enum when the tag is missing,
    // and the Resize variant when its fields are missing.
    EXPECT_NE(tag.error().find("internally tagged enum WindowAction"), std::string::npos);
    const auto resize = decode_window_action(nlohmann::json::parse(R"({"action":"resize"})"));
    EXPECT_NE(resize.error().find("struct variant WindowAction::Resize"), std::string::npos);
}

TEST(WindowActionBounds, CheckedBeforeTheWindowIsTouched) {
    // A window that is gone: an in-bounds request reaches the shell and fails there.
    const shell::Window gone(nullptr);
    const std::string unsupported = "Unsupported window dimensions";
    const std::string failed = "Native window action failed";
    using Kind = WindowAction::Kind;
    struct Case {
        std::uint32_t width, height;
        std::string outcome;
    };
    // The accepted bounds are 640 to 3840 wide and 480 to 2160 high, both inclusive. In-bounds
    // sizes reach the shell and fail there on the gone window; out-of-bounds sizes are refused
    // before the window is touched.
    for (const Case& c : {Case{640, 480, failed}, Case{3840, 2160, failed},
                          Case{639, 480, unsupported}, Case{800, 2161, unsupported},
                          Case{3841, 600, unsupported}, Case{800, 479, unsupported}}) {
        const auto result = window_action(gone, {Kind::Resize, c.width, c.height});
        EXPECT_EQ(result ? "" : result.error(), c.outcome) << c.width << "x" << c.height;
    }
    // Minimize has no bounds to check, so it goes straight to the shell and fails there.
    EXPECT_EQ(window_action(gone, {Kind::Minimize}).error(), failed);
}

TEST(Grant, TheElevenCommandsTheVersionQueryAndTheFourUpdateOperationsForMain) {
    const shell::Asset page{"/index.html", {}, 0};
    // A context built from a single page asset is enough to produce the grant table.
    const auto context = app::build_app_context(std::span(&page, 1));
    ASSERT_TRUE(context) << context.error();
    std::vector<std::string> granted;
    for (const shell::GrantEntry& entry : context->grant) {
        EXPECT_EQ(entry.window, "main") << entry.command;
        granted.push_back(entry.command);
    }
    // Sorting makes the comparison ignore grant order; a duplicated grant would still show up as
    // an extra entry.
    std::ranges::sort(granted);
    EXPECT_EQ(granted, (std::vector<std::string>{
                           "acknowledge", "app:version", "clear_view", "close_view", "connect",
                           "disconnect", "execute", "get_preferences", "open_feedback_mail",
                           "save_preferences", "subscribe", "updater:check", "updater:download",
                           "updater:download_and_install", "updater:install", "window_action"}));
}

}  // namespace
}  // namespace quorvel::app
