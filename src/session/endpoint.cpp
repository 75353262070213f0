/*
 * Reads the one server endpoint from the environment through a replaceable lookup, so callers can
 * supply their own variables. The host falls back to the default in settings and the port to 6697;
 * each is checked, in that order, before QUORVEL_DEV_CA, whose mere presence fails the load.
 */
#include "session/endpoint.hpp"

#include <cstdlib>

#include "protocol/text.hpp"
#include "quorvel/settings.hpp"

namespace quorvel::session {
namespace {

// An absent variable and a value that is not valid UTF-8 both read as unset, so the default
// applies.
std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !protocol::valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

// Accepts 1 to 253 bytes of ASCII letters, digits, dots, hyphens and colons (bare IPv6 literals
// such as ::1 pass); the label structure is not checked.
bool valid_host(std::string_view host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// Decimal 1 to 65535 with one optional leading '+'; leading zeros pass ("0080" gives 80), while
// "+" alone, "0" and "65536" fail.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so a long input stops before the 32-bit value can overflow.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::expected<ServerEndpoint, std::string> load_server_endpoint() {
    return load_server_endpoint(process_environment);
}

std::expected<ServerEndpoint, std::string> load_server_endpoint(const EnvironmentLookup& lookup) {
    const std::string host =
        lookup("QUORVEL_HOST").value_or(std::string(quorvel::settings::default_host));
    if (!valid_host(host)) {
        return std::unexpected("Invalid configured server host");
    }
    const auto port = parse_port(lookup("QUORVEL_PORT").value_or("6697"));
    if (!port) {
        return std::unexpected("Invalid configured port");
    }
    // No extra trusted certificate is ever used, whatever the value.
    if (lookup("QUORVEL_DEV_CA")) {
        return std::unexpected(
            "A development CA is permitted only in debug builds connecting to localhost");
    }
    return ServerEndpoint{host, *port};
}

// e.g. host "irc.example" and port 6697 give "irc.example:6697 (TLS)".
std::string endpoint_text(const ServerEndpoint& endpoint) {
    return endpoint.host + ":" + std::to_string(endpoint.port) + " (TLS)";
}

}  // namespace quorvel::session
