#pragma once

// The IRC line codec: one received line into an IrcMessage, one outbound line
// into the bytes that go on the wire.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::protocol {

inline constexpr std::size_t max_server_line_bytes = 8192;
inline constexpr std::size_t max_message_params = 15;

struct IrcMessage {
    std::string prefix;               // the source; empty when the line has none
    std::string command;              // upper-cased in ASCII, never empty
    std::vector<std::string> params;  // at most 15; the last may be a trailing one
    bool historical = false;          // replayed by a batch or playback tag

    bool operator==(const IrcMessage&) const = default;
};

// Parses one received line given without its line ending.
std::expected<IrcMessage, std::string> parse_line(std::string_view line);

// The line followed by CR LF, refused when it would pass the wire budget (the
// contract's, which the page checks too) or holds NUL, CR or LF.
std::expected<std::string, std::string> encode_line(std::string line);

// Whether the text is the word "list" in any mix of ASCII case.
bool is_list_command(std::string_view text);

}  // namespace quorvel::protocol
