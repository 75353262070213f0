#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::session {

// The one IRC server of the process, read from the environment at start-up.
struct ServerEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

// Reads one environment variable; nullopt when it is absent or not valid UTF-8.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// QUORVEL_HOST, QUORVEL_PORT and QUORVEL_DEV_CA, checked in that order.
std::expected<ServerEndpoint, std::string> load_server_endpoint();
std::expected<ServerEndpoint, std::string> load_server_endpoint(const EnvironmentLookup& lookup);

// "{host}:{port} (TLS)", the host exactly as configured.
std::string endpoint_text(const ServerEndpoint& endpoint);

}  // namespace quorvel::session
