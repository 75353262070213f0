/*
 * Tests `send_command` and `spawn_shutdown` by playing the session task by hand. `Harness` builds
 * a `Session` from a stop watch, a done watch and a mailbox, and keeps the opposite ends so the
 * test can take entries, answer through each entry's reply and set done. Commands run as
 * coroutines on the runtime, and the test thread blocks on their futures. The cases cover
 * unchanged replies, refusal after stop, a full mailbox, timeouts, dropped entries or receivers,
 * and shutdown order.
 */
#include "session/mailbox.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <thread>
#include <vector>

#include "session/session.hpp"

namespace quorvel::session {
namespace {

using namespace std::chrono_literals;

// A session handle whose task side the test plays by hand.
struct Harness {
    // The session gets the stop sender and the done receiver; the test keeps the stop receiver and
    // the done sender.
    explicit Harness(unsigned threads = 2) : runtime(threads) {
        auto [stop_sender, stop_receiver] = make_watch(false);
        auto [done_sender, done_receiver] = make_watch(false);
        auto [mailbox_sender, mailbox_receiver] = make_mailbox();
        session = Session{stop_sender, done_receiver, mailbox_sender, nullptr};
        mailbox = std::move(mailbox_receiver);
        stop = stop_receiver;
        done = done_sender;
    }

    Runtime runtime;
    Session session;
    MailboxReceiver mailbox;
    WatchReceiver stop;
    WatchSender done;

    // `use_future` lets the test thread block on the coroutine's result; the limit defaults to
    // five seconds.
    std::future<CommandResult> send(SessionCommand command, std::chrono::milliseconds limit = 5s) {
        return asio::co_spawn(runtime.executor(), send_command(session, std::move(command), limit),
                              asio::use_future);
    }

    // Takes the next entry, waiting up to a second for it to arrive.
    std::optional<MailboxEntry> take() {
        // 1000 polls of 1 ms each make about one second.
        for (int i = 0; i < 1000; ++i) {
            if (auto entry = mailbox.try_take()) {
                return entry;
            }
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }
};

// Maps success to "ok" so one string comparison covers both outcomes.
std::string text_of(const CommandResult& result) {
    return result ? "ok" : result.error();
}

TEST(SendCommand, RepliesAreDeliveredUnchanged) {
    Harness h;
    auto first = h.send(Connect{"ann"});
    auto entry = h.take();
    ASSERT_TRUE(entry);
    EXPECT_EQ(std::get<Connect>(entry->command).nickname, "ann");
    entry->reply.send({});
    EXPECT_EQ(text_of(first.get()), "ok");

    auto second = h.send(Disconnect{});
    // The error text is passed through as given, even though it does not fit the command.
    h.take()->reply.send(std::unexpected(std::string("Already connected or registering")));
    EXPECT_EQ(text_of(second.get()), "Already connected or registering");
}

TEST(SendCommand, AfterTheStopNothingEntersTheMailbox) {
    Harness h;
    // With stop already raised, sending is refused and nothing is queued.
    h.session.stop_signal.set(true);
    EXPECT_EQ(text_of(h.send(Disconnect{}).get()), "Session stopped");
    EXPECT_FALSE(h.mailbox.try_take());
}

TEST(SendCommand, FullMailboxAnswersBusyAtOnceAndKeepsTheOrder) {
    Harness h(1);  // one worker: the requests enter in the order they are made
    std::vector<std::future<CommandResult>> waiting;
    // These 32 requests fill the mailbox, so the 33rd gets "busy" at once without anyone taking an
    // entry.
    for (int i = 0; i < 32; ++i) {
        waiting.push_back(h.send(ClearView{std::to_string(i)}));
    }
    EXPECT_EQ(text_of(h.send(ClearView{"extra"}).get()), "Session busy; try again");
    for (int i = 0; i < 32; ++i) {
        auto entry = h.take();
        ASSERT_TRUE(entry);
        // Entries come out in the order they were sent.
        EXPECT_EQ(std::get<ClearView>(entry->command).view_id, std::to_string(i));
        entry->reply.send({});
    }
    for (auto& reply : waiting) {
        EXPECT_EQ(text_of(reply.get()), "ok");
    }
}

TEST(SendCommand, TimesOutAndTheEntryKnowsItsRequesterLeft) {
    Harness h;
    auto late = h.send(Disconnect{}, 100ms);
    auto entry = h.take();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->reply.requester_waiting());
    // After the 100 ms limit the requester has gone, and the entry reports that.
    EXPECT_EQ(text_of(late.get()), "Session request timed out");
    EXPECT_FALSE(entry->reply.requester_waiting());
    entry->reply.send({});  // reaches nobody, without effect
}

TEST(SendCommand, DroppedEntriesAndAGoneTaskAnswerStopped) {
    Harness h;
    auto unanswered = h.send(Disconnect{});
    // Destroying the entry without a reply answers its requester "Session stopped".
    h.take().reset();  // taken and dropped without a reply
    EXPECT_EQ(text_of(unanswered.get()), "Session stopped");

    auto queued = h.send(Disconnect{});
    // Spins until the entry is queued, so the receiver is dropped with an entry still waiting.
    while (!h.mailbox.maybe_ready()) {
        std::this_thread::yield();
    }
    { MailboxReceiver gone = std::move(h.mailbox); }
    EXPECT_EQ(text_of(queued.get()), "Session stopped");
    // After the receiver is gone, a new request gets "busy" rather than "stopped".
    EXPECT_EQ(text_of(h.send(Disconnect{}).get()), "Session busy; try again");
}

TEST(ShutdownTask, RaisesStopWaitsForDoneThenExitsWithZero) {
    Harness h;
    std::promise<int> exited;
    spawn_shutdown(h.runtime, h.session, [&](int status) { exited.set_value(status); });
    auto status = exited.get_future();
    // This future completes only once shutdown has raised the stop watch.
    auto stopped = asio::co_spawn(h.runtime.executor(), h.stop.wait_until_true(), asio::use_future);
    EXPECT_EQ(stopped.wait_for(2s), std::future_status::ready);
    // While done stays false, shutdown must not exit within 50 ms.
    EXPECT_EQ(status.wait_for(50ms), std::future_status::timeout);
    h.done.set(true);
    EXPECT_EQ(status.get(), 0);
}

TEST(ShutdownTask, EndsAtOnceWhenTheTaskIsGoneWithoutDone) {
    Harness h;
    // Replacing the sender drops the original one, and shutdown must still exit with 0 within two
    // seconds.
    h.done = WatchSender{};  // the task side is dropped without setting done
    std::promise<int> exited;
    spawn_shutdown(h.runtime, h.session, [&](int status) { exited.set_value(status); });
    auto status = exited.get_future();
    ASSERT_EQ(status.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);
}

}  // namespace
}  // namespace quorvel::session
