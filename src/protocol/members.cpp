/*
 * Keeps channel member lists and the NAMES bookkeeping in step with joins, departures and mode
 * changes. Each function builds a MemberKeys from the state's current prefix symbols and case
 * mapping and passes it to MemberList, which rebuilds its cached keys whenever they were made
 * under other symbols or another mapping. While a channel's NAMES list is pending, remove_member
 * records the folded nickname in names_departed, and add_member then ignores entries with that
 * name key, so a departed user does not come back through the pending list.
 */
#include "protocol/members.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "protocol/case_folding.hpp"
#include "protocol/text.hpp"

namespace quorvel::protocol {

std::expected<void, std::string> add_member(ProtocolState& state, std::string_view channel,
                                            std::string_view entry) {
    const std::string channel_key = casefold_string(channel, state.case_mapping);
    const MemberKeys keys(state.prefix_symbols, state.case_mapping);
    // The name key drops the leading prefix symbols and folds case, so an entry such as "@Bob"
    // matches a departure recorded from the nickname "Bob".
    if (const auto departed = state.names_departed.find(channel_key);
        departed != state.names_departed.end() && departed->second.contains(keys.name_key(entry))) {
        return {};
    }
    // The view is opened only after the departed check, so an ignored entry never creates a view.
    const auto view = open_view(state, channel, ViewKind::channel);
    if (!view) {
        return std::unexpected(view.error());
    }
    // add fails only for a new member when the list already holds max_members; an existing member
    // is still replaced at the limit.
    if (!(*view)->members.add(keys, entry, max_members)) {
        return std::unexpected("Member limit exceeded; disconnect to preserve state consistency");
    }
    return {};
}

std::expected<void, std::string> remove_member(ProtocolState& state, std::string_view channel,
                                               std::string_view nickname) {
    const std::string name_key = casefold_string(nickname, state.case_mapping);
    // The nickname leaves away_nicks as a whole, not just for this channel.
    if (const auto away = state.snapshot().away_nicks.find(name_key);
        away != state.snapshot().away_nicks.end()) {
        state.snapshot().away_nicks.erase(away);
    }
    const std::string channel_key = casefold_string(channel, state.case_mapping);
    if (state.names_pending.contains(channel_key)) {
        auto& departed = state.names_departed[channel_key];
        // A name that is already recorded does not count against the limit, so repeated departures
        // of one user never fail here.
        if (departed.size() >= max_names_departed && !departed.contains(name_key)) {
            return std::unexpected("NAMES synchronization limit exceeded");
        }
        departed.insert(name_key);
    }
    // Only an existing view is changed; unlike add_member, no view is made.
    if (const auto view = state.snapshot().views.find(channel_key);
        view != state.snapshot().views.end()) {
        drop_member_entries(view->second.members, state.prefix_symbols, state.case_mapping,
                            name_key);
    }
    return {};
}

void drop_duplicate_members(ProtocolState& state) {
    const MemberKeys keys(state.prefix_symbols, state.case_mapping);
    for (auto& [key, view] : state.snapshot().views) {
        std::set<std::string, std::less<>> seen;
        std::vector<std::string> kept;
        for (const std::string& entry : view.members) {
            // The first entry of each name key wins, in current list order.
            if (seen.insert(keys.name_key(entry)).second) {
                kept.push_back(entry);
            }
        }
        // Views without duplicates keep their list, including its cached keys and order.
        if (kept.size() == view.members.size()) {
            continue;
        }
        // Clearing also drops the cached keys, and refilling through add rebuilds them under the
        // current keys and leaves the survivors in member order.
        view.members.clear();
        for (const std::string& entry : kept) {
            view.members.add(keys, entry, max_members);
        }
    }
}

std::optional<std::size_t> find_member_entry(const MemberList& members,
                                             const PrefixSymbols& prefix_symbols,
                                             std::string_view case_mapping,
                                             std::string_view folded_nickname) {
    const std::size_t pos = members.find(MemberKeys(prefix_symbols, case_mapping), folded_nickname);
    // find reports a missing member as size(), which becomes nullopt.
    return pos < members.size() ? std::optional(pos) : std::nullopt;
}

void rewrite_member_entry(const ProtocolState& state, MemberList& members, std::size_t pos,
                          std::string replacement) {
    // replace does not re-sort; the list is marked out of member order, and the next add sorts it
    // again.
    members.replace(MemberKeys(state.prefix_symbols, state.case_mapping), pos,
                    std::move(replacement));
}

bool has_member(const ProtocolState& state, const View& view, std::string_view nickname) {
    return view.members.contains(MemberKeys(state.prefix_symbols, state.case_mapping),
                                 casefold_string(nickname, state.case_mapping));
}

std::vector<std::string> channel_names_matching(const ProtocolState& state,
                                                std::string_view nickname) {
    const MemberKeys keys(state.prefix_symbols, state.case_mapping);
    const std::string folded = casefold_string(nickname, state.case_mapping);
    std::vector<std::string> names;
    for (const auto& [key, view] : state.snapshot().views) {
        if (view.kind == ViewKind::channel && view.members.contains(keys, folded)) {
            names.push_back(view.name);
        }
    }
    return names;
}

std::size_t prefix_rank(const PrefixSymbols& prefix_symbols, char32_t c) {
    const std::size_t pos = prefix_symbols.offset_of(c);
    // Ranks are byte offsets: with symbols "~&@%+", '@' ranks 2, and a character that is no symbol
    // ranks 99, after every symbol of a shorter text.
    return pos == std::string_view::npos ? unknown_prefix_rank : pos;
}

void sort_prefix_chars(std::vector<char32_t>& chars, const PrefixSymbols& prefix_symbols) {
    // Stable, so characters of equal rank, such as two non-symbols, keep their given order.
    std::stable_sort(chars.begin(), chars.end(), [&](char32_t a, char32_t b) {
        return prefix_rank(prefix_symbols, a) < prefix_rank(prefix_symbols, b);
    });
}

void drop_member_entries(MemberList& members, const PrefixSymbols& prefix_symbols,
                         std::string_view case_mapping, std::string_view folded_nickname) {
    members.erase(MemberKeys(prefix_symbols, case_mapping), folded_nickname);
}

void drop_char(std::vector<char32_t>& chars, char32_t c) {
    std::erase(chars, c);
}

}  // namespace quorvel::protocol
