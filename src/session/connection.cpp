#include "session/connection.hpp"

#include <algorithm>
#include <array>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <optional>
#include <variant>

#include "protocol/case_folding.hpp"
#include "protocol/codec.hpp"
#include "protocol/text.hpp"
#include "session/connected_commands.hpp"
#include "session/connection_replies.hpp"

namespace quorvel::session {
namespace {

using namespace std::chrono_literals;

constexpr auto write_limit = 3s;
// A channel list that has not ended this long after it began ends the connection.
constexpr auto list_time_limit = 15s;
constexpr std::size_t frame_limit = 8192;

// Inbound side of the stream: an 8192-byte buffer refilled by one read at a time. The read
// is never cancelled while the connection lives, so no received byte is lost; its handler
// keeps the stream alive until it completes.
struct StreamReader {
    std::array<char, 8192> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool reading = false;
    bool failed = false;

    bool ready() const { return begin < end || failed; }

    static void refill(const std::shared_ptr<StreamReader>& reader,
                       const std::shared_ptr<TlsStream>& stream,
                       const std::shared_ptr<Notify>& wake_up) {
        if (reader->ready() || reader->reading) {
            return;
        }
        reader->reading = true;
        stream->stream.async_read_some(
            asio::buffer(reader->buffer),
            [reader, stream, wake_up](asio::error_code error, std::size_t n) {
                reader->reading = false;
                if (error) {
                    reader->failed = true;
                } else {
                    reader->begin = 0;
                    reader->end = n;
                }
                wake(*wake_up);
            });
    }
};

struct PendingWrite {
    std::string bytes;
    bool done = false;
    asio::error_code error;
};

struct ListWatchdog {
    std::uint64_t generation = 0;
    Instant started_at{};
};

// Text that is not UTF-8 (older clients often send Latin-1) is kept, each ill-formed part
// shown as one U+FFFD. The line is split first, so the frame rules see the bytes as
// they came and a line the replacement lengthens is not refused for it; splitting goes by
// ASCII bytes alone, which the replacement never touches, so the fields are those of the
// whole line decoded.
void replace_invalid_utf8(protocol::IrcMessage& message) {
    message.prefix = protocol::replace_invalid_utf8(message.prefix);
    message.command = protocol::replace_invalid_utf8(message.command);
    for (std::string& param : message.params) {
        param = protocol::replace_invalid_utf8(param);
    }
}

// The sources of the loop: a snapshot the store put off that can now be sent, a byte, a
// command, and the instant of the next check (a time limit or the heartbeat), so that an idle
// connection sleeps until something is due.
enum class Event { snapshot, byte, mailbox, due };

class ConnectionLoop {
  public:
    ConnectionLoop(SessionTask& task, std::unique_ptr<TlsStream> stream,
                   const std::vector<std::string>& rejoin_channels)
        : task_(task),
          state_(task.state),
          connection_(task, std::shared_ptr<TlsStream>(std::move(stream))),
          reader_(std::make_shared<StreamReader>()),
          due_timer_(connection_.stream->stream.get_executor()),
          deferring_(*task.store, task.state, [wake_up = task.wake] { wake(*wake_up); }) {
        line_buffer_.reserve(512);
        replies_.rejoin_channels = rejoin_channels;
    }

    ~ConnectionLoop() {
        // Ends a pending read, whose handler then releases the stream.
        asio::error_code ignored;
        connection_.stream->stream.lowest_layer().close(ignored);
    }

    asio::awaitable<CommandResult> run();

  private:
    asio::awaitable<CommandResult> send(std::string line) {
        return connection_.send_line(std::move(line));
    }
    // The limits of one cycle: a text that ends the connection, or a heartbeat to send.
    std::variant<std::monostate, std::string, HeartbeatPing> run_checks();
    // A snapshot is made only `between_lines`: in the middle of one the state is the same.
    bool ready_event(Event& event, bool between_lines);
    asio::awaitable<void> wait_for_event(Event& event);
    asio::awaitable<std::optional<CommandResult>> on_line();
    // The first instant at which run_checks acts without an event: the end of the list's or
    // the registration's time limit, or the heartbeat's next step.
    Instant next_check() const;
    void refresh_clock() {
        now_ = task_.options.clock->now();
        received_at_ = task_.options.clock->wall_millis();
    }
    bool check_due() const { return now_ >= next_check_; }

    SessionTask& task_;
    protocol::ProtocolState& state_;
    Connection connection_;
    std::shared_ptr<StreamReader> reader_;
    asio::steady_timer due_timer_;

    std::string line_buffer_;
    Instant registration_deadline_{};
    ReplyState replies_;
    std::optional<ListWatchdog> list_watchdog_;

    Instant next_check_{};
    // Read once per event that is not a byte in the middle of a line, so that the byte loop
    // stays free of clock reads; the checks then see an instant at most one line old.
    Instant now_{};
    std::uint64_t received_at_ = 0;  // the wall clock at the same reading, for the lines
    // A publish only marks the state changed; the snapshot is made as an event of its own, once
    // the page has acknowledged the last one. A burst of changes, chat or any other, thus costs
    // one snapshot per acknowledgement.
    SnapshotStore::Deferring deferring_;
};

asio::awaitable<CommandResult> ConnectionLoop::run() {
    for (std::string line : {std::string("CAP LS 302"), "NICK " + state_.snapshot().nickname,
                             std::string("USER quorvel 0 * :Quorvel")}) {
        if (auto sent = co_await send(std::move(line)); !sent) {
            co_return sent;
        }
    }
    // The deadline is there before any state says "registering", so that whoever sees that
    // state sees the time limit running.
    refresh_clock();
    registration_deadline_ = now_ + 30s;
    replies_.heartbeat.last_inbound = now_;
    state_.snapshot().status = protocol::SessionStatus::registering;
    task_.publish();

    bool mid_line = false;
    while (true) {
        // The checks and the choice of event are plain calls: a byte already in the buffer
        // costs no coroutine frame, no suspension and no timer. After a byte in the middle
        // of a line neither the clock reading nor the state they test has changed, so their
        // outcome is the previous cycle's and they are skipped.
        if (!mid_line) {
            auto checked = run_checks();
            if (auto* ended = std::get_if<std::string>(&checked)) {
                co_return failed(std::move(*ended));
            }
            if (auto* ping = std::get_if<HeartbeatPing>(&checked)) {
                if (auto sent = co_await send(std::move(ping->line)); !sent) {
                    co_return sent;
                }
            }
            next_check_ = next_check();
        }
        Event event;
        if (!ready_event(event, !mid_line)) {
            co_await wait_for_event(event);
        }
        mid_line = false;
        switch (event) {
            case Event::snapshot:
                deferring_.flush();
                break;
            case Event::byte: {
                if (reader_->begin == reader_->end) {
                    co_return failed("Server connection closed");
                }
                const char byte = reader_->buffer[reader_->begin++];
                if (byte != '\n') {
                    if (line_buffer_.size() >= frame_limit) {
                        co_return failed("Server frame limit exceeded");
                    }
                    line_buffer_.push_back(byte);
                    mid_line = true;
                    break;
                }
                refresh_clock();
                if (auto ended = co_await on_line()) {
                    co_return *ended;
                }
                break;
            }
            case Event::mailbox: {
                auto entry = task_.mailbox.try_take();
                if (!entry) {
                    if (task_.mailbox.closed()) {
                        co_return CommandResult{};
                    }
                    break;
                }
                if (!entry->reply.requester_waiting()) {
                    break;
                }
                if (co_await execute_connected_command(std::move(*entry), connection_)) {
                    co_return CommandResult{};
                }
                if (const auto& broken = connection_.write_failure()) {
                    co_return failed(*broken);
                }
                break;
            }
            case Event::due:
                // The checks at the top of the next cycle do what is due.
                break;
        }
        if (!mid_line) {
            refresh_clock();
        }
    }
}

std::variant<std::monostate, std::string, HeartbeatPing> ConnectionLoop::run_checks() {
    if (state_.snapshot().listing) {
        if (!list_watchdog_ ||
            list_watchdog_->generation != state_.snapshot().directory_generation) {
            list_watchdog_ = ListWatchdog{state_.snapshot().directory_generation, now_};
        } else if (whole_seconds_between(list_watchdog_->started_at, now_) >=
                   static_cast<std::uint64_t>(list_time_limit.count())) {
            return std::string(list_timed_out_text);
        }
    } else {
        list_watchdog_.reset();
    }
    if (state_.snapshot().status == protocol::SessionStatus::ready) {
        auto action = heartbeat_check(replies_.heartbeat, now_);
        if (auto* failed = std::get_if<HeartbeatFailed>(&action)) {
            return std::move(failed->error);
        }
        if (auto* ping = std::get_if<HeartbeatPing>(&action)) {
            return std::move(*ping);
        }
    } else if (now_ > registration_deadline_) {
        return "Registration timed out; verify the nickname and server";
    }
    return std::monostate{};
}

// One event per cycle. A snapshot that can be sent comes first, so that no flood holds it back;
// the other branches are looked at from a random start, cyclically, so a flood on one cannot
// starve the others.
bool ConnectionLoop::ready_event(Event& event, bool between_lines) {
    if (between_lines && deferring_.flush_wanted()) {
        event = Event::snapshot;
        return true;
    }
    StreamReader::refill(reader_, connection_.stream, task_.wake);
    const unsigned start = task_.pick(3);
    for (unsigned k = 0; k < 3; ++k) {
        switch ((start + k) % 3) {
            case 0:
                if (reader_->ready()) {
                    event = Event::byte;
                    return true;
                }
                break;
            case 1:
                if (task_.mailbox.maybe_ready()) {
                    event = Event::mailbox;
                    return true;
                }
                break;
            default:
                if (check_due()) {
                    event = Event::due;
                    return true;
                }
                break;
        }
    }
    return false;
}

asio::awaitable<void> ConnectionLoop::wait_for_event(Event& event) {
    do {
        co_await wait_for_wake(*task_.wake, due_timer_, *task_.options.clock, next_check_);
        refresh_clock();
        // A nickname save that failed on its own time is told by a publish of its own.
        task_.publish_waiting_failure();
        // After a wait the clock is read anew, so even in the middle of a line a snapshot that
        // the page's acknowledgement let go is made at once.
    } while (!ready_event(event, true));
}

Instant ConnectionLoop::next_check() const {
    // The registration's limit is passed only after its instant.
    Instant due = state_.snapshot().status == protocol::SessionStatus::ready
                      ? heartbeat_due(replies_.heartbeat)
                      : registration_deadline_ + Instant::duration(1);
    if (list_watchdog_) {
        due = std::min(due, list_watchdog_->started_at + list_time_limit);
    }
    return due;
}

asio::awaitable<std::optional<CommandResult>> ConnectionLoop::on_line() {
    if (!line_buffer_.empty() && line_buffer_.back() == '\r') {
        line_buffer_.pop_back();
    }
    auto message = protocol::parse_line(line_buffer_);
    if (!message) {
        co_return failed(message.error());
    }
    if (!protocol::valid_utf8(line_buffer_)) {
        replace_invalid_utf8(*message);
    }
    line_buffer_.clear();
    auto replies = reply_to_message(replies_, state_, *message, now_, received_at_);
    if (!replies) {
        co_return failed(std::move(replies.error()));
    }
    if (replies->pong) {
        if (auto sent = co_await send(std::move(*replies->pong)); !sent) {
            co_return sent;
        }
        state_.snapshot().pings += 1;
    }
    for (std::string& line : replies->lines) {
        if (auto sent = co_await send(std::move(line)); !sent) {
            co_return sent;
        }
    }
    task_.publish();
    co_return std::nullopt;
}

}  // namespace

asio::awaitable<CommandResult> run_connection(SessionTask& task, std::unique_ptr<TlsStream> stream,
                                              const std::vector<std::string>& rejoin_channels) {
    ConnectionLoop loop(task, std::move(stream), rejoin_channels);
    co_return co_await loop.run();
}

Connection::Connection(SessionTask& task, std::shared_ptr<TlsStream> stream)
    : task(task), stream(std::move(stream)), timer_(this->stream->stream.get_executor()) {}

asio::awaitable<CommandResult> Connection::send_line(std::string line) {
    if (write_failure_) {
        co_return failed(*write_failure_);
    }
    auto encoded = protocol::encode_line(std::move(line));
    if (!encoded) {
        co_return failed(encoded.error());
    }
    // The write is not cancelled at the limit: it owns its bytes and the stream until it
    // completes, and reports to the task's wake-up like every other source.
    auto write = std::make_shared<PendingWrite>();
    write->bytes = std::move(*encoded);
    asio::async_write(
        stream->stream, asio::buffer(write->bytes),
        [write, stream = stream, wake_up = task.wake](asio::error_code error, std::size_t) {
            write->done = true;
            write->error = error;
            wake(*wake_up);
        });
    const SessionClock& clock = *task.options.clock;
    const Instant deadline = clock.now() + write_limit;
    while (!write->done) {
        if (clock.now() >= deadline) {
            write_failure_ = std::string(send_timed_out_text);
            co_return failed(*write_failure_);
        }
        co_await wait_for_wake(*task.wake, timer_, clock, deadline);
    }
    if (write->error) {
        write_failure_ = "Connection write failed";
        co_return failed(*write_failure_);
    }
    co_return CommandResult{};
}

const protocol::View* channel_view(const protocol::ProtocolState& state, std::string_view name) {
    const auto& views = state.snapshot().views;
    auto found = views.find(protocol::casefold_string(name, state.case_mapping));
    return found != views.end() && found->second.kind == protocol::ViewKind::channel
               ? &found->second
               : nullptr;
}

}  // namespace quorvel::session
