/*
 * Opens a TLS connection to a server in three timed stages: name lookup and TCP connect share one
 * deadline, and the handshake gets its own limit. Each stage races its operation against a steady
 * timer in a parallel group that completes on the first to finish. After every race the
 * coroutine's cancellation state is checked first, so an abandoned attempt always reports
 * attempt_abandoned. Every failure returns a readable message instead of throwing. backoff_delay
 * gives the wait before a reconnect.
 */
#include "session/transport.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <asio/connect.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>

#include "session/notify.hpp"

namespace quorvel::session {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Resolution runs on a helper thread and cannot be cancelled, so its result goes to a
// channel that the caller may stop listening to; the late answer then lands nowhere.
struct ResolveOutcome {
    asio::error_code error;
    tcp::resolver::results_type results;
};

// Returns nullopt when the deadline passes first or the notification fails; otherwise returns the
// lookup's error and results.
asio::awaitable<std::optional<ResolveOutcome>> resolve_before(const ServerEndpoint& endpoint,
                                                              Clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    auto resolver = std::make_shared<tcp::resolver>(executor);
    auto outcome = std::make_shared<ResolveOutcome>();
    auto notify = std::make_shared<Notify>(executor, 1);
    resolver->async_resolve(
        endpoint.host, std::to_string(endpoint.port),
        [resolver, outcome, notify](asio::error_code error, tcp::resolver::results_type results) {
            outcome->error = error;
            outcome->results = std::move(results);
            wake(*notify);
        });
    asio::steady_timer timer(executor, deadline);
    auto [order, receive_error, received, timer_error] =
        co_await asio::experimental::make_parallel_group(
            notify->async_receive(asio::experimental::deferred),
            timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)received;
    (void)timer_error;
    // order[0] is 0 when the notification finished first and 1 when the timer did.
    if (order[0] != 0 || receive_error) {
        resolver->cancel();
        co_return std::nullopt;
    }
    co_return std::move(*outcome);
}

std::shared_ptr<asio::ssl::context> make_tls_context() {
    try {
        // Client context limited to TLS 1.2 through 1.3; a failure of either bound gives up.
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        if (SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_max_proto_version(context->native_handle(), TLS1_3_VERSION) != 1) {
            return nullptr;
        }
        asio::error_code error;
        // The system trust store; OpenSSL honours SSL_CERT_FILE and SSL_CERT_DIR here.
        context->set_default_verify_paths(error);
        if (error) {
            return nullptr;
        }
        // Peer verification makes the handshake fail on a certificate the trust store or host
        // check refuses.
        context->set_verify_mode(asio::ssl::verify_peer, error);
        if (error) {
            return nullptr;
        }
        return context;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A parallel group that the cancellation reached returns normally, and one whose first
// operation had completed just before it came swallows it; the state tells either way.
bool cancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

bool is_ip_literal(const std::string& host) {
    asio::error_code error;
    // make_address accepts both IPv4 and IPv6 text.
    asio::ip::make_address(host, error);
    return !error;
}

}  // namespace

TlsStream::TlsStream(std::shared_ptr<asio::ssl::context> tls_context, tcp::socket socket)
    : context(std::move(tls_context)), stream(std::move(socket), *context) {}

std::unexpected<std::string> transport_error(std::string_view message) {
    return std::unexpected(std::string(message));
}

asio::awaitable<TransportResult> open_transport(ServerEndpoint endpoint, TransportLimits limits) {
    auto executor = co_await asio::this_coro::executor;
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    // Lookup and connect share this deadline. With a 10 s limit and a 3 s lookup, 7 s are left for
    // connecting.
    const auto deadline = Clock::now() + limits.connect;

    auto resolved = co_await resolve_before(endpoint, deadline);
    // Cancellation is checked before the result, so an abandoned attempt is reported as such even
    // when the lookup had finished.
    if (cancelled(cancellation)) {
        co_return transport_error(attempt_abandoned);
    }
    if (!resolved) {
        co_return transport_error("DNS lookup timed out");
    }
    if (resolved->error) {
        co_return std::unexpected("DNS lookup failed: " + resolved->error.message());
    }
    if (resolved->results.empty()) {
        co_return std::unexpected(std::string("Connection failed: ") +
                                  "could not resolve to any address");
    }

    tcp::socket socket(executor);
    {
        asio::steady_timer timer(executor, deadline);
        // async_connect tries the resolved endpoints in turn until one accepts.
        auto [order, connect_error, endpoint_used, timer_error] =
            co_await asio::experimental::make_parallel_group(
                asio::async_connect(socket, resolved->results, asio::experimental::deferred),
                timer.async_wait(asio::experimental::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)endpoint_used;
        (void)timer_error;
        if (cancelled(cancellation)) {
            co_return transport_error(attempt_abandoned);
        }
        if (order[0] != 0) {
            co_return transport_error("Connection timed out");
        }
        if (connect_error) {
            co_return std::unexpected("Connection failed: " + connect_error.message());
        }
    }

    auto context = make_tls_context();
    if (!context) {
        co_return transport_error("Cannot initialize Windows TLS");
    }
    auto tls = std::make_unique<TlsStream>(context, std::move(socket));
    // The raw SSL object is set up for verification before the handshake starts.
    SSL* ssl = tls->stream.native_handle();
    // Server name indication carries host names only, never an address literal. The name or
    // address is checked by OpenSSL's own verification, so that a mismatch is its
    // verification result like every other reason.
    const bool address = is_ip_literal(endpoint.host);
    // An address only sets the expected IP. A name sets both SNI and the expected host, and the
    // host is not set when SNI fails.
    const bool configured =
        address ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), endpoint.host.c_str()) == 1
                : SSL_set_tlsext_host_name(ssl, endpoint.host.c_str()) == 1 &&
                      SSL_set1_host(ssl, endpoint.host.c_str()) == 1;
    if (!configured) {
        co_return transport_error("Cannot initialize Windows TLS");
    }

    // The handshake's own limit counts from here, independent of the connect deadline.
    asio::steady_timer timer(executor, Clock::now() + limits.handshake);
    auto [order, handshake_error, timer_error] =
        co_await asio::experimental::make_parallel_group(
            tls->stream.async_handshake(asio::ssl::stream_base::client,
                                        asio::experimental::deferred),
            timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_error;
    if (cancelled(cancellation)) {
        co_return transport_error(attempt_abandoned);
    }
    if (order[0] != 0) {
        co_return transport_error("TLS handshake timed out");
    }
    if (handshake_error) {
        std::string text = "TLS verification/handshake failed: " + handshake_error.message();
        // A refused certificate says why: "hostname mismatch", "certificate has expired", ...
        if (const long verified = SSL_get_verify_result(ssl); verified != X509_V_OK) {
            text += std::string(": ") + X509_verify_cert_error_string(verified);
        }
        co_return std::unexpected(std::move(text));
    }
    co_return std::move(tls);
}

std::chrono::milliseconds backoff_delay(std::uint32_t attempt, std::uint32_t jitter) {
    // Doubles from 500 ms: attempt 0 gives 500, and attempt 3 with jitter 250 gives 4000 + 250 =
    // 4250 ms. The modulo keeps the shift count below 64.
    const std::uint64_t base = std::uint64_t{500} << (attempt % 64);
    return std::chrono::milliseconds(static_cast<std::int64_t>(base + jitter));
}

}  // namespace quorvel::session
