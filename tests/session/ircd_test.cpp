// The session against a real InspIRCd on loopback with TLS, once per case mapping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <utility>

#include "page_harness.hpp"
#include "protocol/case_folding.hpp"
#include "raw_client.hpp"

namespace quorvel::session {
namespace {

using testing::PageHarness;
using testing::RawClient;
using namespace std::chrono_literals;

// Two ports free at the same moment: each probe holds its port until both are known, so the
// two cannot be the same one.
std::pair<std::uint16_t, std::uint16_t> free_ports() {
    // Binding to port 0 lets the kernel choose a free port for each acceptor.
    asio::io_context io;
    const asio::ip::tcp::endpoint any{asio::ip::make_address("127.0.0.1"), 0};
    asio::ip::tcp::acceptor first(io, any);
    asio::ip::tcp::acceptor second(io, any);
    return {first.local_endpoint().port(), second.local_endpoint().port()};
}

// The parameter is the case mapping name. It goes both to the start script and to
// `casefold_string`, so the server and the expected view keys fold names alike.
class RealServer : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // `mkdtemp` replaces the XXXXXX in the buffer in place, so `pattern` holds the real
        // directory name once the call returns non-null.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvel-ircd-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::tie(tls_port_, plain_port_) = free_ports();
        // The plain port reaches the script through an environment variable; the directory, TLS
        // port and mapping go as arguments.
        const std::string start = "IRCD_PLAIN_PORT=" + std::to_string(plain_port_) + " " +
                                  QUORVEL_SOURCE_DIR "/tools/ircd/start.sh " + dir_.string() + " " +
                                  std::to_string(tls_port_) + " " + GetParam();
        ASSERT_EQ(std::system(start.c_str()), 0) << start;
        // Set only after the script succeeds, since a failed `ASSERT` returns from `SetUp` early
        // and `TearDown` must not stop a server that never started. The line after it points
        // `SSL_CERT_FILE` at ca.pem in the temporary directory.
        started_ = true;
        ::setenv("SSL_CERT_FILE", (dir_ / "ca.pem").c_str(), 1);
    }

    void TearDown() override {
        if (started_) {
            std::system((QUORVEL_SOURCE_DIR "/tools/ircd/stop.sh " + dir_.string()).c_str());
        }
        // The `error_code` overload keeps a failed cleanup from throwing inside `TearDown`.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string fold(std::string_view name) { return protocol::casefold_string(name, GetParam()); }

    std::filesystem::path dir_;
    std::uint16_t tls_port_ = 0;
    std::uint16_t plain_port_ = 0;
    bool started_ = false;
};

using nlohmann::json;

// Views are keyed by folded channel name. Returns `nullptr` when no view exists yet, so waiting
// predicates can poll before the join.
const json* view_of(const json& s, const std::string& key) {
    auto found = s.at("views").find(key);
    return found == s.at("views").end() ? nullptr : &*found;
}

bool joined(const json& s, const std::string& key) {
    const json* view = view_of(s, key);
    return view && view->at("joined").get<bool>();
}

bool has_line(const json& s, const std::string& key, const std::string& sender,
              const std::string& text, const std::string& kind) {
    const json* view = view_of(s, key);
    if (!view) {
        return false;
    }
    for (const auto& line : view->at("lines")) {
        // A line matches only if sender, text and kind all agree.
        if (line.at("sender") == sender && line.at("text") == text && line.at("kind") == kind) {
            return true;
        }
    }
    return false;
}

// Member order within one rank is the protocol state's business; here only the set counts.
std::vector<std::string> sorted_members(const json& s, const std::string& key) {
    const json* view = view_of(s, key);
    if (!view) {
        return {};
    }
    auto members = view->at("members").get<std::vector<std::string>>();
    std::sort(members.begin(), members.end());
    return members;
}

// The raw client uses the plain port, while the page under test connects over TLS.
TEST_P(RealServer, ChatsInAChannelAndDisconnects) {
    // The raw user creates the channel, so it holds the operator status.
    RawClient bob(plain_port_, "rawbob");
    bob.send("JOIN #Test[1]");
    ASSERT_TRUE(bob.expect(" 366 "));

    auto nicknames = std::make_shared<testing::RecordingNicknames>();
    PageHarness page({"localhost", tls_port_}, nicknames);
    // `Connect` is sent only once the page reports offline.
    ASSERT_TRUE(page.wait_status("offline"));
    ASSERT_EQ(page.command_text(Connect{"Quorvel[a]"}), "ok");
    ASSERT_TRUE(page.wait_for([&](const json& s) {
        return s.at("status") == "ready" && s.at("mapping") == GetParam() &&
               s.at("confirmed_nickname") == "Quorvel[a]";
    }));

    // Under rfc1459 the brackets fold to braces, so both spellings name one channel.
    const std::string spelled = GetParam() == "rfc1459" ? "#TEST{1}" : "#Test[1]";
    // The key is always folded from the bracket spelling. Under rfc1459 "#TEST{1}" folds to the
    // same key; under ascii the spelling is identical anyway.
    const std::string key = fold("#Test[1]");
    EXPECT_EQ(page.command_text(Execute{"/join " + spelled, "Status"}), "ok");
    ASSERT_TRUE(page.wait_for([&](const json& s) {
        return joined(s, key) && !s.at("message_prefix").is_null() &&
               sorted_members(s, key) == std::vector<std::string>{"@rawbob", "Quorvel[a]"};
    }));
    EXPECT_TRUE(bob.expect("JOIN"));

    bob.send("PRIVMSG #Test[1] :hello from bob");
    auto greeted = page.wait_for(
        [&](const json& s) { return has_line(s, key, "rawbob", "hello from bob", "message"); });
    ASSERT_TRUE(greeted);

    // Latin-1 from an older client shows with U+FFFD and leaves the connection as it was.
    bob.send("PRIVMSG #Test[1] :caf\xe9");
    bob.send("PRIVMSG #Test[1] :still here");
    auto still = page.wait_for(
        [&](const json& s) { return has_line(s, key, "rawbob", "still here", "message"); });
    ASSERT_TRUE(still);
    // Both lines are checked in the same state, so the invalid byte 0xE9 arrived as U+FFFD before
    // "still here".
    EXPECT_TRUE(has_line(*still, key, "rawbob", "caf\ufffd", "message"));
    EXPECT_EQ(still->at("epoch"), greeted->at("epoch"));
    EXPECT_EQ(still->at("status"), "ready");

    EXPECT_EQ(page.command_text(Execute{"hi bob", spelled}), "ok");
    // Bob receives the channel in the server's own spelling whichever spelling the page used.
    EXPECT_TRUE(bob.expect("PRIVMSG #Test[1] :hi bob"));
    // echo-message was negotiated, so the own line comes back from the server, and only
    // the server's echo shows it.
    auto echoed = page.wait_for(
        [&](const json& s) { return has_line(s, key, "Quorvel[a]", "hi bob", "message"); });
    ASSERT_TRUE(echoed);
    EXPECT_FALSE(has_line(*echoed, key, "Quorvel[a]", "hi bob", "unconfirmed"));

    bob.send("MODE #Test[1] +o Quorvel[a]");
    EXPECT_TRUE(page.wait_for([&](const json& s) {
        // After the mode change both names start with '@', and "@Quorvel[a]" sorts first because
        // 'Q' comes before 'r'.
        return sorted_members(s, key) == std::vector<std::string>{"@Quorvel[a]", "@rawbob"};
    }));

    EXPECT_EQ(page.command_text(Execute{"/topic Fresh topic", spelled}), "ok");
    EXPECT_TRUE(bob.expect("TOPIC #Test[1] :Fresh topic"));
    EXPECT_TRUE(page.wait_for([&](const json& s) {
        // Both the view's topic and the separate `topic_result` must show the new text.
        return view_of(s, key) && view_of(s, key)->at("topic") == "Fresh topic" &&
               !s.at("topic_result").is_null() && s.at("topic_result").at("topic") == "Fresh topic";
    }));

    EXPECT_EQ(page.command_text(Execute{"/nick Quorvel2", spelled}), "ok");
    EXPECT_TRUE(bob.expect("NICK :Quorvel2"));
    EXPECT_TRUE(page.wait_for([&](const json& s) {
        return s.at("nickname") == "Quorvel2" && s.at("confirmed_nickname") == "Quorvel2" &&
               sorted_members(s, key) == std::vector<std::string>{"@Quorvel2", "@rawbob"};
    }));
    // Both the connect nickname and the new nickname are recorded, in that order.
    EXPECT_EQ(nicknames->saved(), (std::vector<std::string>{"Quorvel[a]", "Quorvel2"}));

    EXPECT_EQ(page.command_text(Execute{"/part", spelled}), "ok");
    EXPECT_TRUE(bob.expect("PART"));
    // After the part the view remains but is no longer joined.
    EXPECT_TRUE(page.wait_for([&](const json& s) { return view_of(s, key) && !joined(s, key); }));

    EXPECT_EQ(page.command_text(Execute{"/list", "Status"}), "ok");
    auto listed = page.wait_for([](const json& s) {
        // Waits until the directory is complete and the listing has finished.
        return s.at("directory_complete").get<bool>() && !s.at("listing").get<bool>();
    });
    ASSERT_TRUE(listed);
    bool found = false;
    for (const auto& entry : listed->at("directory")) {
        // One member, because only bob stays after the page's part.
        found = found || (entry.at("name") == "#Test[1]" && entry.at("members") == 1);
    }
    EXPECT_TRUE(found);

    EXPECT_EQ(page.command_text(Disconnect{}), "ok");
    auto offline = page.wait_status("offline");
    ASSERT_TRUE(offline);
    // A requested disconnect ends offline with no error.
    EXPECT_TRUE(offline->at("error").is_null());
}

// Every test runs once with each mapping.
INSTANTIATE_TEST_SUITE_P(CaseMappings, RealServer, ::testing::Values("ascii", "rfc1459"));

}  // namespace
}  // namespace quorvel::session
