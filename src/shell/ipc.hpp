// The command road between page and native side: the call envelope the page
// posts, and the ordered outbox through which answers and push-channel
// messages travel back. Everything sent to the page goes through one queue that
// the main thread drains in order, so it reaches the page in the order sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::shell {

// One call as the page posts it: {"id": n, "cmd": name, "args": JSON text,
// "channels": [ids]}, the last naming the push channels that the page created
// and wrote into the arguments (absent when none).
struct Request {
    std::uint64_t id = 0;
    std::string command;
    std::string args;
    std::vector<std::uint64_t> channels;
};

// Null when the message carries no usable call id (there is nobody to answer);
// otherwise the call, or the id with the reason it cannot be read.
struct ParsedRequest {
    std::uint64_t id = 0;
    std::expected<Request, std::string> request;
};
std::optional<ParsedRequest> parse_request(std::string_view message);

// The scheme of the shell's command road, which the page's content-security policy names in
// its connect-src. The page posts each call to `ipc_call_uri` and keeps one request standing at
// `ipc_next_uri`; what the shell has for the page goes back, in order, on that request or on a
// call's answer (page_road.hpp).
inline constexpr std::string_view ipc_scheme = "quorvel-ipc";
inline constexpr std::string_view ipc_call_uri = "quorvel-ipc://localhost/call";
inline constexpr std::string_view ipc_next_uri = "quorvel-ipc://localhost/next";

// The key of the object into which the page's channel serialises itself.
inline constexpr std::string_view channel_reference_key = "__QUORVEL_CHANNEL__";

// The channel id of a channel reference, or none.
std::optional<std::uint64_t> channel_reference(const nlohmann::json& value);

// One message for a push channel of the page. The first on a channel carries its text whole;
// each later one, where that is much smaller, carries only how its text differs from the one
// before it on the same channel (text_delta.hpp): `steps` as "start,length,literal,..." in
// UTF-16 units and `text` the literals. `base` names the sequence number of the message whose
// text it is rebuilt from, 0 for a whole text, so a delta never applies to another text.
struct ChannelMessage {
    std::uint64_t channel = 0;
    std::uint64_t sequence = 0;
    std::uint64_t base = 0;
    std::string steps;
    std::string text;
};
// The one answer of one call: `json` is its value when `ok`, else its refusal text as a JSON
// string.
struct Answer {
    std::uint64_t id = 0;
    bool ok = false;
    std::string json;
};
// What the page is handed: a call's answer, or a channel's message.
using PageItem = std::variant<Answer, ChannelMessage>;

// The items of one hand-over as the text the page reads from the request that brings it. Each is
// an ASCII header line and then its texts, whose lengths the header gives in UTF-16 units, so the
// page cuts them out of the text it is given without parsing anything twice:
//   "a <id> <1|0> <length>\n" JSON                      a call's answer (1: resolved)
//   "m <channel> <sequence> <base> <steps> <text>\n" steps text    a channel's message
// Every text must be valid UTF-8.
std::string page_batch(const std::vector<PageItem>& items);

// Items queued for the page of one web view. `post` may be called from any
// thread and never blocks on the page; the main thread hands them over in order.
// An item belongs to one page load: once the view commits a new page, items
// for the old one are dropped.
class Outbox : public std::enable_shared_from_this<Outbox> {
  public:
    using Deliver = std::function<void(std::vector<PageItem> items)>;

    // Main thread only: where the items of the current page go, in order, or nowhere once the
    // view is gone.
    void attach(Deliver deliver);
    void detach();
    // Main thread only: a new page was committed.
    void next_page();

    std::uint64_t page() const { return page_.load(); }
    void post(std::uint64_t page, PageItem item);
    // Main thread only: hands over what is queued now rather than from the main loop.
    void flush() { drain(); }

  private:
    void drain();

    std::mutex mutex_;
    std::deque<std::pair<std::uint64_t, PageItem>> queue_;
    bool scheduled_ = false;
    std::atomic<std::uint64_t> page_{1};
    Deliver deliver_;  // main thread only
};

// A push channel that the page created: each `send` delivers one JSON message
// to its `onmessage`, in the order of the sends. Safe to use from any thread; copies are the
// same channel, and share the text that the next message is told against.
class Channel {
  public:
    Channel(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id);
    // `json` must be one complete JSON text.
    void send(std::string json) const;
    std::uint64_t id() const { return id_; }

  private:
    struct State;
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
    std::uint64_t id_;
    std::shared_ptr<State> state_;
};

// The one answer of one call. Copies share the answer; the first answer wins
// and later ones are ignored. A call left unanswered is refused when its last
// responder goes away, so the page's promise always settles.
class Responder {
  public:
    Responder(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id,
              std::string command);
    // `json` must be one complete JSON text.
    void resolve(std::string_view json) const;
    void reject(std::string_view text) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quorvel::shell
