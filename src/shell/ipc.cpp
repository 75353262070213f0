/*
 * Carries calls and answers between the shell and the page. parse_request reads a call's JSON
 * envelope. Responder and Channel post items to a shared Outbox, which any thread may feed under
 * its mutex. The Outbox drains on the GLib main loop and delivers only items stamped with the
 * current page; page_batch frames them as text. A channel message after the first may carry a
 * delta instead of the whole text.
 */
#include "shell/ipc.hpp"

#include <glib.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "shell/text_delta.hpp"

namespace quorvel::shell {

namespace {

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The run of ASCII at the start of a text, without NUL, which the page must not take for text.
// Almost all of a snapshot is such a run, so it is looked at a word at a time.
std::size_t ascii_head(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        // Nonzero when any of the eight bytes is zero or has its high bit set; the loop stops at
        // that word, and the byte loop below finds the exact position.
        if (((word | ((word - ones) & ~word)) & high) != 0) {
            break;
        }
    }
    while (at < text.size() && text[at] != '\0' && static_cast<unsigned char>(text[at]) < 0x80) {
        ++at;
    }
    return at;
}

// What the page receives of a text: each byte that starts no character becomes U+FFFD. Both
// sides tell deltas against this text, so it is made once, before the delta.
std::string valid_utf8(std::string text) {
    const std::size_t ascii = ascii_head(text);
    // A text that is all ASCII, or whose remainder already validates, is returned as it came; only
    // a failing text pays for g_utf8_make_valid over its whole length.
    if (ascii == text.size() ||
        g_utf8_validate(text.data() + ascii, static_cast<gssize>(text.size() - ascii), nullptr)) {
        return text;
    }
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string repaired(valid);
    g_free(valid);
    return repaired;
}

// Flattens each step's three numbers, in the order start, length, literal, into one comma list;
// steps {0,5,2} and {9,3,0} give "0,5,2,9,3,0".
std::string step_text(const std::vector<DeltaStep>& steps) {
    std::string text;
    for (const DeltaStep& step : steps) {
        for (const std::uint64_t number : {step.start, step.length, step.literal}) {
            if (!text.empty()) {
                text += ',';
            }
            text += std::to_string(number);
        }
    }
    return text;
}

}  // namespace

std::optional<ParsedRequest> parse_request(std::string_view message) {
    const nlohmann::json envelope = nlohmann::json::parse(message, nullptr, false);
    if (!envelope.is_object()) {
        return std::nullopt;
    }
    const auto id = envelope.find("id");
    if (id == envelope.end() || !id->is_number_unsigned()) {
        return std::nullopt;
    }
    // Once the id is known, every later flaw returns this default error, so the caller can still
    // reject the call by its id.
    ParsedRequest parsed{id->get<std::uint64_t>(), std::unexpected("Malformed command call")};
    const auto command = envelope.find("cmd");
    const auto args = envelope.find("args");
    if (command == envelope.end() || !command->is_string() || args == envelope.end() ||
        !args->is_string()) {
        return parsed;
    }
    Request request{parsed.id, command->get<std::string>(), args->get<std::string>(), {}};
    if (const auto channels = envelope.find("channels"); channels != envelope.end()) {
        if (!channels->is_array()) {
            return parsed;
        }
        for (const auto& channel : *channels) {
            if (!channel.is_number_unsigned()) {
                return parsed;
            }
            request.channels.push_back(channel.get<std::uint64_t>());
        }
    }
    parsed.request = std::move(request);
    return parsed;
}

std::optional<std::uint64_t> channel_reference(const nlohmann::json& value) {
    if (!value.is_object() || value.size() != 1) {
        return std::nullopt;
    }
    const auto id = value.find(channel_reference_key);
    if (id == value.end() || !id->is_number_unsigned()) {
        return std::nullopt;
    }
    return id->get<std::uint64_t>();
}

// An answer is framed as "a id ok length", a newline and its JSON. A message is framed as "m
// channel sequence base steps-bytes length", a newline, the step text and the literal text. The
// two lengths come from utf16_length. For example, a rejected answer with id 7 starts "a 7 0 ".
std::string page_batch(const std::vector<PageItem>& items) {
    std::string batch;
    const auto number = [&batch](std::uint64_t value) {
        batch += ' ';
        batch += std::to_string(value);
    };
    for (const PageItem& item : items) {
        if (const auto* answer = std::get_if<Answer>(&item)) {
            batch += 'a';
            number(answer->id);
            number(answer->ok ? 1 : 0);
            number(utf16_length(answer->json));
            batch += '\n';
            batch += answer->json;
        } else {
            const auto& message = std::get<ChannelMessage>(item);
            batch += 'm';
            for (const std::uint64_t value :
                 {message.channel, message.sequence, message.base,
                  std::uint64_t{message.steps.size()}, utf16_length(message.text)}) {
                number(value);
            }
            batch += '\n';
            batch += message.steps;
            batch += message.text;
        }
    }
    return batch;
}

void Outbox::attach(Deliver deliver) {
    deliver_ = std::move(deliver);
}

void Outbox::detach() {
    deliver_ = nullptr;
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void Outbox::next_page() {
    page_.fetch_add(1);
}

void Outbox::post(std::uint64_t page, PageItem item) {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(page, std::move(item));
    // Only the first post since the last drain schedules an idle callback. The heap copy of the
    // shared_ptr keeps the Outbox alive until that callback has run and the destroy notify deletes
    // it.
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    auto* self = new std::shared_ptr<Outbox>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<Outbox>*>(data))->drain();
            return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::shared_ptr<Outbox>*>(data); });
}

void Outbox::drain() {
    std::deque<std::pair<std::uint64_t, PageItem>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapped out under the lock so that delivery runs unlocked; items posted during delivery
        // land in a fresh queue and schedule another drain.
        batch.swap(queue_);
        scheduled_ = false;
    }
    if (!deliver_) {
        return;
    }
    const std::uint64_t current = page_.load();
    std::vector<PageItem> items;
    items.reserve(batch.size());
    for (auto& [page, item] : batch) {
        // Items stamped with a page from before the latest next_page are discarded here.
        if (page == current) {
            items.push_back(std::move(item));
        }
    }
    if (!items.empty()) {
        deliver_(std::move(items));
    }
}

struct Channel::State {
    std::mutex mutex;
    std::uint64_t sequence = 0;
    std::string base;  // the text of message `sequence`
};

Channel::Channel(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id)
    : outbox_(std::move(outbox)), page_(page), id_(id), state_(std::make_shared<State>()) {}

void Channel::send(std::string json) const {
    std::string text = valid_utf8(std::move(json));
    // Held through the post, so the messages enter the outbox in the order of their sequence.
    std::lock_guard lock(state_->mutex);
    // Sequences start at 1; a base of 0 marks a message that carries its whole text.
    ChannelMessage message{id_, ++state_->sequence, 0, {}, {}};
    if (message.sequence > 1) {
        TextDelta delta = text_delta(state_->base, text);
        std::string steps = step_text(delta.steps);
        // A delta not much smaller than the text would cost both sides more than it saves.
        if (2 * (steps.size() + delta.literals.size()) <= text.size()) {
            message.base = message.sequence - 1;
            message.steps = std::move(steps);
            message.text = std::move(delta.literals);
        }
    }
    if (message.base == 0) {
        message.text = text;
    }
    // The base is always the full validated text, delta or not, since the next delta is taken
    // against it.
    state_->base = std::move(text);
    outbox_->post(page_, std::move(message));
}

struct Responder::State {
    std::shared_ptr<Outbox> outbox;
    std::uint64_t page;
    std::uint64_t id;
    std::string command;
    std::atomic<bool> answered{false};

    void answer(bool ok, std::string_view json) {
        // The exchange lets only the first of resolve, reject or the destructor answer, across
        // threads.
        if (!answered.exchange(true)) {
            outbox->post(page, Answer{id, ok, valid_utf8(std::string(json))});
        }
    }
    // Runs when the last copy of a Responder goes without an answer, so an unanswered call still
    // gets a rejection.
    ~State() { answer(false, json_string("Command " + command + " gave no answer")); }
};

Responder::Responder(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id,
                     std::string command)
    : state_(std::make_shared<State>(std::move(outbox), page, id, std::move(command))) {}

// The JSON is passed on as given, only made valid UTF-8, while reject wraps its text as a JSON
// string.
void Responder::resolve(std::string_view json) const {
    state_->answer(true, json);
}

void Responder::reject(std::string_view text) const {
    state_->answer(false, json_string(text));
}

}  // namespace quorvel::shell
