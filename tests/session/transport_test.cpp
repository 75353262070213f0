#include "session/transport.hpp"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <future>
#include <optional>
#include <thread>

#include "session/run_session.hpp"

#include "run_async.hpp"
#include "tls_peer.hpp"

namespace quorvel::session {
namespace {

using testing::RefusingPort;
using testing::run_async;
using testing::StalledListener;
using testing::TlsPeer;
using namespace std::chrono_literals;

// Streams must not outlive the io_context that run_async owns, so only the text leaves it.
asio::awaitable<std::string> outcome_of(ServerEndpoint endpoint, TransportLimits limits = {}) {
    auto result = co_await open_transport(endpoint, limits);
    co_return result ? std::string("ok") : result.error();
}

// The client runs on its own thread while the test thread scripts the peer.
std::string open_against(TlsPeer& peer, const std::string& host, bool silent,
                         TransportLimits limits = {}) {
    std::string outcome;
    std::thread client([&] { outcome = run_async(outcome_of({host, peer.port()}, limits)); });
    if (silent) {
        peer.accept_silently();
    } else {
        peer.accept();
    }
    client.join();
    return outcome;
}

TEST(OpenTransport, VerifiesTheServerByNameAndAddress) {
    TlsPeer peer;
    EXPECT_EQ(open_against(peer, "localhost", false), "ok");
    EXPECT_EQ(open_against(peer, "127.0.0.1", false), "ok");
}

// Every refused certificate fails with the fixed prefix, the TLS error and OpenSSL's
// verification result, which says what is wrong.
TEST(OpenTransport, RefusedCertificatesSayWhy) {
    using Certificate = TlsPeer::Certificate;
    struct Case {
        Certificate certificate;
        std::string host;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {Certificate::other_name, "localhost", "hostname mismatch"},
        {Certificate::other_name, "127.0.0.1", "IP address mismatch"},
        {Certificate::self_signed, "localhost", "self-signed certificate"},
        {Certificate::expired, "localhost", "certificate has expired"},
        {Certificate::not_yet_valid, "localhost", "certificate is not yet valid"},
        {Certificate::unknown_issuer, "localhost", "unable to get local issuer certificate"},
    };
    for (const Case& c : cases) {
        TlsPeer peer(c.certificate);
        EXPECT_EQ(open_against(peer, c.host, false),
                  "TLS verification/handshake failed: certificate verify failed (SSL routines): " +
                      c.reason);
    }
}

TEST(OpenTransport, HandshakeHasItsOwnLimit) {
    TlsPeer peer;
    EXPECT_EQ(open_against(peer, "localhost", true, {10s, 200ms}), "TLS handshake timed out");
}

// One attempt on an io_context of its own thread, which the test abandons by cancelling it.
// The endpoint it was started with is gone by then: the attempt owns its copy.
class AbandonedAttempt {
  public:
    AbandonedAttempt(std::uint16_t port, TransportLimits limits = {}) {
        auto endpoint = std::make_unique<ServerEndpoint>(ServerEndpoint{"localhost", port});
        asio::co_spawn(
            io_, open_transport(*endpoint, limits),
            asio::bind_cancellation_slot(
                cancel_.slot(), [this](std::exception_ptr error, TransportResult result) {
                    outcome_.set_value(error ? "exception" : result ? "stream" : result.error());
                }));
        endpoint.reset();
    }
    ~AbandonedAttempt() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Queues the cancellation behind whatever is queued now.
    void abandon() {
        asio::post(io_, [this] { cancel_.emit(asio::cancellation_type::terminal); });
    }
    void start() {
        thread_ = std::thread([this] { io_.run(); });
    }
    // The attempt's outcome, if it ended within the limit.
    std::optional<std::string> outcome(std::chrono::milliseconds limit) {
        auto future = outcome_.get_future();
        if (future.wait_for(limit) != std::future_status::ready) {
            return std::nullopt;
        }
        return future.get();
    }

  private:
    asio::io_context io_;
    asio::cancellation_signal cancel_;
    std::promise<std::string> outcome_;
    std::thread thread_;
};

TEST(OpenTransport, AbandonedAttemptEndsAtOnceAtEveryStep) {
    const std::string abandoned(attempt_abandoned);
    {
        // Queued behind the attempt's start, the cancellation meets it in name resolution.
        AbandonedAttempt attempt(6697);
        attempt.abandon();
        attempt.start();
        EXPECT_EQ(attempt.outcome(1s), abandoned) << "resolution";
    }
    {
        StalledListener listener;
        AbandonedAttempt attempt(listener.port());
        attempt.start();
        std::this_thread::sleep_for(200ms);  // resolved; the TCP connect waits
        attempt.abandon();
        EXPECT_EQ(attempt.outcome(1s), abandoned) << "TCP connect";
    }
    {
        TlsPeer peer;
        AbandonedAttempt attempt(peer.port());
        attempt.start();
        ASSERT_TRUE(peer.accept_silently());
        ASSERT_TRUE(peer.wait_for_client_bytes());  // the client's hello: the handshake waits
        attempt.abandon();
        EXPECT_EQ(attempt.outcome(1s), abandoned) << "handshake";
        EXPECT_TRUE(peer.wait_socket_closed(1s));
    }
}

TEST(OpenTransport, RefusedAndUnresolvableServers) {
    const RefusingPort closed;
    const std::string refused = run_async(outcome_of({"127.0.0.1", closed.port()}));
    EXPECT_TRUE(refused.starts_with("Connection failed: ")) << refused;

    const std::string unknown = run_async(outcome_of({"host.invalid", 6697}));
    EXPECT_TRUE(unknown.starts_with("DNS lookup failed: ")) << unknown;
}

TEST(BackoffDelay, IsDoublingBasePlusJitter) {
    EXPECT_EQ(backoff_delay(1, 0), 1000ms);
    EXPECT_EQ(backoff_delay(2, 499), 2499ms);
    EXPECT_EQ(backoff_delay(0, 0), 500ms);
    EXPECT_EQ(backoff_delay(65, 0), 1000ms);  // the shift is taken modulo 64
}

TEST(BackoffJitter, FoldsTheWallClockMillisecondsIntoHalfASecond) {
    const WallTime epoch{};
    EXPECT_EQ(backoff_jitter(epoch + 1234s + 337ms), 337u);
    EXPECT_EQ(backoff_jitter(epoch + 1234s + 837ms), 337u);
    EXPECT_EQ(backoff_jitter(epoch + 1234s + 499ms), 499u);
    EXPECT_EQ(backoff_jitter(epoch + 1234s + 500ms), 0u);
    EXPECT_EQ(backoff_jitter(epoch - 1ms), 0u);
}

TEST(TransportError, CarriesItsOwnCopy) {
    std::string text = "Connection timed out";
    auto error = transport_error(text);
    text.clear();
    EXPECT_EQ(error.error(), "Connection timed out");
}

}  // namespace
}  // namespace quorvel::session
