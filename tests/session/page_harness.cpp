/*
 * Implements the nickname recorder and the JSON-level page harness. The constructor starts a
 * session on the harness runtime, then starts the acknowledging page on the session's store. The
 * page parses each snapshot text into plain JSON and keys its acknowledgement on the "revision"
 * member. Commands are spawned onto the runtime and block on their future, waits go to the page,
 * and the destructor stops the session before the page.
 */
#include "page_harness.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>

namespace quorvel::session::testing {

// Appends under the same mutex that saved() takes, one entry per save, so repeated nicknames stay
// in order.
std::expected<void, std::string> RecordingNicknames::save_last_nickname(std::string_view nickname) {
    std::lock_guard lock(mutex_);
    saved_.emplace_back(nickname);
    return {};
}

// Returns a copy made under the lock, so the caller can read it while saves go on.
std::vector<std::string> RecordingNicknames::saved() {
    std::lock_guard lock(mutex_);
    return saved_;
}

PageHarness::PageHarness(ServerEndpoint endpoint, std::shared_ptr<NicknameMemory> settings) {
    session = start_session(runtime, std::move(endpoint), std::move(settings));
    page_.start(
        *session.store, [](const std::string& text) { return nlohmann::json::parse(text); },
        [](const nlohmann::json& snapshot) { return snapshot["revision"].get<std::uint64_t>(); });
}

// `exited` lives on this stack frame and the shutdown callback captures it by reference, so the
// wait must end before the destructor goes on; the page is shut down only after the session has
// exited.
PageHarness::~PageHarness() {
    std::promise<int> exited;
    spawn_shutdown(runtime, session, [&](int status) { exited.set_value(status); });
    exited.get_future().wait();
    page_.shut_down();
}

std::string PageHarness::command_text(SessionCommand command) {
    auto result = asio::co_spawn(runtime.executor(), send_command(session, std::move(command)),
                                 asio::use_future)
                      .get();
    // A success becomes "ok" and a failure its error text, so a test compares a single string.
    return result ? "ok" : result.error();
}

std::optional<nlohmann::json> PageHarness::wait_for(
    const std::function<bool(const nlohmann::json&)>& test, std::chrono::milliseconds timeout) {
    return page_.wait_for(test, timeout);
}

std::optional<nlohmann::json> PageHarness::wait_status(const std::string& status,
                                                       std::chrono::milliseconds timeout) {
    // Compares the snapshot's "status" member with the expected text, for example "ready".
    return wait_for([&](const nlohmann::json& s) { return s["status"] == status; }, timeout);
}

}  // namespace quorvel::session::testing
