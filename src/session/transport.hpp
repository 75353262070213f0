#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "session/endpoint.hpp"

namespace quorvel::session {

// An established TLS connection to the server; dropping it closes the socket.
struct TlsStream {
    TlsStream(std::shared_ptr<asio::ssl::context> context, asio::ip::tcp::socket socket);

    std::shared_ptr<asio::ssl::context> context;
    asio::ssl::stream<asio::ip::tcp::socket> stream;
};

using TransportResult = std::expected<std::unique_ptr<TlsStream>, std::string>;

// The fixed limits of one attempt; tests may shorten them.
struct TransportLimits {
    std::chrono::milliseconds connect = std::chrono::seconds(10);  // resolution and TCP together
    std::chrono::milliseconds handshake = std::chrono::seconds(10);
};

// Resolves, connects and completes the TLS handshake, or names the step that failed. It
// runs beside its caller, which may abandon it at any wait by cancelling it: it owns its
// own copy of what it reads, and a cancelled attempt ends at its next wait, closing what
// it has opened.
asio::awaitable<TransportResult> open_transport(ServerEndpoint endpoint,
                                                TransportLimits limits = {});

// What an abandoned attempt ends with; nobody reads it.
inline constexpr std::string_view attempt_abandoned = "Connection attempt abandoned";

std::unexpected<std::string> transport_error(std::string_view message);

// The wait before a retry: (500 * 2^attempt) + jitter milliseconds, in 64 bits with the shift
// taken modulo 64.
std::chrono::milliseconds backoff_delay(std::uint32_t attempt, std::uint32_t jitter);

}  // namespace quorvel::session
