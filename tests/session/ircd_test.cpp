// The session against a real InspIRCd on loopback with TLS, once per case mapping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>
#include <cstdlib>
#include <algorithm>
#include <filesystem>

#include "protocol/case_folding.hpp"
#include "raw_client.hpp"
#include "session_harness.hpp"

namespace quorvel::session {
namespace {

using testing::RawClient;
using testing::SessionHarness;
using namespace std::chrono_literals;

std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

class RealServer : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvel-ircd-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        tls_port_ = free_port();
        plain_port_ = free_port();
        const std::string start = "IRCD_PLAIN_PORT=" + std::to_string(plain_port_) + " " +
                                  QUORVEL_SOURCE_DIR "/tools/ircd/start.sh " + dir_.string() +
                                  " " + std::to_string(tls_port_) + " " + GetParam();
        ASSERT_EQ(std::system(start.c_str()), 0) << start;
        started_ = true;
        ::setenv("SSL_CERT_FILE", (dir_ / "ca.pem").c_str(), 1);
    }

    void TearDown() override {
        if (started_) {
            std::system((QUORVEL_SOURCE_DIR "/tools/ircd/stop.sh " + dir_.string()).c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string fold(std::string_view name) { return protocol::casefold_string(name, GetParam()); }

    std::filesystem::path dir_;
    std::uint16_t tls_port_ = 0;
    std::uint16_t plain_port_ = 0;
    bool started_ = false;
};

bool has_line(const protocol::Snapshot& s, const std::string& key, const std::string& sender,
              const std::string& text, const std::string& kind) {
    auto view = s.views.find(key);
    if (view == s.views.end()) {
        return false;
    }
    for (const auto& line : view->second.lines) {
        if (line.sender == sender && line.text == text && line.kind == kind) {
            return true;
        }
    }
    return false;
}

// Member order within one rank is the protocol state's business; here only the set counts.
std::vector<std::string> sorted_members(const protocol::Snapshot& s, const std::string& key) {
    auto members = s.views.at(key).members;
    std::sort(members.begin(), members.end());
    return members;
}

TEST_P(RealServer, ChatsInAChannelAndDisconnects) {
    // The raw user creates the channel, so it holds the operator status.
    RawClient bob(plain_port_, "rawbob");
    bob.send("JOIN #Test[1]");
    ASSERT_TRUE(bob.expect(" 366 "));

    SessionHarness session({"localhost", tls_port_});
    ASSERT_EQ(session.command_text(Connect{"Quorvel[a]"}), "ok");
    auto ready = session.wait_status("ready", 10s);
    ASSERT_TRUE(ready);
    auto mapped = session.wait_for([&](const protocol::Snapshot& s) {
        return s.mapping == GetParam() && s.confirmed_nickname == "Quorvel[a]";
    });
    ASSERT_TRUE(mapped);

    // Under rfc1459 the brackets fold to braces, so both spellings name one channel.
    const std::string spelled = GetParam() == "rfc1459" ? "#TEST{1}" : "#Test[1]";
    const std::string key = fold("#Test[1]");
    EXPECT_EQ(session.command_text(Execute{"/join " + spelled, "Status"}), "ok");
    auto joined = session.wait_for([&](const protocol::Snapshot& s) {
        return s.views.contains(key) && s.views.at(key).joined &&
               s.views.at(key).members.size() == 2 && s.message_prefix.has_value();
    });
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->views.at(key).members,
              (std::vector<std::string>{"@rawbob", "Quorvel[a]"}));
    EXPECT_TRUE(bob.expect("JOIN"));

    bob.send("PRIVMSG #Test[1] :hello from bob");
    EXPECT_TRUE(session.wait_for(
        [&](const protocol::Snapshot& s) { return has_line(s, key, "rawbob", "hello from bob", "message"); }));

    EXPECT_EQ(session.command_text(Execute{"hi bob", spelled}), "ok");
    EXPECT_TRUE(bob.expect("PRIVMSG #Test[1] :hi bob"));
    // echo-message was negotiated, so the own line comes back from the server.
    EXPECT_TRUE(session.wait_for(
        [&](const protocol::Snapshot& s) { return has_line(s, key, "Quorvel[a]", "hi bob", "message"); }));

    bob.send("MODE #Test[1] +o Quorvel[a]");
    EXPECT_TRUE(session.wait_for([&](const protocol::Snapshot& s) {
        return sorted_members(s, key) == std::vector<std::string>{"@Quorvel[a]", "@rawbob"};
    }));

    EXPECT_EQ(session.command_text(Execute{"/topic Fresh topic", spelled}), "ok");
    EXPECT_TRUE(bob.expect("TOPIC #Test[1] :Fresh topic"));
    EXPECT_TRUE(session.wait_for([&](const protocol::Snapshot& s) {
        return s.views.at(key).topic == "Fresh topic" && s.topic_result &&
               s.topic_result->topic == "Fresh topic";
    }));

    EXPECT_EQ(session.command_text(Execute{"/nick Quorvel2", spelled}), "ok");
    EXPECT_TRUE(bob.expect("NICK :Quorvel2"));
    EXPECT_TRUE(session.wait_for([&](const protocol::Snapshot& s) {
        return s.nickname == "Quorvel2" && s.confirmed_nickname == "Quorvel2" &&
               sorted_members(s, key) == std::vector<std::string>{"@Quorvel2", "@rawbob"};
    }));

    EXPECT_EQ(session.command_text(Execute{"/part", spelled}), "ok");
    EXPECT_TRUE(bob.expect("PART"));
    EXPECT_TRUE(session.wait_for([&](const protocol::Snapshot& s) {
        return s.views.contains(key) && !s.views.at(key).joined;
    }));

    EXPECT_EQ(session.command_text(Execute{"/list", "Status"}), "ok");
    auto listed = session.wait_for(
        [](const protocol::Snapshot& s) { return s.directory_complete && !s.listing; });
    ASSERT_TRUE(listed);
    bool found = false;
    for (const auto& entry : listed->directory) {
        found = found || (entry.name == "#Test[1]" && entry.members == 1);
    }
    EXPECT_TRUE(found);

    EXPECT_EQ(session.command_text(Disconnect{}), "ok");
    auto offline = session.wait_status("offline");
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->error.has_value());
}

INSTANTIATE_TEST_SUITE_P(CaseMappings, RealServer, ::testing::Values("ascii", "rfc1459"));

}  // namespace
}  // namespace quorvel::session
