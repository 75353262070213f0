#pragma once

// Checks of targets, channel names and nicknames, and the leading-run helpers
// that split a member entry into its prefix symbols and its nickname.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/contract.hpp"

namespace quorvel::protocol {

inline constexpr std::size_t max_target_bytes = 100;
inline constexpr std::size_t max_nickname_bytes = contract::args::connect::nickname_most_bytes;

std::expected<void, std::string> validate_target(std::string_view text);
std::expected<void, std::string> validate_channel(std::string_view text);
std::expected<void, std::string> validate_nickname(std::string_view text);

// Whether the name is one of the network's account services ("nickserv", "chanserv",
// "hostserv", "operserv") in any mix of ASCII case; these stay out of reach of a guest.
bool is_service_name(std::string_view name);

// Length in bytes of the longest leading run of `text` whose characters all
// occur in `set`.
std::size_t leading_run_bytes(std::string_view text, std::string_view set);

// That run as a new text.
std::string take_chars_in_set(std::string_view text, std::string_view set);

// That run as a list of characters.
std::vector<char32_t> take_char_vec_in_set(std::string_view text, std::string_view set);

}  // namespace quorvel::protocol
