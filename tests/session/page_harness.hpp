#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "acknowledging_page.hpp"
#include "session/session.hpp"

namespace quorvel::session::testing {

using namespace std::chrono_literals;

// Remembers every nickname the store saves.
class RecordingNicknames : public NicknameMemory {
  public:
    std::expected<void, std::string> save_last_nickname(std::string_view nickname) override;
    // Every save succeeds at once: nothing fails later.
    std::optional<std::string> take_failure() override { return std::nullopt; }
    void on_failure(std::function<void()>) override {}
    std::vector<std::string> saved();

  private:
    std::mutex mutex_;
    std::vector<std::string> saved_;
};

// Sees the session only as the page does: through send_command and a subscriber that
// acknowledges every snapshot it receives, from a thread of its own.
class PageHarness {
  public:
    explicit PageHarness(ServerEndpoint endpoint,
                         std::shared_ptr<NicknameMemory> settings = nullptr);
    ~PageHarness();

    std::string command_text(SessionCommand command);

    // Waits for a received snapshot, after the last one found, that satisfies the test.
    std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& test,
                                           std::chrono::milliseconds timeout = 10s);
    std::optional<nlohmann::json> wait_status(const std::string& status,
                                              std::chrono::milliseconds timeout = 10s);

    Runtime runtime{2};
    Session session;

  private:
    AcknowledgingPage<nlohmann::json> page_;
};

}  // namespace quorvel::session::testing
