/*
 * Derives a page's origin from its URI and decides whether a call is admitted; origin_of produces
 * the string that admit compares, exactly, against the application's own origins.
 */
#include "shell/grant.hpp"

#include <algorithm>
#include <cctype>

namespace quorvel::shell {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string origin_of(std::string_view uri) {
    const auto colon = uri.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    // A "://" further on (inside a data: URL, say) is no authority.
    const std::string_view scheme = uri.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
        !std::ranges::all_of(scheme, [](unsigned char c) {
            return std::isalnum(c) || c == '+' || c == '-' || c == '.';
        })) {
        return {};
    }
    const std::string_view rest = uri.substr(colon + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information never belongs to an origin.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    if (authority.empty()) {
        return {};
    }
    return lower(uri.substr(0, colon)) + "://" + lower(authority);
}

std::expected<void, std::string> admit(std::span<const GrantEntry> grant,
                                       std::span<const std::string> own_origins,
                                       std::string_view command, std::string_view window,
                                       std::string_view origin) {
    // An empty origin is never own, even if own_origins held an empty string.
    const bool own = !origin.empty() && std::ranges::find(own_origins, origin) != own_origins.end();
    const bool granted = std::ranges::any_of(grant, [&](const GrantEntry& entry) {
        return entry.command == command && entry.window == window;
    });
    // The origin is checked first, so a page outside the own origins gets the same refusal whether
    // or not the command is granted.
    if (!own) {
        return std::unexpected("Command " + std::string(command) +
                               " is not allowed from this page's origin");
    }
    if (!granted) {
        return std::unexpected("Command " + std::string(command) + " is not allowed");
    }
    return {};
}

}  // namespace quorvel::shell
