/*
 * Turns one received IRC line into an IrcMessage, and one outbound line into the bytes that go on
 * the wire. parse_line first refuses lines that are too long or that hold NUL, CR or LF. It then
 * reads the optional tag block, the optional ':' source, the command and the parameters, in that
 * order, each step narrowing one string_view over the caller's line, with find_space locating
 * every separator. encode_line tests length and forbidden bytes before it appends CR LF, and
 * is_list_command compares one word without regard to ASCII case.
 */
#include "protocol/codec.hpp"

#include <cstring>
#include <quorvel/contract.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::protocol {

namespace {

// The three bytes that would end or split a frame; a received line must hold none of them.
constexpr bool is_frame_breaker(char c) {
    return c == '\0' || c == '\n' || c == '\r';
}

// Server lines are scanned in full before anything else, so this runs 16 bytes
// at a time where the CPU allows.
bool has_frame_breaker(std::string_view line) {
    const char* p = line.data();
    const std::size_t n = line.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i nul = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // Each pass compares 16 bytes with NUL, LF and CR at once, and movemask is non-zero when any
    // lane matched. The loop stops with fewer than 16 bytes left and the scalar loop below takes
    // the rest: for a 37-byte line the blocks cover bytes 0 to 31 and the scalar loop bytes 32 to
    // 36.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
        if (_mm_movemask_epi8(hit) != 0) {
            return true;
        }
    }
#endif
    // Without SSE2, i is still 0 here, so this loop scans the whole line.
    for (; i < n; ++i) {
        if (is_frame_breaker(p[i])) {
            return true;
        }
    }
    return false;
}

// Index of the first space at or after `from`, counted from the start of `text`, or npos; a `from`
// at or past the end gives npos without calling memchr.
std::size_t find_space(std::string_view text, std::size_t from) {
    if (from >= text.size()) {
        return std::string_view::npos;
    }
    const void* hit = std::memchr(text.data() + from, ' ', text.size() - from);
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// Whether any tag key is batch or znc.in/playback. Leading '@' are dropped, then each
// ';'-separated piece is tested by prefix: "time=x;batch=ab" fails on its first piece and matches
// on its second. The last piece has no ';', so find gives npos and substr takes the rest.
bool tags_are_historical(std::string_view block) {
    while (!block.empty() && block.front() == '@') {
        block.remove_prefix(1);
    }
    while (true) {
        const std::size_t end = block.find(';');
        const std::string_view piece = block.substr(0, end);
        if (piece.starts_with("batch=") || piece.starts_with("znc.in/playback")) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        block.remove_prefix(end + 1);
    }
}

}  // namespace

std::expected<IrcMessage, std::string> parse_line(std::string_view line) {
    // Tested before any parsing, so every later step may assume one frame of at most
    // max_server_line_bytes.
    if (line.size() > max_server_line_bytes || has_frame_breaker(line)) {
        return std::unexpected("Invalid server frame");
    }
    // Built in place inside the result so that returning it moves nothing.
    std::expected<IrcMessage, std::string> result{std::in_place};
    IrcMessage& message = *result;
    std::string_view rest = line;

    if (rest.starts_with('@')) {
        const std::size_t space = find_space(rest, 0);
        // Computed before the space test; a tag block with no space after it still ends in the
        // error just below.
        message.historical = tags_are_historical(rest.substr(0, space));
        if (space == std::string_view::npos) {
            return std::unexpected("Invalid tags");
        }
        rest.remove_prefix(space + 1);
    }

    if (rest.starts_with(':')) {
        // The search starts at 1 to skip the ':', which the stored prefix leaves out; a line that
        // is only a source, such as ":server", has no command and is refused.
        const std::size_t space = find_space(rest, 1);
        if (space == std::string_view::npos) {
            return std::unexpected("Invalid prefix");
        }
        message.prefix.assign(rest.substr(1, space - 1));
        rest.remove_prefix(space + 1);
    }

    // When the command position starts with a space, as in ":nick  PING" with two spaces, the
    // command is empty and the line is refused.
    const std::size_t command_end = find_space(rest, 0);
    const std::string_view command = rest.substr(0, command_end);
    if (command.empty()) {
        return std::unexpected("Empty command");
    }
    message.command.assign(command);
    for (char& c : message.command) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    // With no space after the command there are no parameters.
    rest =
        command_end == std::string_view::npos ? std::string_view{} : rest.substr(command_end + 1);

    if (!rest.empty()) {
        // Most lines carry a handful of parameters; one allocation covers them.
        message.params.reserve(4);
    }
    while (true) {
        // Runs of spaces between parameters are skipped, so no middle parameter is ever empty.
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
        if (rest.empty()) {
            break;
        }
        // A ':' parameter takes the rest of the line, spaces included, and may be empty. Its limit
        // test runs before adding and the middle one after, so both cap the list at
        // max_message_params: a 16th parameter of either form is refused.
        if (rest.front() == ':') {
            if (message.params.size() == max_message_params) {
                return std::unexpected("Too many parameters");
            }
            message.params.emplace_back(rest.substr(1));
            break;
        }
        const std::size_t end = find_space(rest, 0);
        message.params.emplace_back(rest.substr(0, end));
        if (message.params.size() > max_message_params) {
            return std::unexpected("Too many parameters");
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return result;
}

// The length test runs first and its message gives the actual size; an empty line, or one holding
// NUL, CR or LF, gets the second text.
std::expected<std::string, std::string> encode_line(std::string line) {
    if (line.size() > contract::input::wire_budget) {
        return std::unexpected(std::string(contract::input::too_long_before) +
                               std::to_string(line.size()) +
                               std::string(contract::input::too_long_after));
    }
    if (line.empty() || line.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
        return std::unexpected(
            "Message exceeds the 510-byte wire budget or contains unsafe characters");
    }
    line.append("\r\n");
    return line;
}

// The size test comes first, so "lists" or "lis" fails at once; "LiSt" folds letter by letter to
// "list" and passes.
bool is_list_command(std::string_view text) {
    if (text.size() != 4) {
        return false;
    }
    constexpr std::string_view word = "list";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel::protocol
