#include "session/run_session.hpp"

#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>

#include "protocol/local_commands.hpp"
#include "protocol/text.hpp"
#include "session/connection.hpp"
#include "session/reconnect_storm.hpp"

namespace quorvel::session {
namespace {

// The directory's error on the connection after a channel list timed out.
constexpr std::string_view list_not_loaded_text =
    "Timed out on the last connection; refresh to load it";

// A connection attempt running beside the mailbox, with its own copy of the endpoint.
// Dropping the handle abandons it: the attempt ends at its next wait, and a stream it may
// still produce is closed.
struct Attempt {
    asio::cancellation_signal cancel;
    std::optional<TransportResult> result;
};

class AttemptHandle {
  public:
    AttemptHandle(SessionTask& task, const asio::any_io_executor& executor)
        : attempt_(std::make_shared<Attempt>()) {
        auto attempt = attempt_;
        auto wake_up = task.wake;
        asio::co_spawn(executor, open_transport(task.endpoint, task.options.transport),
                       asio::bind_cancellation_slot(
                           attempt->cancel.slot(),
                           [attempt, wake_up](std::exception_ptr error, TransportResult result) {
                               if (error) {
                                   attempt->result.emplace(transport_error(attempt_abandoned));
                               } else {
                                   attempt->result.emplace(std::move(result));
                               }
                               wake(*wake_up);
                           }));
    }
    ~AttemptHandle() {
        if (!attempt_->result) {
            attempt_->cancel.emit(asio::cancellation_type::terminal);
        }
    }
    AttemptHandle(const AttemptHandle&) = delete;
    AttemptHandle& operator=(const AttemptHandle&) = delete;

    std::optional<TransportResult>& result() { return attempt_->result; }

  private:
    std::shared_ptr<Attempt> attempt_;
};

class SessionRun {
  public:
    SessionRun(SessionTask& task, const asio::any_io_executor& executor)
        : task_(task), state_(task.state), clock_(*task.options.clock), timer_(executor) {}

    asio::awaitable<void> run();

  private:
    // What became of the back-off or the connection attempt while the mailbox was served.
    enum class Wait { finished, offline };

    void offline_command(MailboxEntry entry);
    // Serves one entry during back-off or connecting; true when the attempt is abandoned.
    bool attempt_command(MailboxEntry entry);
    // Serves the mailbox until `finished` holds or the attempt is abandoned, waking up on the
    // mailbox, on the connection attempt and at the deadline when there is one.
    asio::awaitable<Wait> serve_mailbox_until(std::function<bool()> finished,
                                              std::optional<Instant> deadline);
    // Waits (500 * 2^attempt) + jitter ms, longer after repeated quick drops for a state
    // limit, serving the mailbox meanwhile.
    asio::awaitable<Wait> backoff_sleep(std::uint32_t attempt, std::uint32_t jitter);
    asio::awaitable<std::variant<Wait, TransportResult>> connect();
    asio::awaitable<void> attempts();
    void attempt_start();
    // Records a failure; `connected` when a connection was established. True when another
    // attempt follows.
    bool failure(std::string text, bool connected);
    void go_offline();
    // The next entry to act on, skipping those nobody waits for; nullopt when none is there.
    std::optional<MailboxEntry> take_waited_entry();

    SessionTask& task_;
    protocol::ProtocolState& state_;
    const SessionClock& clock_;
    asio::steady_timer timer_;
    std::vector<std::string> rejoin_channels_;
    std::uint32_t attempt_ = 0;
    Instant connected_at_{};
    // Ready connections in a row that ended within a minute for a state limit.
    std::uint32_t quick_limit_drops_ = 0;
    // How the last established connection ended; empty when none did since Connect.
    // Attempts that connect nowhere keep it.
    std::string connection_ended_;
    // The last connection ended because its channel list timed out. The next connection
    // shows its directory as not loaded, so that the page asks for no list by itself: a server
    // whose list is that slow would otherwise end every following connection the same way.
    bool list_timed_out_ = false;
};

std::optional<MailboxEntry> SessionRun::take_waited_entry() {
    while (auto entry = task_.mailbox.try_take()) {
        if (entry->reply.requester_waiting()) {
            return entry;
        }
    }
    return std::nullopt;
}

asio::awaitable<void> SessionRun::run() {
    task_.publish();
    task_.mailbox.set_waiter(task_.wake);
    while (true) {
        auto entry = task_.mailbox.try_take();
        if (!entry) {
            if (task_.mailbox.closed()) {
                co_return;
            }
            task_.publish_waiting_failure();
            co_await wait_for_wake(*task_.wake, timer_, clock_, std::nullopt);
            continue;
        }
        if (!entry->reply.requester_waiting()) {
            continue;
        }
        if (auto* connect = std::get_if<Connect>(&entry->command)) {
            state_.snapshot().nickname = connect->nickname;
            state_.snapshot().error.reset();
            state_.snapshot().nickname_error.reset();
            entry->reply.send({});
            rejoin_channels_.clear();
            attempt_ = 0;
            quick_limit_drops_ = 0;
            connection_ended_.clear();
            list_timed_out_ = false;
            co_await attempts();
            continue;
        }
        offline_command(std::move(*entry));
    }
}

void SessionRun::offline_command(MailboxEntry entry) {
    if (std::holds_alternative<Disconnect>(entry.command)) {
        entry.reply.send({});
        return;
    }
    CommandResult result;
    if (auto* execute = std::get_if<Execute>(&entry.command)) {
        result = protocol::execute_local_command(state_, execute->input, clock_.wall_millis());
    } else if (auto* close = std::get_if<CloseView>(&entry.command)) {
        result = protocol::remove_view(state_, close->view_id);
    } else if (auto* clear = std::get_if<ClearView>(&entry.command)) {
        result = protocol::clear_view_lines(state_, clear->view_id);
    }
    entry.reply.send(std::move(result));
    task_.publish();
}

bool SessionRun::attempt_command(MailboxEntry entry) {
    if (std::holds_alternative<Disconnect>(entry.command)) {
        entry.reply.send({});
        return true;
    }
    if (std::holds_alternative<Connect>(entry.command)) {
        entry.reply.send(failed("A connection attempt is already in progress"));
        task_.publish();
        return false;
    }
    offline_command(std::move(entry));
    return false;
}

void SessionRun::attempt_start() {
    protocol::reset_for_new_attempt(state_);
    if (list_timed_out_) {
        state_.snapshot().directory_error = std::string(list_not_loaded_text);
    }
    state_.snapshot().epoch += 1;
    state_.snapshot().status =
        attempt_ == 0 ? protocol::SessionStatus::connecting : protocol::SessionStatus::reconnecting;
    task_.publish();
}

asio::awaitable<SessionRun::Wait> SessionRun::serve_mailbox_until(std::function<bool()> finished,
                                                                  std::optional<Instant> deadline) {
    while (true) {
        // When both are ready, either may go first.
        const bool mailbox_first = task_.pick(2) == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == mailbox_first) {
                if (task_.mailbox.maybe_ready()) {
                    if (auto entry = take_waited_entry()) {
                        if (attempt_command(std::move(*entry))) {
                            co_return Wait::offline;
                        }
                        break;
                    }
                    if (task_.mailbox.closed()) {
                        co_return Wait::offline;
                    }
                }
            } else if (finished()) {
                co_return Wait::finished;
            }
        }
        if (task_.mailbox.maybe_ready() || finished()) {
            continue;
        }
        task_.publish_waiting_failure();
        co_await wait_for_wake(*task_.wake, timer_, clock_, deadline);
    }
}

asio::awaitable<SessionRun::Wait> SessionRun::backoff_sleep(std::uint32_t attempt,
                                                            std::uint32_t jitter) {
    const auto deadline =
        clock_.now() + storm_backoff(backoff_delay(attempt, jitter), quick_limit_drops_);
    co_return co_await serve_mailbox_until([this, deadline] { return clock_.now() >= deadline; },
                                           deadline);
}

asio::awaitable<std::variant<SessionRun::Wait, TransportResult>> SessionRun::connect() {
    AttemptHandle attempt(task_, co_await asio::this_coro::executor);
    if (co_await serve_mailbox_until([&attempt] { return attempt.result().has_value(); },
                                     std::nullopt) == Wait::offline) {
        co_return Wait::offline;
    }
    co_return std::move(*attempt.result());
}

asio::awaitable<void> SessionRun::attempts() {
    while (true) {
        attempt_start();
        if (attempt_ > 0 &&
            co_await backoff_sleep(attempt_, backoff_jitter(clock_.wall_now())) == Wait::offline) {
            break;
        }
        auto connected = co_await connect();
        if (std::holds_alternative<Wait>(connected)) {
            break;
        }
        auto& transport = std::get<TransportResult>(connected);
        std::string failure_text;
        const bool established = transport.has_value();
        if (established) {
            connected_at_ = clock_.now();
            auto ended = co_await run_connection(task_, std::move(*transport), rejoin_channels_);
            if (ended) {
                break;
            }
            failure_text = ended.error();
        } else {
            failure_text = transport.error();
        }
        if (!failure(std::move(failure_text), established)) {
            break;
        }
    }
    go_offline();
}

bool SessionRun::failure(std::string text, bool connected) {
    const bool was_ready = state_.snapshot().status == protocol::SessionStatus::ready;
    const std::uint32_t next =
        next_attempt(attempt_, was_ready, clock_.now() - connected_at_, connection_ended_, text);
    bool stop = false;
    if (connected) {
        std::string told = repeated_limit_text(connection_ended_, text);
        connection_ended_ = text;
        if (!told.empty()) {
            // Told in place of the limit's own text, and in its one line.
            text = std::move(told);
            stop = true;
        }
    }
    std::vector<std::string> left_out;
    if (was_ready) {
        quick_limit_drops_ =
            count_quick_limit_drops(quick_limit_drops_, clock_.now() - connected_at_, text);
        rejoin_channels_ = joined_view_names(state_.snapshot().views);
        left_out = channels_not_to_rejoin(state_.snapshot().views, text);
        std::erase_if(rejoin_channels_, [&](const std::string& name) {
            return std::ranges::find(left_out, name) != left_out.end();
        });
    }
    attempt_ = next;
    // Like the channels to rejoin, this survives retries that fail before "ready".
    if (text == list_timed_out_text) {
        list_timed_out_ = true;
    } else if (was_ready) {
        list_timed_out_ = false;
    }
    state_.snapshot().recovery_notice = text;
    protocol::reset_connection_state(state_);
    state_.snapshot().status = protocol::SessionStatus::reconnecting;
    state_.snapshot().error = std::string(protocol::first_chars(text, protocol::max_error_chars));
    const std::uint64_t received_at = clock_.wall_millis();
    protocol::append_line(state_, "Status", protocol::ViewKind::status, "Local", text, "error",
                          received_at);
    for (const std::string& name : left_out) {
        protocol::append_line(state_, "Status", protocol::ViewKind::status, "Local",
                              not_rejoined_text(name), "system", received_at);
    }
    task_.publish();
    return !stop && attempt_ <= 2;
}

void SessionRun::go_offline() {
    protocol::reset_connection_state(state_);
    state_.snapshot().status = protocol::SessionStatus::offline;
    task_.publish();
    rejoin_channels_.clear();
    list_timed_out_ = false;
}

}  // namespace

asio::awaitable<void> run_session(SessionTask& task) {
    SessionRun run(task, co_await asio::this_coro::executor);
    co_await run.run();
}

std::uint32_t backoff_jitter(WallTime now) {
    const auto since_epoch = now.time_since_epoch();
    if (since_epoch.count() < 0) {
        return 0;
    }
    const auto millis = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000);
    return millis >= 500 ? millis - 500 : millis;
}

std::vector<std::string> joined_view_names(const protocol::ViewMap& views) {
    std::vector<std::string> names;
    for (const auto& [key, view] : views) {
        if (view.joined) {
            names.push_back(view.name);
        }
    }
    return names;
}

}  // namespace quorvel::session
