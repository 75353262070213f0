/*
 * Implements the test clock, the snapshot-level session harness and the reader that turns snapshot
 * JSON back into a protocol::Snapshot. TestClock adds an atomic offset either to real time or to a
 * fixed start instant. It records every timer instant the session arms, so a test can wait for
 * one, and it wakes the registered notifiers on each advance. SessionHarness starts a session on
 * that clock, and its page parses every snapshot with snapshot_from_json. snapshot_from_json walks
 * the fields through visit_snapshot_fields and reads the views with member keys built from the
 * prefixes and mapping.
 */
#include "session_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <deque>
#include <future>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

#include "protocol/member_keys.hpp"
#include "quorvel/snapshot_fields.hpp"
#include "session/snapshot_json.hpp"

namespace quorvel::session::testing {

// For example, a frozen clock after two advance(500ms) calls reads frozen_at_ plus 1 s; a running
// one reads real time plus 1 s.
Instant TestClock::now() const {
    return (mode_ == Mode::running ? std::chrono::steady_clock::now() : frozen_at_) + offset();
}

// The instant is recorded before the expiry is computed, so wait_for_timer sees every armed
// instant even on a frozen clock.
std::chrono::steady_clock::time_point TestClock::timer_expiry(Instant when) const {
    {
        std::lock_guard lock(mutex_);
        armed_.push_back(when);
        armed_changed_.notify_all();
    }
    if (mode_ == Mode::running) {
        // A running instant is real time plus the offset, so subtracting the offset gives the real
        // expiry; an offset of 1 s and an instant of now() + 2 s give a real expiry 2 s away.
        return when - offset();
    }
    // A frozen clock reaches a later instant only by a jump, which wakes the waiters anyway.
    const auto real_now = std::chrono::steady_clock::now();
    // With the frozen clock at T, a timer for T expires at once, and one for T + 1 ms gets
    // real_now plus 24 hours.
    return when <= now() ? real_now : real_now + std::chrono::hours(24);
}

WallTime TestClock::wall_now() const {
    std::lock_guard lock(mutex_);
    return wall_ ? *wall_ : std::chrono::system_clock::now();
}

void TestClock::on_jump(std::weak_ptr<Notify> wake_up) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(std::move(wake_up));
}

void TestClock::advance(std::chrono::milliseconds by) {
    // The offset is atomic so now() reads it without the mutex. The waiters are then woken under
    // the lock that on_jump takes, and notifiers that have already expired are skipped.
    offset_ns_ += std::chrono::nanoseconds(by).count();
    std::lock_guard lock(mutex_);
    for (const auto& waiter : waiters_) {
        if (auto wake_up = waiter.lock()) {
            wake(*wake_up);
        }
    }
}

// Matches any armed instant not cleared by forget_timers, including one armed before this call,
// since armed_ only grows until it is cleared.
bool TestClock::wait_for_timer(Instant when, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return armed_changed_.wait_for(lock, timeout, [&] {
        return std::find(armed_.begin(), armed_.end(), when) != armed_.end();
    });
}

void TestClock::forget_timers() {
    std::lock_guard lock(mutex_);
    armed_.clear();
}

void TestClock::set_wall_time(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

SessionHarness::SessionHarness(ServerEndpoint endpoint, TransportLimits limits,
                               TestClock::Mode clock_mode, std::shared_ptr<NicknameMemory> settings)
    : clock(std::make_shared<TestClock>(clock_mode)) {
    SessionOptions options;
    options.clock = clock;
    options.transport = limits;
    session = start_session(runtime, std::move(endpoint), std::move(settings), options);
    page_.start(
        *session.store,
        [](const std::string& text) {
            // Parsing and then serialising again must give back the text byte for byte, so a field
            // the reader drops or misreads fails the test that owns the harness.
            auto snapshot = snapshot_from_json(text);
            // What the tests read is exactly what was sent.
            EXPECT_EQ(SnapshotWriter().serialize_snapshot(snapshot).value_or(""), text);
            return snapshot;
        },
        [](const protocol::Snapshot& snapshot) { return snapshot.revision; });
    // Once the task's first publish is acknowledged, the store sends the next change at once,
    // so a test sees a state that lasts only until the next publish (a first attempt that
    // fails at once, say).
    page_.wait_acknowledged(1, 10s);
}

SessionHarness::~SessionHarness() {
    std::promise<int> exited;
    // The callback captures the stack-local promise, so the wait must end before the destructor
    // goes on; the page stops only after the session has exited.
    spawn_shutdown(runtime, session, [&](int status) { exited.set_value(status); });
    exited.get_future().wait();
    page_.shut_down();
}

CommandResult SessionHarness::command(SessionCommand command) {
    // Blocks the calling thread until the command's result comes back from the runtime.
    return asio::co_spawn(runtime.executor(), send_command(session, std::move(command)),
                          asio::use_future)
        .get();
}

std::string SessionHarness::command_text(SessionCommand command) {
    auto result = this->command(std::move(command));
    return result ? "ok" : result.error();
}

std::optional<protocol::Snapshot> SessionHarness::wait_for(
    const std::function<bool(const protocol::Snapshot&)>& test, std::chrono::milliseconds timeout) {
    return page_.wait_for(test, timeout);
}

std::optional<protocol::Snapshot> SessionHarness::wait_status(const std::string& status,
                                                              std::chrono::milliseconds timeout) {
    return wait_for(
        [&](const protocol::Snapshot& s) { return session_status_text(s.status) == status; },
        timeout);
}

std::vector<protocol::Snapshot> SessionHarness::published() {
    return page_.received();
}

std::size_t SessionHarness::published_count() {
    // Returns the revision, not the number received, so states that acknowledgement pacing left
    // out still count.
    return page_.last_revision();
}

namespace {

using nlohmann::json;

// A JSON null becomes an empty optional; any other value must be a string, or get<std::string>
// throws.
std::optional<std::string> optional_text(const json& value) {
    return value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
}

template <typename Enum, typename Text>
Enum enum_of(const json& value, std::initializer_list<Enum> values, Text text_of) {
    const auto text = value.get<std::string>();
    for (const Enum candidate : values) {
        if (text_of(candidate) == text) {
            return candidate;
        }
    }
    throw std::invalid_argument("unknown value " + text);
}

// The members in the order received, which a mode change may have left out of member order.
protocol::MemberList members_of(const json& entries, const protocol::MemberKeys& keys) {
    protocol::MemberList members;
    // The second pass sets position i to entry i, so the list ends in the received order whatever
    // order add left it in.
    for (const auto& entry : entries) {
        members.add(keys, entry.get<std::string>(), entries.size());
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        members.replace(keys, i, entries[i].get<std::string>());
    }
    return members;
}

// Reads the record's fields under their keys, each value with `read_value`.
template <typename Record, typename ReadValue>
void read_record(const json& object, Record& record, ReadValue&& read_value) {
    // object.at throws on a missing key, so every field the record visits must be present in the
    // JSON, even if only as null.
    visit_snapshot_fields(record, [&](const SnapshotKey& key, auto& field) {
        read_value(object.at(key.name), field);
    });
}

// The values read the same way wherever they stand; the views, whose members
// are ordered by the snapshot's prefixes and mapping, are the caller's.
struct PlainValue {
    // Numbers, strings and string lists are copied as they stand; a JSON type that does not match
    // makes get throw.
    template <typename Value>
    requires std::is_arithmetic_v<Value> || std::same_as<Value, std::string> ||
        std::same_as<Value, std::vector<std::string>>
    void operator()(const json& value, Value& field) const { field = value.get<Value>(); }
    void operator()(const json& value, std::optional<std::string>& field) const {
        field = optional_text(value);
    }
    // A null leaves the field untouched, which for a fresh record means empty.
    void operator()(const json& value, std::optional<bool>& field) const {
        if (!value.is_null()) {
            field = value.get<bool>();
        }
    }
    void operator()(const json& value, protocol::ViewKind& field) const {
        using protocol::ViewKind;
        field = enum_of(value,
                        {ViewKind::status, ViewKind::channel, ViewKind::query, ViewKind::archive},
                        view_kind_text);
    }
    void operator()(const json& value, protocol::SessionStatus& field) const {
        using protocol::SessionStatus;
        field =
            enum_of(value,
                    {SessionStatus::offline, SessionStatus::connecting, SessionStatus::registering,
                     SessionStatus::ready, SessionStatus::reconnecting},
                    session_status_text);
    }
    // emplace adds to what the map holds and never overwrites a key already there.
    void operator()(const json& value, std::map<std::string, bool, std::less<>>& field) const {
        for (const auto& [key, flag] : value.items()) {
            field.emplace(key, flag.get<bool>());
        }
    }
    // A non-null object fills a fresh record in place; a null leaves the optional empty.
    template <typename Record>
    void operator()(const json& value, std::optional<Record>& field) const {
        if (!value.is_null()) {
            read_record(value, field.emplace(), *this);
        }
    }
    template <typename Records>
    requires std::same_as<Records, std::vector<protocol::DirectoryEntry>> ||
        std::same_as<Records, std::deque<protocol::Line>>
    void operator()(const json& value, Records& field) const {
        // Appends one record per JSON entry, so a list that already holds elements grows rather
        // than being replaced.
        for (const auto& entry : value) {
            read_record(entry, field.emplace_back(), *this);
        }
    }
};

}  // namespace

protocol::Snapshot snapshot_from_json(std::string_view text) {
    const json s = json::parse(text);
    protocol::Snapshot snapshot;
    const PlainValue plain;
    read_record(s, snapshot, [&](const json& value, auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        // Views are the one field read specially, because a MemberList needs MemberKeys built from
        // the prefixes and mapping that are already read by this point.
        if constexpr (std::is_same_v<Field, protocol::ViewMap>) {
            // The views come after the prefixes and the mapping in key order.
            const protocol::MemberKeys keys(snapshot.prefixes, snapshot.mapping);
            for (const auto& [key, entry] : value.items()) {
                protocol::View view;
                read_record(entry, view, [&](const json& view_value, auto& view_field) {
                    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(view_field)>,
                                                 protocol::MemberList>) {
                        view_field = members_of(view_value, keys);
                    } else {
                        plain(view_value, view_field);
                    }
                });
                field.emplace(key, std::move(view));
            }
        } else {
            plain(value, field);
        }
    });
    return snapshot;
}

// A key with no view gives an empty list, the same result as a view with no lines.
std::vector<std::string> line_texts(const protocol::Snapshot& snapshot, const std::string& key) {
    std::vector<std::string> texts;
    auto found = snapshot.views.find(key);
    if (found != snapshot.views.end()) {
        for (const auto& line : found->second.lines) {
            texts.push_back(line.text);
        }
    }
    return texts;
}

}  // namespace quorvel::session::testing
