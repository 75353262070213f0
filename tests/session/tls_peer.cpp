/*
 * A test-side TLS server on loopback, driven step by step. One io_context runs on a private thread
 * for the object's whole life, and every public method hands its work to that thread and blocks
 * the caller. run() handles synchronous jobs, while wait_step handles asynchronous ones,
 * cancelling them on timeout and then waiting for their handler. stream_ is replaced and input_ is
 * cleared at each accept, so the read, wait and send methods need a prior accept. RefusingPort and
 * StalledListener supply ports whose connects are refused or never answered.
 */
#include "tls_peer.hpp"

#include <array>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <functional>
#include <future>

#include "test_ca.hpp"

namespace quorvel::session::testing {

// Runs f on the peer's thread and waits for it.
template <typename F>
auto TlsPeer::run(F&& f) {
    // get() blocks until the io thread has run the task and rethrows anything f threw. That is
    // also why capturing task by reference is fine. Calling this from a handler on the peer's own
    // thread would deadlock, since that single thread would be waiting on itself.
    std::packaged_task<decltype(f())()> task(std::forward<F>(f));
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
}

TlsPeer::TlsPeer(Certificate certificate) : tls_(asio::ssl::context::tls_server), acceptor_(io_) {
    const TestCa& ca = test_ca();
    // Only other_name has its own key; every other choice was made with the localhost key.
    // Certificate::localhost falls through to the default after the switch.
    const auto chain = [&] {
        switch (certificate) {
            case Certificate::other_name:
                return ca.other_cert;
            case Certificate::self_signed:
                return ca.self_signed_cert;
            case Certificate::expired:
                return ca.expired_cert;
            case Certificate::not_yet_valid:
                return ca.not_yet_valid_cert;
            case Certificate::unknown_issuer:
                return ca.unknown_issuer_cert;
            case Certificate::localhost:
                break;
        }
        return ca.localhost_cert;
    }();
    tls_.use_certificate_chain_file(chain.string());
    tls_.use_private_key_file(
        (certificate == Certificate::other_name ? ca.other_key : ca.localhost_key).string(),
        asio::ssl::context::pem);
    // Port 0 lets the OS pick a free port, which is read back into port_ after listen.
    asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(where.protocol());
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(where);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // The guard keeps io_.run() from returning while no work is queued, because the thread starts
    // before anything has been posted.
    work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        io_.get_executor());
    thread_ = std::thread([this] { io_.run(); });
}

// Sockets are closed on the io thread, since asio objects are not safe to touch from two threads.
// Only then is the guard released and the context stopped, and the thread joined before the
// members are destroyed.
TlsPeer::~TlsPeer() {
    run([this] {
        asio::error_code ignored;
        if (stream_) {
            stream_->lowest_layer().close(ignored);
        }
        acceptor_.close(ignored);
        return 0;
    });
    work_.reset();
    io_.stop();
    thread_.join();
}

namespace {

// Waits for an asynchronous step started on the peer's thread, cancelling it on timeout.
template <typename Start, typename Cancel>
bool wait_step(asio::io_context& io, std::chrono::milliseconds timeout, Start start,
               Cancel cancel) {
    // After a timeout, cancel is posted behind start on the io thread, and get() still waits for
    // the handler. The aborted operation therefore reports false, and nothing touches done or the
    // captured objects once this function has returned.
    auto done = std::make_shared<std::promise<bool>>();
    auto future = done->get_future();
    asio::post(io, [start, done] { start(done); });
    if (future.wait_for(timeout) == std::future_status::ready) {
        return future.get();
    }
    asio::post(io, cancel);
    return future.get();
}

}  // namespace

void TlsPeer::limit_receive_buffer(int bytes) {
    run([this, bytes] {
        acceptor_.set_option(asio::socket_base::receive_buffer_size(bytes));
        return 0;
    });
}

// Each of the two steps gets the full timeout, so the whole call can take up to twice its value. A
// handshake the client rejects ends here as false.
bool TlsPeer::accept(std::chrono::milliseconds timeout) {
    if (!accept_silently(timeout)) {
        return false;
    }
    return wait_step(
        io_, timeout,
        [this](auto done) {
            stream_->async_handshake(asio::ssl::stream_base::server,
                                     [done](asio::error_code error) { done->set_value(!error); });
        },
        [this] { stream_->lowest_layer().cancel(); });
}

// Discards bytes left over from an earlier connection and builds a fresh stream; destroying the
// old one closes its socket.
bool TlsPeer::accept_silently(std::chrono::milliseconds timeout) {
    run([this] {
        input_.consume(input_.size());
        stream_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(io_, tls_);
        return 0;
    });
    return wait_step(
        io_, timeout,
        [this](auto done) {
            acceptor_.async_accept(stream_->lowest_layer(),
                                   [done](asio::error_code error) { done->set_value(!error); });
        },
        [this] { acceptor_.cancel(); });
}

// wait_read completes once data is readable without consuming it, so those bytes are still there
// for any later read.
bool TlsPeer::wait_for_client_bytes(std::chrono::milliseconds timeout) {
    return wait_step(
        io_, timeout,
        [this](auto done) {
            stream_->lowest_layer().async_wait(
                asio::socket_base::wait_read,
                [done](asio::error_code error) { done->set_value(!error); });
        },
        [this] { stream_->lowest_layer().cancel(); });
}

std::optional<std::string> TlsPeer::read_line(std::chrono::milliseconds timeout) {
    auto line = std::make_shared<std::optional<std::string>>();
    bool ok = wait_step(
        io_, timeout,
        [this, line](auto done) {
            // input_ may hold bytes past the delimiter after a read. Those stay for the next call,
            // and n counts only through the CR LF, so n - 2 drops exactly those two bytes.
            asio::async_read_until(*stream_, input_, "\r\n",
                                   [this, line, done](asio::error_code error, std::size_t n) {
                                       if (error) {
                                           done->set_value(false);
                                           return;
                                       }
                                       std::string text(asio::buffers_begin(input_.data()),
                                                        asio::buffers_begin(input_.data()) +
                                                            static_cast<std::ptrdiff_t>(n - 2));
                                       input_.consume(n);
                                       *line = std::move(text);
                                       done->set_value(true);
                                   });
        },
        [this] { stream_->lowest_layer().cancel(); });
    if (!ok) {
        return std::nullopt;
    }
    return *line;
}

std::optional<std::string> TlsPeer::expect_line(std::string_view prefix,
                                                std::chrono::milliseconds timeout) {
    // All the reads share one deadline: each is given only what is left, and lines that do not
    // match are dropped.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            return std::nullopt;
        }
        auto line = read_line(left);
        if (!line) {
            return std::nullopt;
        }
        if (line->starts_with(prefix)) {
            return line;
        }
    }
}

bool TlsPeer::wait_closed(std::chrono::milliseconds timeout, std::vector<std::string>* lines) {
    // One chain of reads on the peer's thread, line after line, until the stream ends.
    struct Reading {
        TlsPeer* peer;
        std::vector<std::string>* lines;
        bool closed = false;
        std::function<void()> next;
    };
    // next captures reading, which holds next, so the two keep each other alive while the chain of
    // reads re-arms itself. Setting next to nullptr on the first error breaks that cycle.
    auto reading = std::make_shared<Reading>(Reading{this, lines, false, {}});
    const bool got = wait_step(
        io_, timeout,
        [reading](auto done) {
            reading->next = [reading, done] {
                TlsPeer& peer = *reading->peer;
                asio::async_read_until(
                    *peer.stream_, peer.input_, "\r\n",
                    [reading, done, &peer](asio::error_code error, std::size_t n) {
                        if (error) {
                            // Any error other than our own cancellation, such as end of stream,
                            // counts as closed. A timeout cancel therefore yields false.
                            reading->closed = error != asio::error::operation_aborted;
                            reading->next = nullptr;
                            done->set_value(reading->closed);
                            return;
                        }
                        if (reading->lines) {
                            reading->lines->emplace_back(asio::buffers_begin(peer.input_.data()),
                                                         asio::buffers_begin(peer.input_.data()) +
                                                             static_cast<std::ptrdiff_t>(n - 2));
                        }
                        peer.input_.consume(n);
                        reading->next();
                    });
            };
            reading->next();
        },
        [this] { stream_->lowest_layer().cancel(); });
    return got;
}

bool TlsPeer::wait_socket_closed(std::chrono::milliseconds timeout) {
    struct Draining {
        TlsPeer* peer;
        std::array<char, 4096> buffer;
        std::function<void()> next;
    };
    auto draining = std::make_shared<Draining>(Draining{this, {}, {}});
    return wait_step(
        io_, timeout,
        [draining](auto done) {
            draining->next = [draining, done] {
                // Reads through next_layer, the raw TCP socket, bypassing TLS, so this works on a
                // connection accepted silently. The bytes go into a buffer that lives in the
                // shared object across reads and is then thrown away.
                draining->peer->stream_->next_layer().async_read_some(
                    asio::buffer(draining->buffer),
                    [draining, done](asio::error_code error, std::size_t) {
                        if (error) {
                            draining->next = nullptr;
                            done->set_value(error != asio::error::operation_aborted);
                            return;
                        }
                        draining->next();
                    });
            };
            draining->next();
        },
        [this] { stream_->lowest_layer().cancel(); });
}

void TlsPeer::send(std::string_view bytes) {
    // The copy is held by the handler, so the bytes outlive the caller's view until the write
    // completes. The fixed 5 s limit and the ignored result mean a stalled write just ends
    // quietly.
    auto copy = std::make_shared<std::string>(bytes);
    wait_step(
        io_, 5s,
        [this, copy](auto done) {
            asio::async_write(
                *stream_, asio::buffer(*copy),
                [copy, done](asio::error_code error, std::size_t) { done->set_value(!error); });
        },
        [this] { stream_->lowest_layer().cancel(); });
}

void TlsPeer::close() {
    run([this] {
        asio::error_code ignored;
        if (stream_) {
            // Shuts down both directions before closing, so the client sees the connection end.
            // stream_ itself is kept.
            stream_->lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            stream_->lowest_layer().close(ignored);
        }
        return 0;
    });
}

void TlsPeer::register_client(std::string_view nickname, std::string_view caps) {
    // Other registration lines, such as NICK, are skipped. A missing line only costs its timeout
    // and the script goes on.
    expect_line("CAP LS 302");
    expect_line("USER ");
    send(":irc.test CAP * LS :" + std::string(caps) + "\r\n");
    if (!caps.empty()) {
        auto request = expect_line("CAP REQ :");
        if (request) {
            // substr(9) drops the 9 characters of "CAP REQ :", so the ACK echoes exactly the
            // capabilities the client asked for.
            send(":irc.test CAP * ACK :" + request->substr(9) + "\r\n");
        }
    }
    expect_line("CAP END");
    const std::string nick(nickname);
    send(":irc.test 001 " + nick + " :Welcome to the test network " + nick + "\r\n");
}

RefusingPort::RefusingPort() : socket(io) {
    socket.open(asio::ip::tcp::v4());
    // Bound without listen and without reuse_address, unlike TlsPeer's acceptor.
    socket.bind({asio::ip::make_address("127.0.0.1"), 0});
}

StalledListener::StalledListener() : acceptor(io), filler(io) {
    asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(where.protocol());
    acceptor.bind(where);
    // A backlog of 0 asks for the shortest accept queue. The filler connects synchronously and is
    // never accepted, so it takes up that queue.
    acceptor.listen(0);
    filler.connect(acceptor.local_endpoint());
}

}  // namespace quorvel::session::testing
