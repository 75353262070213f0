#pragma once

// The starting values and the enumerations that the Snapshot's records (the
// header generated from manifest/snapshot.json) hold.

#include <cstdint>
#include <string_view>

namespace quorvel::protocol {

inline constexpr std::uint64_t max_user_text_limit = 390;  // topic and away reason bytes

inline constexpr std::string_view initial_prefix_symbols = "~&@%+";
inline constexpr std::string_view initial_prefix_modes = "qaohv";
inline constexpr std::string_view initial_case_mapping = "ascii";

// What a conversation is. The page reads it as "status", "channel", "query" or
// "archive" (written at the snapshot's JSON boundary).
enum class ViewKind : std::uint8_t {
    status,
    channel,
    query,
    archive,  // a read-only former conversation
};

// Where the session stands. The page reads it as "offline", "connecting",
// "registering", "ready" or "reconnecting".
enum class SessionStatus : std::uint8_t {
    offline,
    connecting,
    registering,
    ready,  // the server welcomed the nickname
    reconnecting,
};

}  // namespace quorvel::protocol
