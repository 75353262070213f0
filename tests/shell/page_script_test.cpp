// The page-side script under the web view's own script engine, fed as the view would feed it:
// its calls and its standing request go to a `fetch` of the test's, which answers the standing
// request with the shell's hand-over text.
#include <gtest/gtest.h>

#include <glib.h>
#include <jsc/jsc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/ipc.hpp"
#include "shell/page_script.hpp"

namespace quorvel::shell {
namespace {

class Page {
  public:
    // `options`: the channel's, as a script expression.
    explicit Page(const std::string& options) : context_(jsc_context_new()) {
        evaluate(
            "globalThis.window = globalThis; var road = { next: null, calls: [] };"
            "globalThis.fetch = (uri, init) => new Promise((resolve) => {"
            "  if (uri === 'quorvel-ipc://localhost/next') road.next = resolve;"
            "  else road.calls.push([uri, init.body, resolve]);"
            "});");
        evaluate(std::string(page_script()));
        evaluate(
            "var received = []; var channel = new window.__QUORVEL__.Channel("
            "(value) => received.push(value), " +
            options + "); channel.onunreadable = (text) => received.push({ unreadable: text });");
    }
    ~Page() { g_object_unref(context_); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    std::uint64_t channel() {
        return static_cast<std::uint64_t>(std::stoull(evaluate("channel.id")));
    }

    // What the shell does with items for the page: hands them over, numbered, as the answer to
    // its standing request, or to the call at `call` (from 0) in the order made.
    void hand_over(const std::vector<PageItem>& items, int number = 0, int call = -1) {
        const std::string batch =
            "h " + std::to_string(number > 0 ? number : ++handed_) + "\n" + page_batch(items);
        GBytes* bytes = g_bytes_new_static(batch.data(), batch.size());
        JSCValue* text = jsc_value_new_string_from_bytes(context_, bytes);
        g_bytes_unref(bytes);
        jsc_context_set_value(context_, "batch", text);
        g_object_unref(text);
        const std::string request =
            call < 0 ? "road.next" : "road.calls[" + std::to_string(call) + "][2]";
        evaluate(request + "({ ok: true, text: () => Promise.resolve(batch) });");
    }
    void deliver(const ChannelMessage& message) { hand_over({message}); }

    nlohmann::json received() {
        return nlohmann::json::parse(evaluate("JSON.stringify(received)"));
    }

    std::string evaluate(const std::string& code) {
        JSCValue* value =
            jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
        if (JSCException* exception = jsc_context_get_exception(context_); exception != nullptr) {
            ADD_FAILURE() << jsc_exception_get_message(exception) << " in " << code;
            jsc_context_clear_exception(context_);
        }
        gchar* text = jsc_value_to_string(value);
        std::string result(text);
        g_free(text);
        g_object_unref(value);
        return result;
    }

  private:
    JSCContext* context_;
    int handed_ = 0;
};

// Messages as the shell's channel writes them, in order.
std::vector<ChannelMessage> sent(std::uint64_t id, const std::vector<std::string>& texts) {
    auto outbox = std::make_shared<Outbox>();
    std::vector<ChannelMessage> messages;
    outbox->attach([&](std::vector<PageItem> items) {
        for (PageItem& item : items) {
            messages.push_back(std::get<ChannelMessage>(std::move(item)));
        }
    });
    const Channel channel(outbox, outbox->page(), id);
    for (const std::string& text : texts) {
        channel.send(text);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return messages;
}

std::string chat(int from, int count) {
    std::string lines;
    for (int i = from; i < from + count; ++i) {
        lines += (i > from ? "," : "") + std::string("\"") + std::to_string(i) +
                 " Caf\u00e9 \u6f22\u5b57 \U0001F600\U0001F680 na\u00efve\"";
    }
    return "{\"revision\":" + std::to_string(from) + ",\"lines\":[" + lines + "]}";
}

// Each text after the first arrives as a delta and the page rebuilds it exactly, characters of
// two, three and four bytes included, and a byte that starts no character as U+FFFD; the text
// after a repaired one is told against the repaired text, which is the one the page holds,
// also where the bad bytes and their marks differ in UTF-16 units (a stray continuation byte
// is none, its mark one); a channel that hands on texts unparsed shows the very string.
TEST(PageScript, RebuildsEachMessageOfAChannelExactly) {
    Page page("{ text: true }");
    std::vector<std::string> texts;
    nlohmann::json expected = nlohmann::json::array();
    for (int i = 0; i < 30; ++i) {
        texts.push_back(chat(i, 40));
        expected.push_back(texts.back());
    }
    texts.push_back(chat(30, 40).insert(20, "\xff"));
    expected.push_back(chat(30, 40).insert(20, "\uFFFD"));
    for (int i = 31; i < 33; ++i) {
        texts.push_back(chat(i, 40).insert(20, "\x80\x80"));
        expected.push_back(chat(i, 40).insert(20, "\uFFFD\uFFFD"));
    }

    const std::vector<ChannelMessage> messages = sent(page.channel(), texts);
    ASSERT_EQ(messages.size(), texts.size());
    EXPECT_EQ(messages[0].base, 0u);
    for (std::size_t i = 1; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].base, messages[i - 1].sequence) << i;
        EXPECT_LT(messages[i].text.size(), texts[i].size() / 4) << i;
    }
    for (const ChannelMessage& message : messages) {
        page.deliver(message);
    }
    EXPECT_EQ(page.received(), expected);
}

// A delta whose base is not the text the page holds is never applied: the page reports an empty
// unreadable text in its place, and takes nothing further until a whole text.
TEST(PageScript, ADeltaOnAnotherBaseArrivesAsAnEmptyUnreadableText) {
    Page page("undefined");
    const std::vector<ChannelMessage> messages =
        sent(page.channel(), {chat(0, 40), chat(1, 40), chat(2, 40), chat(3, 40)});
    ASSERT_EQ(messages.size(), 4u);
    page.deliver(messages[0]);
    page.deliver(messages[2]);  // the second was lost
    page.deliver(messages[3]);
    ChannelMessage whole = messages[3];
    whole.base = 0;
    whole.steps.clear();
    whole.text = chat(3, 40);
    page.deliver(whole);
    page.deliver(messages[1]);  // a delta on a text the page no longer holds
    EXPECT_EQ(page.received(),
              nlohmann::json::parse("[" + chat(0, 40) + R"(,{"unreadable":""},{"unreadable":""},)" +
                                    chat(3, 40) + R"(,{"unreadable":""}])"));
}

// Hand-overs are taken in the order of their numbers, whether they come on the standing request
// or on a call's answer; each carries answers and messages in the order sent, cut out by their
// lengths in UTF-16 units (a character outside the BMP is two); a refusal rejects with its text.
TEST(PageScript, AHandOverDeliversAnswersAndMessagesInOrder) {
    Page page("undefined");
    page.evaluate(
        "var settled = [];"
        "for (const name of ['first', 'second']) window.__QUORVEL__.invoke(name, { channel })"
        "  .then((value) => { settled.push(['resolved', value]); received.push(name); },"
        "        (text) => { settled.push(['rejected', text]); received.push(name); });");
    const auto calls = nlohmann::json::parse(
        page.evaluate("JSON.stringify(road.calls.map(([uri, body]) => [uri, JSON.parse(body)]))"));
    const auto call = [](int id, const char* name) {
        return nlohmann::json::array({"quorvel-ipc://localhost/call",
                                      {{"id", id},
                                       {"cmd", name},
                                       {"args", R"({"channel":{"__QUORVEL_CHANNEL__":1}})"},
                                       {"channels", {1}}}});
    };
    EXPECT_EQ(calls, nlohmann::json::array({call(1, "first"), call(2, "second")}));
    const std::string emoji = "{\"text\":\"😀 Café\"}";
    // The second hand-over, on the first call's answer, comes before the first.
    page.hand_over({Answer{1, true, "{\"value\":\"漢\"}"}}, 2, 0);
    EXPECT_EQ(page.received(), nlohmann::json::array());
    page.hand_over({ChannelMessage{page.channel(), 1, 0, "", emoji}, Answer{2, false, "\"No 🚀\""},
                    ChannelMessage{page.channel(), 2, 0, "", "{\"after\":true}"}},
                   1);
    EXPECT_EQ(page.received(),
              nlohmann::json::parse("[" + emoji + R"(,{"after":true},"second","first"])"));
    EXPECT_EQ(nlohmann::json::parse(page.evaluate("JSON.stringify(settled)")),
              nlohmann::json::parse("[[\"rejected\",\"No 🚀\"],[\"resolved\",{\"value\":\"漢\"}]]"));
}

}  // namespace
}  // namespace quorvel::shell
