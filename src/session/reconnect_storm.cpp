/*
 * Decides how reconnects go on after a connection ends with one of the three state-limit texts: it
 * counts quick limit drops to lengthen the back-off, numbers the next attempt, builds the line
 * that stops the retries when the same limit repeats, and picks the channels to leave out of the
 * rejoin. A failure counts as a state limit only when its text equals one of these constants byte
 * for byte.
 */
#include "session/reconnect_storm.hpp"

#include <algorithm>

#include "session/connection.hpp"

namespace quorvel::session {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view member_limit =
    "Member limit exceeded; disconnect to preserve state consistency";

constexpr std::string_view names_limit = "NAMES synchronization limit exceeded";
constexpr std::string_view views_limit = "Conversation limit reached (32)";

constexpr auto quick_drop = 1min;
constexpr auto lasting_connection = 5min;
constexpr std::chrono::milliseconds longest_backoff = 5min;

}  // namespace

bool is_state_limit(std::string_view failure) {
    return failure == member_limit || failure == names_limit || failure == views_limit;
}

std::uint32_t count_quick_limit_drops(std::uint32_t drops, std::chrono::nanoseconds lasted,
                                      std::string_view failure) {
    // Five minutes or more clears the count whatever the failure. Between one and five minutes, or
    // for any other failure, the count is kept. For example, 2 drops with names_limit gives 3
    // after 30 s, 2 after 3 min and 0 after 6 min.
    if (lasted >= lasting_connection) {
        return 0;
    }
    // The check against UINT32_MAX keeps the count from wrapping round to zero.
    if (lasted < quick_drop && is_state_limit(failure) && drops < UINT32_MAX) {
        return drops + 1;
    }
    return drops;
}

std::chrono::milliseconds storm_backoff(std::chrono::milliseconds usual, std::uint32_t drops) {
    // At zero or one drop, or when the usual back-off already reaches five minutes, it is returned
    // as is, so the result is never shorter than usual.
    if (drops <= 1 || usual >= longest_backoff) {
        return usual;
    }
    // The shift is capped at 20 so the product cannot overflow. For example, 2 s with 3 drops
    // gives 2 s × 4 = 8 s, and 1 s with 10 drops gives 512 s, clamped to 300 s.
    const auto doubled = usual * (std::int64_t{1} << std::min(drops - 1, 20u));
    return std::min(doubled, longest_backoff);
}

std::uint32_t next_attempt(std::uint32_t attempt, bool was_ready, std::chrono::nanoseconds lasted,
                           std::string_view previous, std::string_view failure) {
    // A send timeout counts as repeated only when it directly follows one within five minutes;
    // then even a ready connection goes on from attempt 1 to 2 instead of starting again at 1.
    const bool repeated_send_timeout = lasted < lasting_connection &&
                                       failure == send_timed_out_text &&
                                       previous == send_timed_out_text;
    if (was_ready && !repeated_send_timeout) {
        return 1;
    }
    return attempt + 1;
}

std::string repeated_limit_text(std::string_view previous, std::string_view failure) {
    // Differing texts, or a repeated failure that is not a state limit, give empty, so the retries
    // go on.
    if (failure != previous || !is_state_limit(failure)) {
        return {};
    }
    constexpr std::string_view repeated =
        " on two connections in a row, so Quorvel stays offline; ";
    if (failure == member_limit) {
        return "The network sent a channel of more than " + std::to_string(protocol::max_members) +
               " members, the most Quorvel holds per channel," + std::string(repeated) +
               "leave that channel on the server or bouncer, then connect again.";
    }
    if (failure == names_limit) {
        return "The network reported more than " + std::to_string(protocol::max_names_departed) +
               " departures from one channel during its member list, the most Quorvel tracks," +
               std::string(repeated) + "connect again later.";
    }
    return "The network put you in more conversations than the " +
           std::to_string(protocol::max_views) + " Quorvel holds (Status included)" +
           std::string(repeated) +
           "leave some channels on the server or bouncer, then connect again.";
}

std::vector<std::string> channels_not_to_rejoin(const protocol::ViewMap& views,
                                                std::string_view failure) {
    std::vector<std::string> names;
    // Only the member limit leaves channels out, and a channel's member list counts as full once
    // its size reaches max_members.
    if (failure != member_limit) {
        return names;
    }
    for (const auto& [key, view] : views) {
        if (view.joined && view.kind == protocol::ViewKind::channel &&
            view.members.size() >= protocol::max_members) {
            names.push_back(view.name);
        }
    }
    return names;
}

std::string not_rejoined_text(std::string_view channel) {
    return "Not rejoining " + std::string(channel) + ": its member list passed the limit of " +
           std::to_string(protocol::max_members);
}

}  // namespace quorvel::session
