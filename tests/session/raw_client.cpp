#include "raw_client.hpp"

#include <poll.h>

#include <asio/write.hpp>
#include <stdexcept>

namespace quorvel::session::testing {

RawClient::RawClient(std::uint16_t port, std::string nickname) : socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    socket_.non_blocking(true);
    send("NICK " + nickname);
    send("USER raw 0 * :Raw test client");
    if (!expect(" 001 ", 10s)) {
        throw std::runtime_error("raw client was not welcomed");
    }
}

void RawClient::send(std::string_view line) {
    std::string wire = std::string(line) + "\r\n";
    // Blocking during the write lets asio::write finish the whole line instead of failing with
    // would_block; reads then go back to non-blocking.
    socket_.non_blocking(false);
    asio::write(socket_, asio::buffer(wire));
    socket_.non_blocking(true);
}

std::optional<std::string> RawClient::read_line(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        if (auto end = buffer_.find("\r\n"); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            return std::nullopt;
        }
        pollfd fd{socket_.native_handle(), POLLIN, 0};
        // A poll timeout or error loops back, where the deadline check ends the wait.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        asio::error_code error;
        const std::size_t n = socket_.read_some(asio::buffer(chunk), error);
        if (error == asio::error::would_block) {
            continue;
        }
        if (error) {
            return std::nullopt;
        }
        buffer_.append(chunk, n);
    }
}

std::optional<std::string> RawClient::expect(std::string_view text,
                                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto line = read_line(deadline)) {
        // The PING is answered before the match test, so a PING line that contains the text is
        // both answered and returned.
        if (line->starts_with("PING ")) {
            send("PONG " + line->substr(5));
        }
        if (line->find(text) != std::string::npos) {
            return line;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel::session::testing
