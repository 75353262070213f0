#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/ipc.hpp"
#include "shell/shell.hpp"

namespace quorvel::shell {
namespace {

TEST(Request, EnvelopeWithIdCommandAndArgumentText) {
    const auto call = parse_request(R"({"id":7,"cmd":"connect","args":"{\"nickname\":\"a\"}"})");
    ASSERT_TRUE(call && call->request);
    EXPECT_EQ(call->request->id, 7u);
    EXPECT_EQ(call->request->command, "connect");
    EXPECT_EQ(call->request->args, R"({"nickname":"a"})");

    // No id: nobody to answer. An id with a bad body: answered with a refusal.
    EXPECT_FALSE(parse_request("not json"));
    EXPECT_FALSE(parse_request(R"({"cmd":"connect","args":"{}"})"));
    EXPECT_FALSE(parse_request(R"({"id":-1,"cmd":"connect","args":"{}"})"));
    const auto bad = parse_request(R"({"id":3,"cmd":"connect","args":{}})");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->id, 3u);
    EXPECT_FALSE(bad->request);
}

TEST(Request, ChannelReference) {
    EXPECT_EQ(channel_reference(nlohmann::json::parse(R"({"__QUORVEL_CHANNEL__":4})")), 4u);
    for (const char* bad : {R"({"__QUORVEL_CHANNEL__":"4"})", R"({"__QUORVEL_CHANNEL__":4,"x":1})",
                            R"(4)", R"({})"}) {
        EXPECT_FALSE(channel_reference(nlohmann::json::parse(bad))) << bad;
    }
}

// Runs the default main context until nothing is pending.
void drain_main_loop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(Request, ChannelsThatThePagePassed) {
    const auto call = parse_request(R"({"id":7,"cmd":"subscribe","args":"{}","channels":[3,5]})");
    ASSERT_TRUE(call && call->request);
    EXPECT_EQ(call->request->channels, (std::vector<std::uint64_t>{3, 5}));
    const auto none = parse_request(R"({"id":7,"cmd":"subscribe","args":"{}"})");
    ASSERT_TRUE(none && none->request);
    EXPECT_TRUE(none->request->channels.empty());
    for (const char* bad : {R"({"id":7,"cmd":"c","args":"{}","channels":3})",
                            R"({"id":7,"cmd":"c","args":"{}","channels":["3"]})",
                            R"({"id":7,"cmd":"c","args":"{}","channels":[-3]})"}) {
        const auto refused = parse_request(bad);
        ASSERT_TRUE(refused) << bad;
        EXPECT_FALSE(refused->request) << bad;
    }
}

// A reference the page wrote by hand names no channel that it created: taking
// it would send to nobody.
TEST(Invoke, TakesOnlyAChannelThatThePagePassed) {
    auto outbox = std::make_shared<Outbox>();
    struct Case {
        const char* reference;
        std::vector<std::uint64_t> passed;
        std::string outcome;  // the channel's id, or the refusal
    };
    const std::vector<Case> cases{
        {R"({"__QUORVEL_CHANNEL__":3})", {3}, "3"},
        {R"({"__QUORVEL_CHANNEL__":5})", {3, 5}, "5"},
        {R"({"__QUORVEL_CHANNEL__":4242})", {3}, "unknown channel 4242"},
        {R"({"__QUORVEL_CHANNEL__":1})", {}, "unknown channel 1"},
        {R"(5)", {5}, "expected a channel created by the page"},
    };
    for (const Case& c : cases) {
        const Invoke invoke{"subscribe",     "{}",
                            Window(nullptr), Responder(outbox, outbox->page(), 1, "subscribe"),
                            outbox,          outbox->page(),
                            c.passed};
        const auto channel = invoke.channel(nlohmann::json::parse(c.reference));
        EXPECT_EQ(channel ? std::to_string(channel->id()) : channel.error(), c.outcome)
            << c.reference;
    }
    drain_main_loop();
}

// The page's one parse is its JSON.parse of the text, so the text arrives as it was sent:
// quotes, backslashes, line breaks and separators, text outside ASCII. One that is not UTF-8
// arrives with U+FFFD in place of each byte that starts no character.
TEST(Channel, AMessageTravelsAsItsJsonTextUnchanged) {
    struct Case {
        std::string sent;
        std::string arrives;
    };
    const std::string plain = "{\"it's\":\"a \\\"b\\\" \\\\ \u2028 Caf\u00e9 \u6f22\"}\n";
    const std::vector<Case> cases{
        {plain, plain},
        {"{\"a\":\"\xff\"}", "{\"a\":\"\uFFFD\"}"},
        // Past whole words of ASCII, a bad byte or a NUL (which the page must not take for text)
        // is found as at the start; one after a character outside ASCII likewise.
        {"{\"text\":\"long enough for words\xff\"}", "{\"text\":\"long enough for words\uFFFD\"}"},
        {std::string("{\"text\":\"long enough for words\0\"}", 33),
         "{\"text\":\"long enough for words\uFFFD\"}"},
        {"{\"a\":\"Caf\u00e9 \xc3\"}", "{\"a\":\"Caf\u00e9 \uFFFD\"}"},
        {"not JSON", "not JSON"},
    };
    for (const Case& c : cases) {
        auto outbox = std::make_shared<Outbox>();
        std::vector<PageItem> items;
        outbox->attach([&](std::vector<PageItem> handed) {
            std::ranges::move(handed, std::back_inserter(items));
        });
        Channel(outbox, outbox->page(), 7).send(c.sent);
        drain_main_loop();
        ASSERT_EQ(items.size(), 1u);
        const auto& message = std::get<ChannelMessage>(items[0]);
        EXPECT_EQ(message.channel, 7u);
        EXPECT_EQ(message.base, 0u);  // a channel's first message is whole
        EXPECT_EQ(message.text, c.arrives);
    }
}

// The page cuts each text out by the lengths in its header, counted in UTF-16 units.
TEST(Outbox, AHandOverNamesEachTextsLengthInUtf16Units) {
    const std::vector<PageItem> items{
        Answer{3, true, "\"😀\""},
        ChannelMessage{7, 2, 1, "0,4,2", "é漢"},
        Answer{4, false, "\"No\""},
    };
    EXPECT_EQ(page_batch(items),
              "a 3 1 4\n\"😀\""
              "m 7 2 1 5 2\n0,4,2é漢"
              "a 4 0 4\n\"No\"");
}

TEST(Outbox, SendsFromManyThreadsArriveInEachSendersOrder) {
    auto outbox = std::make_shared<Outbox>();
    std::vector<ChannelMessage> evaluated;
    outbox->attach([&](std::vector<PageItem> items) {
        for (PageItem& item : items) {
            evaluated.push_back(std::get<ChannelMessage>(std::move(item)));
        }
    });

    constexpr int senders = 4;
    constexpr int per_sender = 200;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            const Channel channel(outbox, outbox->page(), static_cast<std::uint64_t>(s));
            for (int i = 0; i < per_sender; ++i) {
                channel.send(std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    drain_main_loop();

    ASSERT_EQ(evaluated.size(), static_cast<std::size_t>(senders * per_sender));
    std::vector<int> next(senders, 0);
    for (const ChannelMessage& message : evaluated) {
        ASSERT_LT(message.channel, static_cast<std::uint64_t>(senders));
        EXPECT_EQ(message.text, std::to_string(next[message.channel]++));
    }
}

TEST(Outbox, AnswersOnceAndDropsWhatBelongsToAnOldPage) {
    auto outbox = std::make_shared<Outbox>();
    std::vector<Answer> evaluated;
    outbox->attach([&](std::vector<PageItem> items) {
        for (PageItem& item : items) {
            evaluated.push_back(std::get<Answer>(std::move(item)));
        }
    });

    {
        const Responder responder(outbox, outbox->page(), 1, "connect");
        responder.reject("Session stopped");
        responder.resolve("null");
    }
    {
        // Unanswered: refused when dropped, so the page's promise settles.
        const Responder forgotten(outbox, outbox->page(), 2, "execute");
    }
    const Channel stale(outbox, outbox->page(), 9);
    drain_main_loop();
    outbox->next_page();
    stale.send("{}");
    drain_main_loop();

    ASSERT_EQ(evaluated.size(), 2u);
    const auto answer = [](const Answer& a) { return std::tuple(a.id, a.ok, a.json); };
    EXPECT_EQ(answer(evaluated[0]), std::tuple(1u, false, R"("Session stopped")"));
    EXPECT_EQ(answer(evaluated[1]), std::tuple(2u, false, R"("Command execute gave no answer")"));
}

}  // namespace
}  // namespace quorvel::shell
