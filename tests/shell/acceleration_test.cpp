/*
 * Checks choose_acceleration, which turns a GraphicsFacts record into an Acceleration choice or an
 * error text, and remote_x11_display, which decides whether an X display name points at another
 * host. Each case starts from one desktop baseline and changes only one or two fields, so a
 * failing case names the fact that moved the choice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/acceleration.hpp"

namespace quorvel::shell {
namespace {

// A local X server with a GPU: the one case left to the web view's own policy.
GraphicsFacts gpu_desktop() {
    // The first field is the override, left unset here so only the facts decide; the remaining
    // booleans are positional in the struct's declared order, so reordering GraphicsFacts changes
    // this baseline.
    return GraphicsFacts{std::nullopt, false, true, true, false, true};
}

TEST(Acceleration, NeverWhereTheGlPathIsSoftware) {
    struct Case {
        std::string what;
        GraphicsFacts facts;
        Acceleration expected;
    };
    // Copies the baseline and applies one change to it, so each case states only how it differs
    // from a working GPU desktop.
    const auto with = [](auto change) {
        GraphicsFacts facts = gpu_desktop();
        change(facts);
        return facts;
    };
    const std::vector<Case> cases{
        {"local X server with DRI3 and a GPU", gpu_desktop(), Acceleration::Default},
        {"Wayland with a GPU", with([](auto& f) { f.x11 = f.x11_dri3 = false; }),
         Acceleration::Default},
        {"no render node", with([](auto& f) { f.render_node = false; }), Acceleration::Disabled},
        {"software GL asked for", with([](auto& f) { f.software_requested = true; }),
         Acceleration::Disabled},
        {"X server without DRI3 (Xvfb, Xvnc)", with([](auto& f) { f.x11_dri3 = false; }),
         Acceleration::Disabled},
        {"remote X display", with([](auto& f) { f.x11_remote = true; }), Acceleration::Disabled},
        {"auto is the default", with([](auto& f) { f.override_value = "auto"; }),
         Acceleration::Default},
        {"empty is the default", with([](auto& f) { f.override_value = ""; }),
         Acceleration::Default},
        {"never overrides a GPU", with([](auto& f) { f.override_value = "never"; }),
         Acceleration::Disabled},
        {"always overrides software", with([](auto& f) {
             // Only this case gives Enabled: with no render node the facts alone would give
             // Disabled, and "always" wins over them.
             f.override_value = "always";
             f.render_node = false;
         }),
         Acceleration::Enabled},
    };
    for (const auto& c : cases) {
        // ASSERT_TRUE stops this case before *chosen is read when the result holds an error.
        const auto chosen = choose_acceleration(c.facts);
        ASSERT_TRUE(chosen) << c.what;
        EXPECT_EQ(*chosen, c.expected) << c.what;
    }
}

TEST(Acceleration, AnUnknownOverrideIsAnError) {
    // Matching is exact and case-sensitive: "Always" is refused just like "on" and "1", with the
    // same message.
    for (const std::string value : {"on", "Always", "1"}) {
        GraphicsFacts facts = gpu_desktop();
        facts.override_value = value;
        const auto chosen = choose_acceleration(facts);
        ASSERT_FALSE(chosen) << value;
        EXPECT_EQ(chosen.error(), "QUORVEL_ACCELERATION must be always, never or auto");
    }
}

TEST(Acceleration, RemoteDisplayNames) {
    // A host part before the colon makes a display remote, localhost included; a bare display
    // number, the unix: prefix, a socket path and the empty name all count as local.
    for (const std::string local : {":0", ":1.0", "unix:0", "/tmp/launch-x/org.x:0", ""}) {
        EXPECT_FALSE(remote_x11_display(local)) << local;
    }
    for (const std::string remote : {"localhost:10.0", "host.example:0", "[::1]:0", "10.0.0.2:1"}) {
        EXPECT_TRUE(remote_x11_display(remote)) << remote;
    }
}

}  // namespace
}  // namespace quorvel::shell
