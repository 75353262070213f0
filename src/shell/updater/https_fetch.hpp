// One HTTPS GET with libcurl: certificate and host verification against the
// system trust store (which honours SSL_CERT_FILE and SSL_CERT_DIR), HTTPS
// only, also for redirects, and one overall time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::shell::updater {

struct FetchHandlers {
    // Called once, before the first chunk, with the announced size when known.
    std::function<void(std::optional<std::uint64_t>)> on_start;
    // Called per received chunk; answering false aborts the transfer.
    std::function<bool(std::string_view)> on_chunk;
};

// A `limit` of 0 is the smallest limit, never none.
std::expected<void, std::string> https_get(const std::string& url, std::chrono::milliseconds limit,
                                           std::uint64_t max_bytes, const FetchHandlers& handlers);

}  // namespace quorvel::shell::updater
