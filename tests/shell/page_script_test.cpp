// The page-side script under the web view's own script engine, fed by the shell's channel as the
// view would feed it: each message's arguments become the named arguments of the message
// function.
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
        evaluate("globalThis.window = globalThis;");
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

    // What the view does with a channel's message.
    void deliver(const ChannelMessage& message) {
        GVariant* arguments = g_variant_ref_sink(message_arguments(message));
        std::string names;
        GVariantIter entries;
        g_variant_iter_init(&entries, arguments);
        const char* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&entries, "{&sv}", &name, &value)) {
            JSCValue* converted =
                g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                    ? jsc_value_new_string(context_, g_variant_get_string(value, nullptr))
                    : jsc_value_new_number(context_,
                                           static_cast<double>(g_variant_get_uint64(value)));
            jsc_context_set_value(context_, name, converted);
            g_object_unref(converted);
            g_variant_unref(value);
            names += names.empty() ? name : std::string(",") + name;
        }
        g_variant_unref(arguments);
        evaluate("(function (" + names + ") {" + std::string(message_function) + "})(" + names +
                 ");");
    }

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
};

// Messages as the shell's channel writes them, in order.
std::vector<ChannelMessage> sent(std::uint64_t id, const std::vector<std::string>& texts) {
    auto outbox = std::make_shared<Outbox>();
    std::vector<ChannelMessage> messages;
    outbox->attach(
        [&](const PageItem& item) { messages.push_back(std::get<ChannelMessage>(item)); });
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

}  // namespace
}  // namespace quorvel::shell
