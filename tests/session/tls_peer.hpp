#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/streambuf.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel::session::testing {

using namespace std::chrono_literals;

// A scripted IRC server for exact protocol cases: one TLS listener on 127.0.0.1 and one
// client connection at a time, driven step by step from the test thread.
class TlsPeer {
  public:
    enum class Certificate {
        localhost,
        other_name,
        self_signed,
        expired,
        not_yet_valid,
        unknown_issuer
    };

    explicit TlsPeer(Certificate certificate = Certificate::localhost);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // Keeps the kernel's receive buffer of the next accepted connection small, so that a peer
    // that stops reading soon stalls the client's writes.
    void limit_receive_buffer(int bytes);
    // Accepts the next client and completes the TLS handshake.
    bool accept(std::chrono::milliseconds timeout = 5s);
    // Accepts the next client's TCP connection and never speaks TLS on it.
    bool accept_silently(std::chrono::milliseconds timeout = 5s);
    // Waits until the client has sent something on the accepted connection.
    bool wait_for_client_bytes(std::chrono::milliseconds timeout = 5s);
    // The next line without its CR LF; nullopt on timeout or end of stream.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = 5s);
    // Skips lines until one starts with the prefix; returns it.
    std::optional<std::string> expect_line(std::string_view prefix,
                                           std::chrono::milliseconds timeout = 5s);
    // True when the client closes the connection within the timeout; the lines read
    // meanwhile go to `lines`.
    bool wait_closed(std::chrono::milliseconds timeout = 5s,
                     std::vector<std::string>* lines = nullptr);
    // True when the client closes the TCP connection within the timeout, whatever it sent
    // before (for a connection accepted silently).
    bool wait_socket_closed(std::chrono::milliseconds timeout = 5s);
    void send(std::string_view bytes);
    void close();

    // Answers the registration lines with a welcome and the given capabilities.
    void register_client(std::string_view nickname = "tester", std::string_view caps = "");

  private:
    template <typename F>
    auto run(F&& f);

    asio::io_context io_;
    asio::ssl::context tls_;
    asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> stream_;
    asio::streambuf input_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
};

// A port on 127.0.0.1 that refuses every TCP connect for as long as this lives. A port freed
// by closing its listener could be taken by any other listener on the machine, and a test
// expecting a refusal would then reach that one; this socket holds the port, bound without
// listening (and without address reuse), so no other socket can bind it meanwhile.
struct RefusingPort {
    RefusingPort();
    std::uint16_t port() const { return socket.local_endpoint().port(); }

    asio::io_context io;
    asio::ip::tcp::socket socket;
};

// A listener whose accept queue is full: a further TCP connect to it waits without answer.
struct StalledListener {
    StalledListener();
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
    asio::ip::tcp::socket filler;
};

}  // namespace quorvel::session::testing
