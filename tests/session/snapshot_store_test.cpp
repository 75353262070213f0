#include "session/snapshot_store.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/state.hpp"
#include "session/session.hpp"
#include "tls_peer.hpp"

namespace quorvel::session {
namespace {

// The wall-clock time that every line here is stamped with.
constexpr std::uint64_t at = 1'700'000'000'000;

using namespace std::chrono_literals;

// What one channel received, kept after the store has released the channel.
struct Received {
    std::vector<std::string> texts;
    bool released = false;
    bool fail_next = false;

    std::vector<std::uint64_t> revisions() const {
        std::vector<std::uint64_t> out;
        for (const std::string& text : texts) {
            out.push_back(nlohmann::json::parse(text).at("revision").get<std::uint64_t>());
        }
        return out;
    }
};

class RecordingSubscriber : public SnapshotSubscriber {
  public:
    explicit RecordingSubscriber(std::shared_ptr<Received> received)
        : received_(std::move(received)) {}
    ~RecordingSubscriber() override { received_->released = true; }

    std::expected<void, std::string> send(std::string json) override {
        if (received_->fail_next) {
            return std::unexpected("channel closed");
        }
        received_->texts.push_back(std::move(json));
        return {};
    }

  private:
    std::shared_ptr<Received> received_;
};

class RecordingMemory : public NicknameMemory {
  public:
    std::expected<void, std::string> save_last_nickname(std::string_view nickname) override {
        saved.emplace_back(nickname);
        if (error) {
            return std::unexpected(*error);
        }
        return {};
    }
    std::optional<std::string> take_failure() override {
        if (later.empty()) {
            return std::nullopt;
        }
        std::string text = later.front();
        later.erase(later.begin());
        return text;
    }
    void on_failure(std::function<void()> callback) override { waiting = std::move(callback); }

    // A save that failed after it had been answered.
    void fail_later(std::string text) {
        later.push_back(std::move(text));
        waiting();
    }

    std::vector<std::string> saved;
    std::optional<std::string> error;
    std::vector<std::string> later;
    std::function<void()> waiting;
};

class SnapshotStoreTest : public ::testing::Test {
  protected:
    SnapshotStoreTest()
        : state_(protocol::initial_state("irc.example.net:6697 (TLS)", {})),
          store_(state_.snapshot()) {}

    std::shared_ptr<Received> subscribe() {
        auto received = std::make_shared<Received>();
        store_.subscribe_snapshots(std::make_unique<RecordingSubscriber>(received));
        return received;
    }

    void publish(int times = 1) {
        for (int i = 0; i < times; ++i) {
            store_.publish_snapshot(state_, at);
        }
    }

    using Revisions = std::vector<std::uint64_t>;

    protocol::ProtocolState state_;
    SnapshotStore store_;
};

TEST_F(SnapshotStoreTest, PublishesWaitForTheFirstSubscriber) {
    publish(3);
    EXPECT_EQ(state_.snapshot().revision, 3u);
    const auto page = subscribe();
    EXPECT_EQ(page->revisions(), Revisions{3});
    EXPECT_EQ(page->texts[0], SnapshotWriter().serialize_snapshot(state_.snapshot()).value());
}

TEST_F(SnapshotStoreTest, AcknowledgementSendsOnlyTheNewest) {
    publish(4);
    const auto page = subscribe();  // 4 in flight
    publish();                      // 5
    publish();                      // 6
    publish();                      // 7
    EXPECT_EQ(page->revisions(), Revisions{4});
    store_.acknowledge_snapshot(4);
    EXPECT_EQ(page->revisions(), (Revisions{4, 7}));

    // Acknowledging the newest sends nothing; the next publish goes at once.
    store_.acknowledge_snapshot(7);
    EXPECT_EQ(page->revisions(), (Revisions{4, 7}));
    publish();
    EXPECT_EQ(page->revisions(), (Revisions{4, 7, 8}));
}

// Each publish refreshes the latest snapshot in place; whatever changed, what
// is sent is the state as it stands, and the state keeps all its views.
TEST_F(SnapshotStoreTest, LatestFollowsEveryChange) {
    const auto page = subscribe();
    const auto publish_and_check = [&](const char* step) {
        store_.acknowledge_snapshot(state_.snapshot().revision);
        const protocol::ProtocolState before = state_;
        publish();
        ASSERT_EQ(page->revisions().back(), state_.snapshot().revision) << step;
        EXPECT_EQ(page->texts.back(),
                  SnapshotWriter().serialize_snapshot(state_.snapshot()).value())
            << step;
        EXPECT_EQ(state_.snapshot().views, before.snapshot().views) << step;
    };
    for (int i = 0; i < 5; ++i) {
        protocol::append_line(state_, "#lobby", protocol::ViewKind::channel, "amy",
                              "hello " + std::to_string(i), "message", at);
    }
    publish_and_check("channel opened");
    state_.snapshot().views.at("#lobby").lines.pop_front();
    state_.snapshot().views.at("#lobby").lines.back().text = "longer text than the one before it";
    state_.snapshot().views.at("#lobby").members = {"@amy", "bob"};
    publish_and_check("lines and members changed");
    state_.snapshot().views["archive:view-2"] = std::move(state_.snapshot().views.at("#lobby"));
    state_.snapshot().views.erase("#lobby");
    state_.snapshot().error = "Connection lost";
    publish_and_check("re-keyed");
    protocol::append_line(state_, "bob", protocol::ViewKind::query, "bob", "hi", "message", at);
    state_.snapshot().views.at("status").lines.clear();
    publish_and_check("view added, lines cleared");
    state_.snapshot().views.clear();
    publish_and_check("no views");
}

TEST_F(SnapshotStoreTest, OtherRevisionsChangeNothing) {
    publish(4);
    const auto page = subscribe();
    publish();  // 5, waiting: 4 is in flight
    store_.acknowledge_snapshot(4);
    ASSERT_EQ(page->revisions(), (Revisions{4, 5}));
    publish();  // 6
    for (const std::uint64_t other : {0u, 4u, 6u, 9u}) {
        store_.acknowledge_snapshot(other);
    }
    publish();  // 7
    EXPECT_EQ(page->revisions(), (Revisions{4, 5}));
    store_.acknowledge_snapshot(5);
    EXPECT_EQ(page->revisions(), (Revisions{4, 5, 7}));
    // A second acknowledgement of the same revision is ignored.
    store_.acknowledge_snapshot(5);
    publish();
    EXPECT_EQ(page->revisions(), (Revisions{4, 5, 7}));
}

TEST_F(SnapshotStoreTest, NewSubscriberGetsTheLatestAtOnce) {
    publish();
    const auto first = subscribe();  // 1 in flight
    publish(2);                      // 3
    const auto second = subscribe();
    EXPECT_TRUE(first->released);
    EXPECT_EQ(first->revisions(), Revisions{1});
    EXPECT_EQ(second->revisions(), Revisions{3});
    // The old revision no longer counts; the new one does, from whoever sends it.
    store_.acknowledge_snapshot(1);
    publish();  // 4
    EXPECT_EQ(second->revisions(), Revisions{3});
    store_.acknowledge_snapshot(3);
    EXPECT_EQ(second->revisions(), (Revisions{3, 4}));
}

TEST_F(SnapshotStoreTest, FailedHandOverDropsTheChannel) {
    const auto page = subscribe();  // 0
    store_.acknowledge_snapshot(0);
    page->fail_next = true;
    publish();  // 1: fails
    EXPECT_TRUE(page->released);
    publish(2);  // 3: only kept
    const auto again = subscribe();
    EXPECT_EQ(again->revisions(), Revisions{3});
    EXPECT_EQ(page->texts.size(), 1u);
}

TEST_F(SnapshotStoreTest, TextThatCannotBeWrittenDropsTheChannel) {
    const auto page = subscribe();
    store_.acknowledge_snapshot(0);
    protocol::append_line(state_, "Status", protocol::ViewKind::status, "Server", "bad \xff byte",
                          "system", at);
    publish();
    EXPECT_TRUE(page->released);
    EXPECT_EQ(page->texts.size(), 1u);
}

TEST_F(SnapshotStoreTest, ConfirmedNicknameIsRememberedOncePerChange) {
    const auto memory = std::make_shared<RecordingMemory>();
    store_.set_settings(memory);
    publish();
    protocol::confirm_nickname(state_, "Ann");
    publish(2);
    EXPECT_EQ(memory->saved, std::vector<std::string>{"Ann"});
    // A change of letter case alone is a change.
    protocol::confirm_nickname(state_, "ann");
    publish();
    EXPECT_EQ(memory->saved, (std::vector<std::string>{"Ann", "ann"}));
}

TEST_F(SnapshotStoreTest, NoSettingsMeansNoSave) {
    protocol::confirm_nickname(state_, "Ann");
    publish();
    const auto memory = std::make_shared<RecordingMemory>();
    store_.set_settings(memory);
    publish();
    EXPECT_TRUE(memory->saved.empty()) << "the latest snapshot already holds the nickname";
}

TEST_F(SnapshotStoreTest, FailedSaveIsReportedInTheSameSnapshot) {
    const auto memory = std::make_shared<RecordingMemory>();
    memory->error = std::string(310, 'e');
    store_.set_settings(memory);
    const auto page = subscribe();
    store_.acknowledge_snapshot(0);
    protocol::confirm_nickname(state_, "Ann");
    publish();
    ASSERT_EQ(page->texts.size(), 2u);
    const auto snapshot = nlohmann::json::parse(page->texts[1]);
    EXPECT_EQ(snapshot.at("error"), std::string(300, 'e'));
    const auto& last = snapshot.at("views").at("status").at("lines").back();
    EXPECT_EQ(last.at("text"), std::string(310, 'e'));
    EXPECT_EQ(last.at("sender"), "Local");
    EXPECT_EQ(last.at("kind"), "error");
    // Not tried again until the nickname changes.
    publish();
    EXPECT_EQ(memory->saved.size(), 1u);
}

// A save that fails after its answer wakes the session task and is told by its next publish, once,
// in the order the failures happened, before the failure of a save of that same publish.
TEST_F(SnapshotStoreTest, FailedSaveAfterItsAnswerIsToldByTheNextPublishOnce) {
    const auto memory = std::make_shared<RecordingMemory>();
    int wakes = 0;
    store_.set_settings(memory, [&] { ++wakes; });
    const auto page = subscribe();
    store_.acknowledge_snapshot(0);
    EXPECT_FALSE(store_.failure_waiting());
    memory->fail_later("first");
    memory->fail_later("second");
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(store_.failure_waiting());
    memory->error = "third";
    protocol::confirm_nickname(state_, "Ann");
    publish();
    EXPECT_FALSE(store_.failure_waiting());
    ASSERT_EQ(page->texts.size(), 2u);
    const auto snapshot = nlohmann::json::parse(page->texts[1]);
    EXPECT_EQ(snapshot.at("error"), "third");
    std::vector<std::string> errors;
    for (const auto& line : snapshot.at("views").at("status").at("lines")) {
        if (line.at("kind") == "error") {
            errors.push_back(line.at("text"));
        }
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"first", "second", "third"}));
}

// While deferring, a publish that cannot be sent makes nothing; the acknowledgement or a new
// subscriber asks for a flush, which sends the state as it then stands.
TEST_F(SnapshotStoreTest, DeferredPublishesAreMadeWhenTheyCanBeSent) {
    int wakes = 0;
    std::optional<SnapshotStore::Deferring> deferring;
    deferring.emplace(store_, state_, [&] { ++wakes; });
    const auto page = subscribe();  // 0 in flight
    protocol::append_line(state_, "Status", protocol::ViewKind::status, "Server", "one", "system",
                          at);
    publish(3);  // 3, put off
    EXPECT_EQ(page->revisions(), Revisions{0});
    EXPECT_FALSE(deferring->flush_wanted());
    deferring->flush();  // nothing to send while 0 awaits its acknowledgement
    EXPECT_EQ(page->revisions(), Revisions{0});

    store_.acknowledge_snapshot(0);
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(deferring->flush_wanted());
    EXPECT_EQ(page->revisions(), Revisions{0});
    protocol::append_line(state_, "Status", protocol::ViewKind::status, "Server", "two", "system",
                          at);
    deferring->flush();
    EXPECT_FALSE(deferring->flush_wanted());
    ASSERT_EQ(page->revisions(), (Revisions{0, 3}));
    EXPECT_EQ(page->texts.back(), SnapshotWriter().serialize_snapshot(state_.snapshot()).value());

    // A second flush has nothing new; acknowledging what was flushed sends nothing.
    deferring->flush();
    store_.acknowledge_snapshot(3);
    EXPECT_EQ(page->revisions(), (Revisions{0, 3}));
    EXPECT_EQ(wakes, 1);

    // A publish that can be sent is made by the next flush too, without a wake-up: the
    // session task flushes between any two events. A subscriber arriving while a change is
    // put off gets it through a flush as well.
    publish();  // 4, for the next flush
    EXPECT_TRUE(deferring->flush_wanted());
    EXPECT_EQ(page->revisions(), (Revisions{0, 3}));
    publish();  // 5, put off
    const auto second = subscribe();
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(second->texts.empty());
    deferring->flush();
    EXPECT_EQ(second->revisions(), Revisions{5});

    // Without the deferring, publishes make their snapshot at once again.
    publish();  // 6, waiting for 5
    deferring.reset();
    publish();  // 7, made
    store_.acknowledge_snapshot(5);
    EXPECT_EQ(second->revisions(), (Revisions{5, 7}));
    EXPECT_EQ(wakes, 2);
}

// The session task may run the moment it is woken, on another thread, and look once: the flush
// it is woken for must already be wanted then, or it goes back to sleep with the change unsent.
TEST_F(SnapshotStoreTest, WokenSessionTaskFindsItsFlush) {
    std::optional<SnapshotStore::Deferring> deferring;
    std::vector<bool> found_at_wake;
    deferring.emplace(store_, state_, [&] { found_at_wake.push_back(deferring->flush_wanted()); });
    const auto page = subscribe();   // 0 in flight
    publish();                       // 1, put off
    store_.acknowledge_snapshot(0);  // wakes
    deferring->flush();
    publish();                       // 2, put off while 1 is in flight
    const auto again = subscribe();  // wakes
    deferring->flush();
    EXPECT_EQ(found_at_wake, (std::vector<bool>{true, true}));
    EXPECT_EQ(page->revisions(), (Revisions{0, 1}));
    EXPECT_EQ(again->revisions(), Revisions{2});
}

// When the Deferring ends, a change still put off becomes the latest snapshot at once: a
// subscriber that comes before the next publish gets it, not an older state.
TEST(SnapshotStoreDeferring, EndMakesThePutOffChange) {
    using Revisions = std::vector<std::uint64_t>;
    enum class Page { absent, awaiting, acknowledged };
    struct Case {
        Page page;
        Revisions sent_at_end;         // what the page has once the Deferring ended
        Revisions after_ack;           // and after it acknowledges the first
        std::uint64_t subscribe_gets;  // what a new subscriber gets then
    };
    const std::vector<Case> cases = {
        {Page::absent, {}, {}, 2},
        {Page::awaiting, {0}, {0, 2}, 2},
        {Page::acknowledged, {0, 2}, {0, 2}, 2},
    };
    for (const Case& c : cases) {
        protocol::ProtocolState state = protocol::initial_state("irc.example.net:6697 (TLS)", {});
        SnapshotStore store(state.snapshot());
        auto received = std::make_shared<Received>();
        if (c.page != Page::absent) {
            store.subscribe_snapshots(std::make_unique<RecordingSubscriber>(received));
        }
        {
            const SnapshotStore::Deferring deferring(store, state, [] {});
            state.snapshot().status = protocol::SessionStatus::connecting;
            store.publish_snapshot(state, at);
            state.snapshot().status = protocol::SessionStatus::registering;
            store.publish_snapshot(state, at);
            if (c.page == Page::acknowledged) {
                store.acknowledge_snapshot(0);
            }
        }
        const auto page = static_cast<int>(c.page);
        EXPECT_EQ(received->revisions(), c.sent_at_end) << page;
        store.acknowledge_snapshot(0);
        EXPECT_EQ(received->revisions(), c.after_ack) << page;
        auto fresh = std::make_shared<Received>();
        store.subscribe_snapshots(std::make_unique<RecordingSubscriber>(fresh));
        ASSERT_EQ(fresh->texts.size(), 1u) << page;
        const auto snapshot = nlohmann::json::parse(fresh->texts[0]);
        EXPECT_EQ(snapshot.at("revision"), c.subscribe_gets) << page;
        EXPECT_EQ(snapshot.at("status"), "registering") << page;
    }
}

// A page that takes snapshots as the shell delivers them, queued, to be read in turn.
struct QueuedPage : SnapshotSubscriber {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> texts;
    std::expected<void, std::string> send(std::string json) override {
        std::lock_guard lock(mutex);
        texts.push_back(std::move(json));
        changed.notify_all();
        return {};
    }
    std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, timeout, [&] { return !texts.empty(); })) {
            return std::nullopt;
        }
        auto parsed = nlohmann::json::parse(texts.front());
        texts.pop_front();
        return parsed;
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex);
        return texts.size();
    }
};

// A session against a scripted peer, its snapshots taken by a QueuedPage that acknowledges
// only what the test does; the session is shut down when this goes.
struct QueuedSession {
    QueuedSession() {
        auto owned = std::make_unique<QueuedPage>();
        page = owned.get();
        session.store->subscribe_snapshots(std::move(owned));
    }
    ~QueuedSession() {
        std::promise<int> exited;
        spawn_shutdown(runtime, session, [&](int status) { exited.set_value(status); });
        exited.get_future().wait();
    }
    QueuedSession(const QueuedSession&) = delete;
    QueuedSession& operator=(const QueuedSession&) = delete;

    // Connects and registers as "tester", up to the away reset that follows the welcome.
    void connect() {
        asio::co_spawn(runtime.executor(), send_command(session, Connect{"tester"}),
                       asio::detached);
        ASSERT_TRUE(peer.accept());
        peer.register_client("tester");
        ASSERT_TRUE(peer.expect_line("AWAY"));
    }

    testing::TlsPeer peer;
    Runtime runtime{2};
    Session session = start_session(runtime, {"localhost", peer.port()}, nullptr);
    QueuedPage* page = nullptr;  // owned by the store until the test subscribes another
};

// The whole road: a page that holds back its acknowledgement while the server sends a burst
// receives, once it acknowledges, one snapshot that shows the whole burst.
TEST(SnapshotStoreSession, BurstWhileInFlightArrivesWhole) {
    QueuedSession c;
    // Acknowledges every snapshot until one satisfies the test, which stays unacknowledged.
    const auto until = [&](const std::function<bool(const nlohmann::json&)>& test) {
        while (auto snapshot = c.page->next()) {
            if (test(*snapshot)) {
                return snapshot;
            }
            c.session.store->acknowledge_snapshot(snapshot->at("revision").get<std::uint64_t>());
        }
        return std::optional<nlohmann::json>();
    };
    const auto members = [](const nlohmann::json& s) {
        const auto& views = s.at("views");
        return views.contains("#burst") ? views.at("#burst").at("members").size() : 0;
    };
    ASSERT_NO_FATAL_FAILURE(c.connect());
    c.peer.send(":tester!u@h JOIN #burst\r\n");
    const auto held = until([&](const nlohmann::json& s) { return members(s) == 1; });
    ASSERT_TRUE(held);

    std::string burst;
    for (int i = 0; i < 300; ++i) {
        burst += ":user" + std::to_string(i) + "!u@h JOIN #burst\r\n";
    }
    c.peer.send(burst + "PING :handled\r\n");
    ASSERT_TRUE(c.peer.expect_line("PONG :handled"));
    std::this_thread::sleep_for(100ms);  // the publishes after the PING, put off
    EXPECT_EQ(c.page->waiting(), 0u) << "one snapshot in flight at a time";

    c.session.store->acknowledge_snapshot(held->at("revision").get<std::uint64_t>());
    const auto whole = until([&](const nlohmann::json& s) { return members(s) == 301; });
    ASSERT_TRUE(whole) << "the burst never reached the page";
    EXPECT_EQ(whole->at("pings"), 1);
    EXPECT_GT(whole->at("revision").get<std::uint64_t>(),
              held->at("revision").get<std::uint64_t>() + 300);

    // A page that subscribes anew while a change is put off gets the latest state too.
    c.peer.send(":user0!u@h PART #burst\r\nPING :again\r\n");
    ASSERT_TRUE(c.peer.expect_line("PONG :again"));
    auto fresh = std::make_unique<QueuedPage>();
    QueuedPage& again = *fresh;
    c.session.store->subscribe_snapshots(std::move(fresh));
    const auto latest = again.next();
    ASSERT_TRUE(latest);
    EXPECT_EQ(members(*latest), 300u);
    EXPECT_EQ(latest->at("pings"), 2);
}

// A server that stops in the middle of a line: the acknowledgement still lets the change put off
// go at once, without waiting for the rest of the line.
TEST(SnapshotStoreSession, AcknowledgementInTheMiddleOfALineSendsAtOnce) {
    QueuedSession c;
    ASSERT_NO_FATAL_FAILURE(c.connect());
    std::optional<nlohmann::json> held;
    while ((held = c.page->next()) && held->at("status") != "ready") {
        c.session.store->acknowledge_snapshot(held->at("revision").get<std::uint64_t>());
    }
    ASSERT_TRUE(held);

    c.peer.send(":tester!u@h JOIN #half\r\nPING :sync\r\n:user1!u@h JOIN #ha");
    ASSERT_TRUE(c.peer.expect_line("PONG :sync"));
    std::this_thread::sleep_for(100ms);  // the part of a line read, the rest awaited
    EXPECT_EQ(c.page->waiting(), 0u) << "one snapshot in flight at a time";
    c.session.store->acknowledge_snapshot(held->at("revision").get<std::uint64_t>());
    const auto next = c.page->next();
    ASSERT_TRUE(next) << "the change waited for the end of the line";
    EXPECT_TRUE(next->at("views").contains("#half"));
}

// A server that never pauses: the page, acknowledging each snapshot, keeps receiving new
// ones while the lines go on arriving, because the snapshot that waited for the
// acknowledgement is made between two lines.
TEST(SnapshotStoreSession, PageKeepsReceivingDuringAFlood) {
    QueuedSession c;
    ASSERT_NO_FATAL_FAILURE(c.connect());

    std::atomic<int> flood_snapshots = 0;
    std::atomic<bool> flood_over = false;
    std::thread acknowledger([&] {
        while (!flood_over) {
            const auto snapshot = c.page->next(100ms);
            if (!snapshot) {
                continue;
            }
            const auto& lines = snapshot->at("views").at("status").at("lines");
            if (!lines.empty() && lines.back().at("text").get<std::string>().starts_with("flood")) {
                ++flood_snapshots;
            }
            c.session.store->acknowledge_snapshot(snapshot->at("revision").get<std::uint64_t>());
        }
    });
    int sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (flood_snapshots < 5 && std::chrono::steady_clock::now() < deadline) {
        std::string batch;
        for (int k = 0; k < 200; ++k) {
            batch += ":irc.test 998 tester :flood " + std::to_string(sent++) + "\r\n";
        }
        c.peer.send(batch);
    }
    flood_over = true;
    acknowledger.join();
    EXPECT_GE(flood_snapshots, 5) << "after " << sent << " lines";
}

TEST_F(SnapshotStoreTest, HolderFailingInsideTheLockEndsTheProcessLater) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class Throwing : public SnapshotSubscriber {
        std::expected<void, std::string> send(std::string) override {
            throw std::runtime_error("broken channel");
        }
    };
    const auto fail_then_publish = [this] {
        try {
            store_.subscribe_snapshots(std::make_unique<Throwing>());
        } catch (const std::runtime_error&) {
        }
        store_.publish_snapshot(state_, at);
    };
    EXPECT_DEATH(fail_then_publish(), "snapshot lock");
}

// A page on its own thread, delivered through a queue as the shell does,
// acknowledging while the session publishes: revisions reach it in growing
// order and the last one always arrives.
TEST(SnapshotStoreThreads, PacedDeliveryEndsWithTheNewestState) {
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::string> texts;
    };
    class QueueSubscriber : public SnapshotSubscriber {
      public:
        explicit QueueSubscriber(Queue& queue) : queue_(queue) {}
        std::expected<void, std::string> send(std::string json) override {
            std::lock_guard lock(queue_.mutex);
            queue_.texts.push_back(std::move(json));
            queue_.ready.notify_one();
            return {};
        }

      private:
        Queue& queue_;
    };

    protocol::ProtocolState state = protocol::initial_state("irc.example.net:6697 (TLS)", {});
    SnapshotStore store(state.snapshot());
    Queue queue;
    store.subscribe_snapshots(std::make_unique<QueueSubscriber>(queue));
    constexpr std::uint64_t last = 2000;

    std::vector<std::uint64_t> seen;
    bool stalled = false;
    std::thread page([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen.empty() || seen.back() != last) {
            std::unique_lock lock(queue.mutex);
            if (!queue.ready.wait_until(lock, deadline, [&] { return !queue.texts.empty(); })) {
                stalled = true;
                return;
            }
            const std::string text = std::move(queue.texts.front());
            queue.texts.pop_front();
            lock.unlock();
            seen.push_back(nlohmann::json::parse(text).at("revision").get<std::uint64_t>());
            store.acknowledge_snapshot(seen.back());
        }
    });
    for (std::uint64_t i = 0; i < last; ++i) {
        protocol::append_line(state, "Status", protocol::ViewKind::status, "Server", "line",
                              "system", at);
        store.publish_snapshot(state, at);
    }
    page.join();
    ASSERT_FALSE(stalled) << "the last revision never arrived; the page saw up to "
                          << (seen.empty() ? 0 : seen.back());
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_LT(seen[i - 1], seen[i]);
    }
    EXPECT_EQ(seen.front(), 0u);
}

}  // namespace
}  // namespace quorvel::session
