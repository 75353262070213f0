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

// The scheme under which the page's content-security policy names the shell's
// command road (its connect-src). Commands themselves travel over the script
// message handler, which the policy does not govern.
inline constexpr std::string_view ipc_scheme = "quorvel-ipc";

// The key of the object into which the page's channel serialises itself.
inline constexpr std::string_view channel_reference_key = "__QUORVEL_CHANNEL__";

// The channel id of a channel reference, or none.
std::optional<std::uint64_t> channel_reference(const nlohmann::json& value);

// Scripts queued for the page of one web view. `post` may be called from any
// thread and never blocks on the page; the main thread evaluates them in order.
// A script belongs to one page load: once the view commits a new page, scripts
// for the old one are dropped.
class Outbox : public std::enable_shared_from_this<Outbox> {
  public:
    using Evaluate = std::function<void(const std::string& script)>;

    // Main thread only: where scripts go, or nothing once the view is gone.
    void attach(Evaluate evaluate);
    void detach();
    // Main thread only: a new page was committed.
    void next_page();

    std::uint64_t page() const { return page_.load(); }
    void post(std::uint64_t page, std::string script);

  private:
    void drain();

    std::mutex mutex_;
    std::deque<std::pair<std::uint64_t, std::string>> queue_;
    bool scheduled_ = false;
    std::atomic<std::uint64_t> page_{1};
    Evaluate evaluate_;  // main thread only
};

// The script that hands one JSON message to the page's channel `channel`. The message travels
// as a string that the page parses as JSON: parsing a large object literal as program code
// costs the web process several times as much (and a "__proto__" key would set a prototype).
std::string message_script(std::uint64_t channel, std::string_view json);

// A push channel that the page created: each `send` delivers one JSON message
// to its `onmessage`, in the order of the sends. Safe to use from any thread.
class Channel {
  public:
    Channel(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id);
    // `json` must be one complete JSON text.
    void send(std::string_view json) const;
    std::uint64_t id() const { return id_; }

  private:
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
    std::uint64_t id_;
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
