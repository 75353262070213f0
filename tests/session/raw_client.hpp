#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::session::testing {

using namespace std::chrono_literals;

// A second IRC user on the server's plain port, driven line by line from the test.
class RawClient {
  public:
    RawClient(std::uint16_t port, std::string nickname);

    void send(std::string_view line);
    // Reads lines (answering PING) until one contains the text; returns it.
    std::optional<std::string> expect(std::string_view text,
                                      std::chrono::milliseconds timeout = 5s);

  private:
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string buffer_;
};

}  // namespace quorvel::session::testing
