/*
 * Tests for `load_server_endpoint` and `endpoint_text`. The local `load` helper gives the loader a
 * lookup backed by a map instead of the process environment, so each case controls exactly which
 * variables exist. The cases cover the defaults, which port and host forms are accepted or
 * refused, which check reports first when several fail, reading from the real environment, and the
 * text form of an endpoint.
 */
#include "session/endpoint.hpp"

#include <gtest/gtest.h>

#include <map>

#include "quorvel/settings.hpp"

namespace quorvel::session {
namespace {

// A missing key yields `nullopt`, which is not the same as a key present with an empty value; the
// development CA case depends on that difference.
std::expected<ServerEndpoint, std::string> load(std::map<std::string, std::string> env) {
    return load_server_endpoint([&env](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

TEST(LoadServerEndpoint, DefaultsToTheBuiltInHostAndTlsPort) {
    auto endpoint = load({});
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->host, quorvel::settings::default_host);
    // With no variables at all, the port falls back to 6697.
    EXPECT_EQ(endpoint->port, 6697);
}

TEST(LoadServerEndpoint, PortForms) {
    struct Case {
        std::string text;
        // Zero works as the "must be refused" marker because the text "0" is itself refused.
        int port;  // 0: refused
    };
    // Accepted forms: one leading plus, leading zeros ("0006697" gives 6697), and 1 through 65535.
    // Refused forms: overflow, minus, a bare or doubled plus, empty text, surrounding spaces and
    // non-digits.
    for (const Case& c : std::vector<Case>{{"+6697", 6697},
                                           {"0006697", 6697},
                                           {"65535", 65535},
                                           {"1", 1},
                                           {"0", 0},
                                           {"65536", 0},
                                           {"99999999999999999999", 0},
                                           {"-1", 0},
                                           {"-", 0},
                                           {"+", 0},
                                           {"", 0},
                                           {" 6697", 0},
                                           {"6697 ", 0},
                                           {"++1", 0},
                                           {"66a7", 0}}) {
        // Only the port variable is set, so the host is the default and any error must come from
        // the port.
        auto endpoint = load({{"QUORVEL_PORT", c.text}});
        if (c.port == 0) {
            ASSERT_FALSE(endpoint.has_value()) << c.text;
            EXPECT_EQ(endpoint.error(), "Invalid configured port") << c.text;
        } else {
            ASSERT_TRUE(endpoint.has_value()) << c.text;
            EXPECT_EQ(endpoint->port, c.port) << c.text;
        }
    }
}

TEST(LoadServerEndpoint, HostForms) {
    // Accepted hosts are up to 253 characters of letters, digits, hyphens and dots in any case,
    // plus bare IPv4 and IPv6 text.
    for (const std::string& ok :
         {std::string(253, 'a'), std::string("irc.example.net"), std::string("::1"),
          std::string("fe80::1"), std::string("127.0.0.1"), std::string("a-b.C9")}) {
        auto endpoint = load({{"QUORVEL_HOST", ok}});
        ASSERT_TRUE(endpoint.has_value()) << ok;
        EXPECT_EQ(endpoint->host, ok);
    }
    // Refused hosts: 254 characters, empty, underscore, space, non-ASCII bytes, and IPv6 in
    // brackets.
    for (const std::string& bad :
         {std::string(254, 'a'), std::string(""), std::string("a_b"), std::string("a b"),
          std::string("caf\xc3\xa9"), std::string("[::1]")}) {
        auto endpoint = load({{"QUORVEL_HOST", bad}});
        ASSERT_FALSE(endpoint.has_value()) << bad;
        EXPECT_EQ(endpoint.error(), "Invalid configured server host");
    }
}

TEST(LoadServerEndpoint, DevelopmentCaIsAlwaysRefusedAndChecksStopAtTheFirstFailure) {
    // Even an empty value is refused, so the variable's presence alone triggers the error.
    EXPECT_EQ(load({{"QUORVEL_DEV_CA", ""}}).error(),
              "A development CA is permitted only in debug builds connecting to localhost");
    // The port error wins over the development CA, and the next case shows the host error wins
    // over the port; this fixes the check order as host, then port, then CA.
    EXPECT_EQ(load({{"QUORVEL_DEV_CA", "/tmp/ca.pem"}, {"QUORVEL_PORT", "0"}}).error(),
              "Invalid configured port");
    EXPECT_EQ(load({{"QUORVEL_HOST", "a_b"}, {"QUORVEL_PORT", "0"}}).error(),
              "Invalid configured server host");
}

// Uses the real environment, where a host value that is not valid UTF-8 counts as unset. The
// default host is used while the valid port is still read. The CA variable is cleared first so a
// value left in the shell cannot cause a refusal.
TEST(LoadServerEndpoint, ProcessEnvironmentIgnoresValuesThatAreNotUtf8) {
    ::setenv("QUORVEL_HOST", "bad\xff", 1);
    ::setenv("QUORVEL_PORT", "7000", 1);
    ::unsetenv("QUORVEL_DEV_CA");
    auto endpoint = load_server_endpoint();
    ::unsetenv("QUORVEL_HOST");
    ::unsetenv("QUORVEL_PORT");
    // The variables are removed before any assertion, so a failing assertion cannot leave them set
    // for later tests.
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->host, quorvel::settings::default_host);
    EXPECT_EQ(endpoint->port, 7000);
}

TEST(EndpointText, WritesTheHostAsConfigured) {
    // IPv6 hosts are not bracketed, so "::1" plus port 6697 reads "::1:6697 (TLS)".
    EXPECT_EQ(endpoint_text({"::1", 6697}), "::1:6697 (TLS)");
    EXPECT_EQ(endpoint_text({"irc.example.net", 7000}), "irc.example.net:7000 (TLS)");
}

}  // namespace
}  // namespace quorvel::session
