#pragma once

// Channel member lists: one entry per user present, the user's prefix symbols
// followed by the nickname, kept highest prefix first and then by name; and
// the NAMES bookkeeping that keeps departed users from coming back.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/member_keys.hpp"
#include "protocol/member_list.hpp"
#include "protocol/state.hpp"

namespace quorvel::protocol {

// Rank of a character that is no prefix symbol.
inline constexpr std::size_t unknown_prefix_rank = 99;

// Adds or replaces the member of `entry` in the channel's view (made when
// missing) and keeps the list in member order. Fails with the open_view text
// or "Member limit exceeded; disconnect to preserve state consistency".
std::expected<void, std::string> add_member(ProtocolState& state, std::string_view channel,
                                            std::string_view entry);

// Removes the nickname from the channel and from `away_nicks`, recording the
// departure while the channel's NAMES list is pending. Fails with "NAMES
// synchronization limit exceeded".
std::expected<void, std::string> remove_member(ProtocolState& state, std::string_view channel,
                                               std::string_view nickname);

// Two entries that were different members can name the same member once the
// case mapping or the prefix symbols change (a[ and a{ under rfc1459; @x and x
// once '@' becomes a symbol): keeps the first entry of each member in every view.
void drop_duplicate_members(ProtocolState& state);

// Position of the first entry whose name key equals the folded nickname.
std::optional<std::size_t> find_member_entry(const MemberList& members,
                                             const PrefixSymbols& prefix_symbols,
                                             std::string_view case_mapping,
                                             std::string_view folded_nickname);

// Rewrites the entry at `pos` where it stands, without re-sorting the list (a
// mode change of that member).
void rewrite_member_entry(const ProtocolState& state, MemberList& members, std::size_t pos,
                          std::string replacement);

bool has_member(const ProtocolState& state, const View& view, std::string_view nickname);

// Names of the channel views that hold the nickname, in view-key order.
std::vector<std::string> channel_names_matching(const ProtocolState& state,
                                                std::string_view nickname);

// Position of the character in the prefix symbols (a byte offset), or 99.
std::size_t prefix_rank(const PrefixSymbols& prefix_symbols, char32_t c);

// Stable sort of prefix characters by prefix_rank.
void sort_prefix_chars(std::vector<char32_t>& chars, const PrefixSymbols& prefix_symbols);

// Removes every entry whose name key equals the folded nickname; the rest keep
// their order.
void drop_member_entries(MemberList& members, const PrefixSymbols& prefix_symbols,
                         std::string_view case_mapping, std::string_view folded_nickname);

void drop_char(std::vector<char32_t>& chars, char32_t c);

}  // namespace quorvel::protocol
