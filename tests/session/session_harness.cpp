#include "session_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "protocol/member_keys.hpp"
#include "session/snapshot_json.hpp"

namespace quorvel::session::testing {

Instant TestClock::now() const {
    return (mode_ == Mode::running ? std::chrono::steady_clock::now() : frozen_at_) + offset();
}

std::chrono::steady_clock::time_point TestClock::timer_expiry(Instant when) const {
    {
        std::lock_guard lock(mutex_);
        armed_.push_back(when);
        armed_changed_.notify_all();
    }
    if (mode_ == Mode::running) {
        return when - offset();
    }
    // A frozen clock reaches a later instant only by a jump, which wakes the waiters anyway.
    const auto real_now = std::chrono::steady_clock::now();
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
    offset_ns_ += std::chrono::nanoseconds(by).count();
    std::lock_guard lock(mutex_);
    for (const auto& waiter : waiters_) {
        if (auto wake_up = waiter.lock()) {
            wake(*wake_up);
        }
    }
}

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
    spawn_shutdown(runtime, session, [&](int status) { exited.set_value(status); });
    exited.get_future().wait();
    page_.shut_down();
}

CommandResult SessionHarness::command(SessionCommand command) {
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
    return page_.last_revision();
}

namespace {

using nlohmann::json;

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
    for (const auto& entry : entries) {
        members.add(keys, entry.get<std::string>(), entries.size());
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        members.replace(keys, i, entries[i].get<std::string>());
    }
    return members;
}

}  // namespace

protocol::Snapshot snapshot_from_json(std::string_view text) {
    using protocol::SessionStatus;
    using protocol::ViewKind;
    const json s = json::parse(text);
    protocol::Snapshot snapshot;
    snapshot.topic_limit = s.at("topic_limit");
    snapshot.away_limit = s.at("away_limit");
    if (const auto& result = s.at("topic_result"); !result.is_null()) {
        snapshot.topic_result = protocol::TopicResult{result.at("sequence"), result.at("channel"),
                                                      optional_text(result.at("topic")),
                                                      optional_text(result.at("error"))};
    }
    if (const auto& away = s.at("away"); !away.is_null()) {
        snapshot.away = away.get<bool>();
    }
    for (const auto& [nick, away] : s.at("away_nicks").items()) {
        snapshot.away_nicks.emplace(nick, away.get<bool>());
    }
    snapshot.recovery_notice = optional_text(s.at("recovery_notice"));
    snapshot.ignored = s.at("ignored").get<std::vector<std::string>>();
    snapshot.ignored_messages = s.at("ignored_messages");
    snapshot.flood_messages = s.at("flood_messages");
    snapshot.directory_generation = s.at("directory_generation");
    snapshot.directory_complete = s.at("directory_complete");
    snapshot.directory_truncated = s.at("directory_truncated");
    snapshot.directory_error = optional_text(s.at("directory_error"));
    if (const auto& failure = s.at("join_failure"); !failure.is_null()) {
        snapshot.join_failure = protocol::JoinFailure{failure.at("sequence"), failure.at("channel"),
                                                      failure.at("message")};
    }
    snapshot.mapping = s.at("mapping");
    snapshot.prefixes = s.at("prefixes");
    for (const auto& entry : s.at("directory")) {
        snapshot.directory.push_back({entry.at("name"), entry.at("members"), entry.at("topic")});
    }
    snapshot.listing = s.at("listing");
    snapshot.revision = s.at("revision");
    snapshot.epoch = s.at("epoch");
    snapshot.status =
        enum_of(s.at("status"),
                {SessionStatus::offline, SessionStatus::connecting, SessionStatus::registering,
                 SessionStatus::ready, SessionStatus::reconnecting},
                session_status_text);
    snapshot.nickname = s.at("nickname");
    snapshot.confirmed_nickname = optional_text(s.at("confirmed_nickname"));
    snapshot.message_prefix = optional_text(s.at("message_prefix"));
    snapshot.nickname_error = optional_text(s.at("nickname_error"));
    snapshot.endpoint = s.at("endpoint");
    snapshot.error = optional_text(s.at("error"));
    snapshot.pings = s.at("pings");
    const protocol::MemberKeys keys(snapshot.prefixes, snapshot.mapping);
    for (const auto& [key, v] : s.at("views").items()) {
        protocol::View view;
        view.id = v.at("id");
        view.name = v.at("name");
        view.kind = enum_of(
            v.at("kind"), {ViewKind::status, ViewKind::channel, ViewKind::query, ViewKind::archive},
            view_kind_text);
        view.joined = v.at("joined");
        view.topic = v.at("topic");
        view.members = members_of(v.at("members"), keys);
        for (const auto& l : v.at("lines")) {
            view.lines.push_back({l.at("historical"), l.at("received_at"), l.at("id"),
                                  l.at("sender"), l.at("text"), l.at("kind")});
        }
        snapshot.views.emplace(key, std::move(view));
    }
    return snapshot;
}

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
