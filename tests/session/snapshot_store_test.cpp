#include "session/snapshot_store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/state.hpp"

namespace quorvel::session {
namespace {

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

    std::vector<std::string> saved;
    std::optional<std::string> error;
};

class SnapshotStoreTest : public ::testing::Test {
  protected:
    SnapshotStoreTest()
        : state_(protocol::initial_state("irc.example.net:6697 (TLS)")),
          store_(build_snapshot(state_.snapshot())) {}

    std::shared_ptr<Received> subscribe() {
        auto received = std::make_shared<Received>();
        store_.subscribe_snapshots(std::make_unique<RecordingSubscriber>(received));
        return received;
    }

    void publish(int times = 1) {
        for (int i = 0; i < times; ++i) {
            store_.publish_snapshot(state_);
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
    EXPECT_EQ(page->texts[0], serialize_snapshot(state_.snapshot()).value());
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
        EXPECT_EQ(page->texts.back(), serialize_snapshot(state_.snapshot()).value()) << step;
        EXPECT_EQ(state_.snapshot().views, before.snapshot().views) << step;
    };
    for (int i = 0; i < 5; ++i) {
        protocol::append_line(state_, "#lobby", protocol::ViewKind::channel, "amy",
                              "hello " + std::to_string(i), "message");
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
    protocol::append_line(state_, "bob", protocol::ViewKind::query, "bob", "hi", "message");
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
                          "system");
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
        store_.publish_snapshot(state_);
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

    protocol::ProtocolState state = protocol::initial_state("irc.example.net:6697 (TLS)");
    SnapshotStore store(build_snapshot(state.snapshot()));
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
                              "system");
        store.publish_snapshot(state);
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
