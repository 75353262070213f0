/*
 * Checks origin_of, which reduces a URL to its lower-cased scheme, host and port, and admit, which
 * lets a command through only when the grant lists that exact command for that window and the
 * caller's origin is one of the app's own.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "shell/grant.hpp"

namespace quorvel::shell {
namespace {

TEST(Origin, SchemeHostAndPortOnly) {
    EXPECT_EQ(origin_of("quorvel://localhost/index.html"), "quorvel://localhost");
    EXPECT_EQ(origin_of("HTTP://127.0.0.1:1420/?x#y"), "http://127.0.0.1:1420");
    // Credentials, path, query and fragment are dropped; a URL with no host part gives an empty
    // origin, which matches no own origin.
    EXPECT_EQ(origin_of("https://user:pw@example.com/a"), "https://example.com");
    EXPECT_EQ(origin_of("about:blank"), "");
    EXPECT_EQ(origin_of("data:text/html,<p>quorvel://localhost/</p>"), "");
    EXPECT_EQ(origin_of(""), "");
}

TEST(Admit, OnlyGrantedCommandsFromTheOwnOriginAndWindow) {
    const std::vector<GrantEntry> grant{{"connect", "main"}, {"app:version", "main"}};
    const std::array<std::string, 1> own{"quorvel://localhost"};
    const std::string origin = "quorvel://localhost";

    EXPECT_TRUE(admit(grant, own, "connect", "main", origin));
    EXPECT_TRUE(admit(grant, own, "app:version", "main", origin));

    struct Refused {
        std::string command, window, origin;
    };
    for (const Refused& call : {
             // Refused because the grant lacks the command; "Connect" below shows names compare
             // case-sensitively.
             Refused{"window:close", "main", origin},
             Refused{"Connect", "main", origin},
             Refused{"connect", "other", origin},
             Refused{"connect", "main", "http://127.0.0.1:1420"},
             Refused{"connect", "main", "quorvel://evil"},
             Refused{"connect", "main", ""},
         }) {
        const auto result = admit(grant, own, call.command, call.window, call.origin);
        ASSERT_FALSE(result) << call.command << " " << call.window << " " << call.origin;
        // Whichever check refuses, the error text contains "Command " followed by the command's
        // name.
        EXPECT_NE(result.error().find("Command " + call.command + " "), std::string::npos)
            << result.error();
    }
}

}  // namespace
}  // namespace quorvel::shell
