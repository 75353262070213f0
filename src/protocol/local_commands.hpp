#pragma once

// The slash commands that need no connection (/help, /query, /ignore,
// /unignore) and the ignore-list edit behind the last two.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/state.hpp"
#include "protocol/typed_command.hpp"

namespace quorvel::protocol {

// Runs one line of input as a local command; anything else fails with
// "Connect before sending a message or command". A line it adds is stamped
// `received_at`.
std::expected<void, std::string> execute_local_command(ProtocolState& state, std::string_view input,
                                                       std::uint64_t received_at);
std::expected<void, std::string> execute_local_command(ProtocolState& state,
                                                       const TypedCommand& command,
                                                       std::uint64_t received_at);

// Adds the nickname to the ignore list (`ignore` true) or removes it.
std::expected<void, std::string> set_ignored(ProtocolState& state, std::string_view nickname,
                                             bool ignore);

// Removes every entry that folds to `folded`; the rest keep their order.
void drop_folded_matches(std::vector<std::string>& names, std::string_view case_mapping,
                         std::string_view folded);

}  // namespace quorvel::protocol
