/*
 * Tests of the nickname saver, which writes the last nickname into a profile's preferences file on
 * a thread of its own. NicknamePacing is checked on a simulated clock: an offer replaces the
 * waiting nickname, and take_due hands it over once a second has passed since the last write. The
 * fixture gives each test a fresh temporary profile folder; stored_nickname reads the file back,
 * and FileReplacements counts the renames onto it through inotify. Further tests cover concurrent
 * finish calls, hand-over while the settings lock is held, refusals, and how a failed write is
 * reported.
 */
#include "app/nickname_saver.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/preferences_json.hpp"
#include "protocol/name_checks.hpp"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One written nickname and the simulated time at which it was written.
struct Write {
    std::chrono::milliseconds at;
    std::string nickname;
    bool operator==(const Write&) const = default;
};

struct PacingCase {
    const char* name;
    std::vector<Write> offers;  // in time order
    std::vector<Write> writes;
};

// The writer wakes when a nickname's turn comes; stepping the clock by a
// millisecond and asking at every step finds the same instants.
TEST(NicknamePacing, WritesTheLatestAtMostOncePerInterval) {
    std::vector<Write> storm;
    for (int i = 0; i < 20000; ++i) {
        // i/20 puts 20 offers in each millisecond, so the 20000 offers span 0 to 999 ms.
        storm.push_back({std::chrono::milliseconds(i / 20), "n" + std::to_string(i)});
    }
    // The interval is 1000 ms and counts from the last write. The first offer is written at once;
    // offers made within the interval replace one another, and the latest is written when the
    // interval ends. In the storm, n0 to n19 are all offered before the first take_due at 0 ms, so
    // n19 is written first.
    const std::vector<PacingCase> cases{
        {"one rename", {{0ms, "Ann"}}, {{0ms, "Ann"}}},
        {"renames a quiet interval apart",
         {{0ms, "Ann"}, {1000ms, "Bob"}, {5000ms, "Cy"}},
         {{0ms, "Ann"}, {1000ms, "Bob"}, {5000ms, "Cy"}}},
        {"renames within the interval",
         {{0ms, "Ann"}, {300ms, "Bob"}, {999ms, "Cy"}},
         {{0ms, "Ann"}, {1000ms, "Cy"}}},
        {"the interval counts from the last write",
         {{0ms, "Ann"}, {1500ms, "Bob"}, {1600ms, "Cy"}},
         {{0ms, "Ann"}, {1500ms, "Bob"}, {2500ms, "Cy"}}},
        {"20,000 renames in a second", storm, {{0ms, "n19"}, {1000ms, "n19999"}}},
    };
    const NicknamePacing::Instant start{};
    for (const auto& [name, offers, writes] : cases) {
        NicknamePacing pacing;
        std::vector<Write> written;
        auto next = offers.begin();
        // The run continues 3 s past the last offer so that any write due after it is seen; all
        // offers for a millisecond are made before take_due is asked.
        for (auto t = 0ms; t <= offers.back().at + 3000ms; ++t) {
            for (; next != offers.end() && next->at == t; ++next) {
                pacing.offer(next->nickname);
            }
            if (auto nickname = pacing.take_due(start + t)) {
                written.push_back({t, std::move(*nickname)});
            }
        }
        EXPECT_EQ(written.size(), writes.size()) << name;
        EXPECT_EQ(written, writes) << name;
    }
}

TEST(NicknamePacing, TheEndTakesTheWaitingNicknameBeforeItsTurn) {
    NicknamePacing pacing;
    const NicknamePacing::Instant start{};
    pacing.offer("Ann");
    EXPECT_EQ(pacing.take_due(start), "Ann");
    pacing.offer("Bob");
    EXPECT_EQ(pacing.take_due(start + 10ms), std::nullopt);
    // take_waiting hands over the waiting nickname whatever the time, after which nothing is due
    // and a second call finds nothing.
    EXPECT_EQ(pacing.take_waiting(), "Bob");
    EXPECT_EQ(pacing.due_at(), std::nullopt);
    EXPECT_EQ(pacing.take_waiting(), std::nullopt);
}

class NicknameSaverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvel-nicknames-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, giving each test a folder of its own.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        path_ = root_ / "profiles" / "default" / "preferences.json";
        fs::create_directories(path_.parent_path());
    }
    void TearDown() override { fs::remove_all(root_); }

    std::optional<std::string> stored_nickname() const {
        // Reads whatever bytes the file holds; when they do not parse as preferences, no nickname
        // is reported.
        std::ifstream in(path_, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const auto stored = read_preferences_json(bytes.str());
        return stored ? stored->last_nickname : std::nullopt;
    }

    // Polls the file, as the writer works on a thread of its own.
    bool stored_within_deadline(std::string_view nickname) const {
        // The check gives up after 20 s, polling every 10 ms.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (stored_nickname() != nickname) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    fs::path root_;
    fs::path path_;
};

// Counts the renames onto the preferences file: one per save.
class FileReplacements {
  public:
    // The whole folder is watched for IN_MOVED_TO, since a save renames a temporary file over the
    // preferences file. The descriptor is non-blocking, so count stops once the queue is empty.
    explicit FileReplacements(const fs::path& file)
        : name_(file.filename().string()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO);
    }
    ~FileReplacements() { ::close(fd_); }

    int count() {
        alignas(inotify_event) char buffer[64 * 1024];
        // Drains every queued event and counts those that name the file. count_ keeps growing
        // across calls, and each record is a header followed by len bytes of name.
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name) {
                    ++count_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

  private:
    std::string name_;
    int fd_;
    int count_ = 0;
};

TEST_F(NicknameSaverTest, RenameStormWritesAboutOncePerSecondAndTheLastNickname) {
    FileReplacements replacements(path_);
    const auto started = std::chrono::steady_clock::now();
    {
        NicknameSaver saver(load_preferences(path_));
        // 20000 hand-overs in a tight loop. Writes are bounded by the elapsed whole seconds plus
        // two, and the file ends with n19999 because finish writes the nickname still waiting.
        for (int i = 0; i < 20000; ++i) {
            ASSERT_TRUE(saver.save_last_nickname("n" + std::to_string(i)));
        }
        saver.finish();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    // The first write, one per full second after it, and the one at the end.
    const int writes = replacements.count();
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, seconds.count() + 2) << seconds.count() << " s";
    EXPECT_EQ(stored_nickname(), "n19999");
}

// Two close requests end in two shutdowns that may finish the saver at the same moment from two
// threads: each call returns once the writer has ended, neither fails.
TEST_F(NicknameSaverTest, TwoFinishesAtOnceBothReturnAfterTheWriterEnded) {
    const auto store = load_preferences(path_);
    for (int round = 0; round < 200; ++round) {
        NicknameSaver saver(store);
        const std::string nickname = "n" + std::to_string(round);
        ASSERT_TRUE(saver.save_last_nickname(nickname));
        std::atomic<int> arrived = 0;
        // The spin lets both threads enter finish at nearly the same moment, and the 200 rounds
        // give a race many chances to show.
        const auto finish = [&] {
            arrived.fetch_add(1);
            while (arrived.load() < 2) {
            }
            saver.finish();
        };
        auto other = std::async(std::launch::async, finish);
        EXPECT_NO_THROW(finish()) << "round " << round;
        EXPECT_NO_THROW(other.get()) << "round " << round;
        // Once both calls have returned, the file must already hold the nickname: finish waited
        // for the write.
        ASSERT_EQ(stored_nickname(), nickname) << "round " << round;
    }
}

TEST_F(NicknameSaverTest, HandOverNeverWaitsForTheFile) {
    const auto store = load_preferences(path_);
    NicknameSaver saver(store);
    // A save in progress holds the settings lock for all of its disk work.
    std::optional<SettingsStore::Lock> saving(*store->lock());
    auto handed = std::async(std::launch::async, [&] { return saver.save_last_nickname("Ann"); });
    // The wait comes before the lock is released; were the hand-over to wait on the lock, this
    // would time out instead of hanging.
    const bool answered = handed.wait_for(20s) == std::future_status::ready;
    saving.reset();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(handed.get());
    EXPECT_TRUE(stored_within_deadline("Ann"));
}

TEST_F(NicknameSaverTest, TheWaitingNicknameIsWrittenWhenItsTurnComes) {
    NicknameSaver saver(load_preferences(path_));
    ASSERT_TRUE(saver.save_last_nickname("Ann"));
    ASSERT_TRUE(stored_within_deadline("Ann"));
    // Within the interval of that write: Bob waits for his turn.
    ASSERT_TRUE(saver.save_last_nickname("Bob"));
    EXPECT_TRUE(stored_within_deadline("Bob"));

    // After the end, the caller writes.
    saver.finish();
    // After finish, a save is written in the caller's thread, so the file is read straight away.
    ASSERT_TRUE(saver.save_last_nickname("Cy"));
    EXPECT_EQ(stored_nickname(), "Cy");
}

TEST_F(NicknameSaverTest, WhatNeedsNoDiskIsAnsweredAtOnce) {
    NicknameSaver saver(load_preferences(path_));
    // An invalid nickname is refused with protocol's own text, before any disk work.
    EXPECT_EQ(saver.save_last_nickname("9lives").error(),
              protocol::validate_nickname("9lives").error());

    const fs::path unusable = path_.parent_path() / (std::string(240, 'p') + ".json");
    std::ofstream(unusable) << "not json";
    // Invalid preferences at this path cannot be backed up, as the expected text says, so the
    // saver refuses the hand-over at once.
    NicknameSaver refusing(load_preferences(unusable));
    EXPECT_EQ(refusing.save_last_nickname("Ann").error(),
              "Invalid preferences could not be backed up; original file preserved");
    saver.finish();
    // Only the refused nickname was offered to this saver, so its file was never created.
    EXPECT_FALSE(fs::exists(path_));
}

// A stale temporary file under a name the process is about to use makes that write fail.
void block_write(const fs::path& folder, int counter) {
    // The temporary name is made from the process id and a write counter; pre-creating the next
    // one makes that write fail, as the expected messages show.
    std::ofstream(folder / ("preferences.pending-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter)))
        << "stale";
}

TEST_F(NicknameSaverTest, AFailedWriteIsToldOnceAsSoonAsItFails) {
    const auto store = load_preferences(path_);
    block_write(path_.parent_path(), 0);
    NicknameSaver saver(store);
    std::promise<void> waiting;
    saver.on_failure([&] { waiting.set_value(); });
    ASSERT_TRUE(saver.save_last_nickname("Ann"));
    ASSERT_EQ(waiting.get_future().wait_for(20s), std::future_status::ready);
    // The failure is handed over once; the second take finds nothing.
    EXPECT_EQ(saver.take_failure(), "Cannot create independent settings replacement");
    EXPECT_EQ(saver.take_failure(), std::nullopt) << "told once";
    // The next hand-over is not charged with it.
    EXPECT_TRUE(saver.save_last_nickname("Bob"));
    saver.finish();
    EXPECT_EQ(stored_nickname(), "Bob");
}

// At the end nobody is left to show a failure: it goes to standard error, named by its nickname.
TEST_F(NicknameSaverTest, AFailureNobodyTookIsWrittenToStandardErrorAtTheEnd) {
    const auto store = load_preferences(path_);
    NicknameSaver saver(store);
    ASSERT_TRUE(saver.save_last_nickname("Ann"));
    ASSERT_TRUE(stored_within_deadline("Ann"));
    // Within the interval of that write, Bob waits for the end, whose write fails.
    block_write(path_.parent_path(), 1);
    ASSERT_TRUE(saver.save_last_nickname("Bob"));
    ::testing::internal::CaptureStderr();
    saver.finish();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(told,
              "Quorvel could not save the nickname Bob: "
              "Cannot create independent settings replacement\n");
    // The failure was written to standard error, so nothing is left to take, and the file still
    // holds Ann.
    EXPECT_EQ(saver.take_failure(), std::nullopt);
    EXPECT_EQ(stored_nickname(), "Ann");
}

}  // namespace
}  // namespace quorvel::app
