/*
 * Reads the white-space separated capability lists the server sends, records which of the wanted
 * capabilities were offered, and tells whether an acknowledgement includes echo-message.
 */
#include "session/capabilities.hpp"

#include <algorithm>

#include "protocol/text.hpp"

namespace quorvel::session {

// Splits at any Unicode white space, and runs of it give no empty pieces: "a  b\t" gives "a" and
// "b". An invalid byte decodes as U+FFFD, no white space, so it stays inside its piece.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = protocol::decode_utf8(text, pos);
        if (protocol::is_white_space(decoded.value)) {
            if (pos > start) {
                pieces.push_back(text.substr(start, pos - start));
            }
            start = pos + decoded.length;
        }
        pos += decoded.length;
    }
    if (text.size() > start) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

void select_capabilities(std::vector<std::string>& offered_capabilities,
                         std::string_view parameter) {
    const auto pieces = split_white_space(parameter);
    // Walks wanted_capabilities in its own order and skips names already present, so repeated
    // calls add no duplicates.
    for (std::string_view wanted : wanted_capabilities) {
        if (std::find(offered_capabilities.begin(), offered_capabilities.end(), wanted) !=
            offered_capabilities.end()) {
            continue;
        }
        for (std::string_view piece : pieces) {
            // Only the part before '=' is compared, so "cap=value" matches "cap"; with no '=' the
            // whole piece is compared.
            if (piece.substr(0, piece.find('=')) == wanted) {
                offered_capabilities.emplace_back(wanted);
                break;
            }
        }
    }
}

bool ack_has_echo_message(std::string_view parameter) {
    const auto pieces = split_white_space(parameter);
    // Only an exact piece counts; one carrying a value or any prefix does not.
    return std::find(pieces.begin(), pieces.end(), "echo-message") != pieces.end();
}

std::vector<std::string> names_in_list(const std::vector<std::string>& names,
                                       const std::vector<std::string>& present) {
    std::vector<std::string> found;
    // Keeps the order and any duplicates of `names`, with an exact comparison and no case folding.
    for (const auto& name : names) {
        if (std::find(present.begin(), present.end(), name) != present.end()) {
            found.push_back(name);
        }
    }
    return found;
}

}  // namespace quorvel::session
