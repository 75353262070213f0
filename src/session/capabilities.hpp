#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::session {

// The capabilities the client asks for, in the order it asks for them.
inline constexpr std::array<std::string_view, 3> wanted_capabilities = {
    "multi-prefix", "echo-message", "away-notify"};

// Records the wanted capabilities that a CAP LS parameter offers, each once, in wanted order.
void select_capabilities(std::vector<std::string>& offered_capabilities,
                         std::string_view parameter);

// Whether a CAP ACK parameter acknowledges echo-message.
bool ack_has_echo_message(std::string_view parameter);

// The names of `names` that occur in `present`, in the order of `names`.
std::vector<std::string> names_in_list(const std::vector<std::string>& names,
                                       const std::vector<std::string>& present);

// Splits on Unicode white space, dropping empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace quorvel::session
