/*
 * Table-tests SnapshotFlow, which decides what the store does with each snapshot event, without a
 * store, channel or thread. Driver passes each Event to the matching flow callback and numbers
 * publishes 1, 2, 3 in order. It turns the returned action into text, and for actions that send it
 * reports the hand-over result back to the flow. That result fails once after a fail_next event.
 * Each case runs on a fresh Driver and compares its whole list of outcomes at once, so a failure
 * shows every step next to the case name.
 */
#include "session/snapshot_flow.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::session {
namespace {

// One event at the store, as the store reports it to the flow.
struct Event {
    enum Kind { publish, subscribe, ack, defer, end_defer, flush, fail_next } kind;
    // Read only for ack events; every other kind leaves it at 0.
    std::uint64_t revision = 0;  // of an acknowledgement
};

const Event pub{Event::publish};
const Event sub{Event::subscribe};
const Event defer{Event::defer};
const Event end_defer{Event::end_defer};
const Event flush{Event::flush};
// The next hand-over fails, as a text that cannot be written or a closed channel does.
const Event fail_next{Event::fail_next};
Event ack(std::uint64_t revision) {
    return {Event::ack, revision};
}

// What the store does after an event: "make", "send 3", "make+send 3" (with the revision that
// went out), "hold" or "wake"; "3 failed" for a hand-over that failed; "+flush" when the
// session task's loop now finds a flush to do; "" for events without an action.
struct Driver {
    // Constructed with 0, so a subscriber that arrives before any publish is sent revision 0, as
    // the cases expect with "send 0".
    SnapshotFlow flow{0};
    std::uint64_t revision = 0;
    bool failing = false;

    // The hand-over is reported before sent_revision is read, so the shown number is the revision
    // just sent. A failure shows as "failed" and clears `failing`, so only one hand-over fails.
    std::string handed_over(std::string verb) {
        flow.on_handed_over(!failing);
        const std::string shown = failing ? "failed" : std::to_string(flow.sent_revision());
        failing = false;
        return verb + " " + shown;
    }

    std::string step(const Event& event) {
        SnapshotAction action = SnapshotAction::hold;
        switch (event.kind) {
            case Event::publish:
                // Pre-increment gives the first publish revision 1, matching "make+send 1" after
                // "send 0".
                action = flow.on_publish(++revision);
                break;
            case Event::subscribe:
                action = flow.on_subscribe();
                break;
            case Event::ack:
                action = flow.on_ack(event.revision);
                break;
            case Event::defer:
                // Starting to defer yields no action, so the step shows "".
                flow.on_defer_start();
                return "";
            case Event::end_defer:
                action = flow.on_defer_end();
                break;
            case Event::flush:
                action = flow.on_flush();
                break;
            case Event::fail_next:
                // Changes no flow state; it only marks the next hand-over as failed.
                failing = true;
                return "";
        }
        std::string shown;
        switch (action) {
            case SnapshotAction::hold:
                shown = "hold";
                break;
            case SnapshotAction::make:
                shown = "make";
                break;
            case SnapshotAction::send:
                shown = handed_over("send");
                break;
            case SnapshotAction::make_and_send:
                shown = handed_over("make+send");
                break;
            case SnapshotAction::wake:
                shown = "wake";
                break;
        }
        // The flush marker is checked after every action, hold included, so a case sees when the
        // session task's loop has a flush waiting.
        return flow.flush_wanted() ? shown + " +flush" : shown;
    }
};

struct Case {
    const char* name;
    std::vector<std::pair<Event, std::string>> steps;
};

// Take the in-flight case: sub sends 0, then three publishes make revisions 1 to 3 while 0 is
// still unacknowledged. ack(0) sends only 3, ack(3) leaves nothing in flight, and publish 4 goes
// out at once.
TEST(SnapshotFlow, EventsToActions) {
    const std::vector<Case> cases = {
        {"without a subscriber a publish only makes the latest; a subscriber gets it at once",
         {{pub, "make"}, {pub, "make"}, {ack(2), "hold"}, {sub, "send 2"}}},
        {"the first publish after quiet is sent at once",
         {{sub, "send 0"}, {ack(0), "hold"}, {pub, "make+send 1"}}},
        {"a publish while one is in flight waits; only the newest goes on the ack",
         {{sub, "send 0"},
          {pub, "make"},
          {pub, "make"},
          {pub, "make"},
          {ack(0), "send 3"},
          {ack(3), "hold"},
          {pub, "make+send 4"}}},
        {"an acknowledgement of any revision but the one in flight changes nothing",
         {{sub, "send 0"},
          {pub, "make"},
          {ack(0), "send 1"},
          {pub, "make"},
          {ack(0), "hold"},
          {ack(2), "hold"},
          {ack(7), "hold"},
          {ack(1), "send 2"}}},
        {"each sent snapshot is acknowledged once",
         {{sub, "send 0"},
          {pub, "make"},
          {ack(0), "send 1"},
          {pub, "make"},
          {ack(0), "hold"},
          {ack(1), "send 2"},
          {ack(2), "hold"},
          {ack(2), "hold"},
          {pub, "make+send 3"}}},
        {"nothing is awaited before the first send", {{ack(0), "hold"}, {sub, "send 0"}}},
        {"a new subscriber gets the latest even while one is in flight",
         {{sub, "send 0"},
          {pub, "make"},
          {sub, "send 1"},
          {ack(0), "hold"},
          {pub, "make"},
          {ack(1), "send 2"}}},
        {"an unreadable snapshot drops the subscriber until the page subscribes anew",
         {{sub, "send 0"},
          {ack(0), "hold"},
          {fail_next, ""},
          {pub, "make+send failed"},
          {pub, "make"},
          {ack(1), "hold"},
          {sub, "send 2"},
          {ack(2), "hold"},
          {pub, "make+send 3"}}},
        {"a failed hand-over to a new subscriber leaves the old revision unacknowledgeable",
         {{sub, "send 0"},
          {fail_next, ""},
          {sub, "send failed"},
          {ack(0), "hold"},
          {pub, "make"},
          {sub, "send 1"}}},
        {"while deferring, a publish that can go is left to the next flush",
         {{defer, ""},
          {sub, "send 0"},
          {ack(0), "hold"},
          {pub, "hold +flush"},
          {pub, "hold +flush"},
          {flush, "make+send 2"},
          {flush, "hold"}}},
        {"while deferring, the acknowledgement wakes the session task to make the newest",
         {{defer, ""},
          {sub, "send 0"},
          {pub, "hold"},
          {pub, "hold"},
          {flush, "hold"},
          {ack(0), "wake +flush"},
          {pub, "hold +flush"},
          {flush, "make+send 3"},
          {ack(3), "hold"}}},
        {"while deferring, a new subscriber wakes the session task when a change is put off",
         {{defer, ""},
          {sub, "send 0"},
          {pub, "hold"},
          {sub, "wake +flush"},
          {flush, "make+send 1"}}},
        {"while deferring without a subscriber nothing is wanted",
         {{defer, ""}, {pub, "hold"}, {flush, "hold"}, {end_defer, "make"}, {sub, "send 1"}}},
        {"the end of deferring makes the change put off and sends it when it can go",
         {{sub, "send 0"},
          {ack(0), "hold"},
          {defer, ""},
          {pub, "hold +flush"},
          {end_defer, "make+send 1"},
          {pub, "make"}}},
        {"the end of deferring keeps what was put off while one is in flight",
         {{sub, "send 0"}, {defer, ""}, {pub, "hold"}, {end_defer, "make"}, {ack(0), "send 1"}}},
        {"the end of deferring with nothing put off does nothing",
         {{sub, "send 0"}, {defer, ""}, {end_defer, "hold"}, {ack(0), "hold"}}},
    };
    for (const Case& c : cases) {
        // A fresh Driver per case, so no flow state or revision count carries over between cases.
        Driver driver;
        std::vector<std::string> expected;
        std::vector<std::string> got;
        for (const auto& [event, outcome] : c.steps) {
            expected.push_back(outcome);
            got.push_back(driver.step(event));
        }
        // Comparing whole vectors reports every step of a failing case together, with its name
        // attached.
        EXPECT_EQ(got, expected) << c.name;
    }
}

}  // namespace
}  // namespace quorvel::session
