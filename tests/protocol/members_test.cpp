/*
 * Tests the channel member list: add_member, remove_member, lookups by folded name, prefix
 * ranking, and the NAMES bookkeeping kept in names_pending and names_departed. Fixed cases check
 * ordering by prefix rank and then by folded name, the max_members cap and the view limit. A plain
 * reference model, built from decode_utf8, take_chars_in_set and casefold_string, re-sorts the
 * whole list after each change. A seeded random run compares that model with the real list at
 * every step while entries, mode symbols, case mappings and PREFIX symbol sets change.
 */
#include "protocol/members.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/case_folding.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::protocol {
namespace {

using Members = std::vector<std::string>;

ProtocolState fresh() {
    return initial_state("irc.example.net:6697 (TLS)", FloodInstant{});
}

// Adds each entry to #c and records a failure for any refused entry without stopping, then returns
// the list as stored; views.at throws if #c was never created.
Members add_all(ProtocolState& state, const Members& entries) {
    for (const auto& entry : entries) {
        EXPECT_TRUE(add_member(state, "#c", entry).has_value()) << entry;
    }
    return state.snapshot().views.at("#c").members.entries();
}

TEST(AddMember, KeepsMemberOrder) {
    struct Case {
        const char* mapping;
        Members added;
        Members expected;
        // The default symbol order, where a lower byte offset ranks higher: ~ is 0, & is 1, @ is
        // 2, % is 3 and + is 4.
        const char* symbols = "~&@%+";
    };
    // First case traced: ~dave (0), @carol (2), %erin (3), +bob (4), then alice, which has no
    // symbol and ranks below them all. In the strict-rfc1459 case the keys are y|, x{ and x^, and
    // since ^ (0x5E) is below { (0x7B), x^ sorts first.
    const std::vector<Case> cases = {
        {"ascii",
         {"+bob", "@carol", "alice", "~dave", "%erin"},
         {"~dave", "@carol", "%erin", "+bob", "alice"}},
        {"ascii", {"+zed", "@+bob", "@amy"}, {"@amy", "@+bob", "+zed"}},
        {"ascii", {"Bob", "alice"}, {"alice", "Bob"}},
        // A symbol counts for the rank wherever it stands.
        {"ascii", {"bob", "a@b"}, {"a@b", "bob"}},
        // A key that is a leading part of a longer one sorts first.
        {"ascii", {"bobby", "bob"}, {"bob", "bobby"}},
        // Replacing keeps one entry and moves it by its new rank.
        {"ascii", {"bob", "alice", "@bob"}, {"@bob", "alice"}},
        {"ascii", {"@bob", "alice", "BOB"}, {"alice", "BOB"}},
        {"rfc1459", {"a[1]", "A{1}"}, {"A{1}"}},
        {"ascii", {"a[1]", "A{1}"}, {"a[1]", "A{1}"}},
        {"strict-rfc1459", {"y\\", "X[", "x^"}, {"x^", "X[", "y\\"}},
        // An entry of symbols alone has an empty name key.
        {"ascii", {"bob", "@"}, {"@", "bob"}},
        {"ascii", {"@", "+@"}, {"+@"}},
        // Non-ASCII symbols rank by whole characters, at their byte offsets.
        {"ascii", {"bob", "\u2605amy", "@carl"}, {"\u2605amy", "@carl", "bob"}, "\u2605@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.added));
        ProtocolState state = fresh();
        // The mapping and the symbols are both set before any add, so every key is made under the
        // final settings.
        apply_case_mapping(state, c.mapping);
        state.prefix_symbols = c.symbols;
        EXPECT_EQ(add_all(state, c.added), c.expected);
    }
}

TEST(AddMember, EnforcesTheMemberLimit) {
    ProtocolState state = fresh();
    for (std::size_t i = 0; i < max_members; ++i) {
        ASSERT_TRUE(add_member(state, "#c", "n" + std::to_string(i)).has_value());
    }
    const Members full = state.snapshot().views.at("#c").members.entries();
    // An entry with a new name key is refused once the list is full, and the list is left exactly
    // as it was.
    EXPECT_EQ(add_member(state, "#c", "extra").error(),
              "Member limit exceeded; disconnect to preserve state consistency");
    EXPECT_EQ(state.snapshot().views.at("#c").members.entries(), full);
    // n77 matches an existing name key, so it replaces that entry even at the cap, and its @ moves
    // it to the front.
    ASSERT_TRUE(add_member(state, "#c", "@n77").has_value());
    EXPECT_EQ(state.snapshot().views.at("#c").members.size(), max_members);
    EXPECT_EQ(state.snapshot().views.at("#c").members.front(), "@n77");
}

// add_member opens an unknown channel's view, so it fails with the view error once status and 31
// channels fill the 32 slots.
TEST(AddMember, FailsWhenTheViewCannotBeOpened) {
    ProtocolState state = fresh();
    for (int i = 1; i < 32; ++i) {
        ASSERT_TRUE(open_view(state, "#v" + std::to_string(i), ViewKind::channel).has_value());
    }
    EXPECT_EQ(add_member(state, "#new", "bob").error(), "Conversation limit reached (32)");
}

TEST(NamesSync, DeparturesDuringPendingNamesAreNotAddedBack) {
    ProtocolState state = fresh();
    state.snapshot().away_nicks["bob"] = true;
    state.snapshot().away_nicks["carol"] = true;
    // Marks #c as waiting for a NAMES list, which is the only condition under which departures are
    // recorded.
    state.names_pending.insert("#c");
    // #C and #c reach the same view because channel keys are folded.
    ASSERT_TRUE(add_member(state, "#C", "@bob").has_value());
    // Removing during a pending list records the folded nick bob in names_departed and also drops
    // bob's away entry.
    ASSERT_TRUE(remove_member(state, "#c", "BOB").has_value());
    EXPECT_TRUE(state.names_departed.at("#c").contains("bob"));
    EXPECT_FALSE(state.snapshot().away_nicks.contains("bob"));
    EXPECT_TRUE(state.snapshot().views.at("#c").members.empty());
    // The rest of the same NAMES list still names bob.
    ASSERT_TRUE(add_member(state, "#c", "+bob").has_value());
    // add_member skips a nick that has departed, whatever symbols it carries, so the list stays
    // empty.
    EXPECT_TRUE(state.snapshot().views.at("#c").members.empty());

    // Without a pending list nothing is recorded.
    state.names_pending.clear();
    state.names_departed.clear();
    ASSERT_TRUE(add_member(state, "#c", "dave").has_value());
    ASSERT_TRUE(remove_member(state, "#c", "dave").has_value());
    EXPECT_TRUE(state.names_departed.empty());

    // No view: only the away entry goes, and nothing is created.
    ASSERT_TRUE(remove_member(state, "#nowhere", "carol").has_value());
    EXPECT_FALSE(state.snapshot().away_nicks.contains("carol"));
    EXPECT_FALSE(state.snapshot().views.contains("#nowhere"));
}

TEST(NamesSync, DepartureSetIsLimited) {
    ProtocolState state = fresh();
    state.names_pending.insert("#c");
    // Fills the departure set for #c by hand to max_names_departed names.
    auto& departed = state.names_departed["#c"];
    for (std::size_t i = 0; i < max_names_departed; ++i) {
        departed.insert("n" + std::to_string(i));
    }
    ASSERT_TRUE(add_member(state, "#c", "last").has_value());
    state.snapshot().away_nicks["last"] = true;
    // Removing n5, which is already in the full set, still succeeds.
    EXPECT_TRUE(remove_member(state, "#c", "n5").has_value());
    // A name not yet in the set would grow it past the cap, so the removal reports the limit
    // instead.
    EXPECT_EQ(remove_member(state, "#c", "last").error(), "NAMES synchronization limit exceeded");
    // The member stays listed, but its away entry is already gone when the error comes back.
    EXPECT_EQ(state.snapshot().views.at("#c").members.entries(), Members{"last"});
    EXPECT_FALSE(state.snapshot().away_nicks.contains("last"));
}

TEST(MemberQueries, FindAndMatchByFoldedName) {
    ProtocolState state = fresh();
    apply_case_mapping(state, "rfc1459");
    add_all(state, {"@Bob[1]", "+carol"});
    // Under rfc1459, bob{1} folds the same as Bob[1], so #other also counts as a channel of that
    // nick.
    ASSERT_TRUE(add_member(state, "#other", "bob{1}").has_value());
    (void)open_view(state, "bob{1}", ViewKind::query);

    MemberList& members = state.snapshot().views.at("#c").members;
    // Symbols are stripped from the stored entries but not from the name being searched for, so
    // the search for @bob{1} on the next line finds nothing.
    const auto found =
        find_member_entry(members, state.prefix_symbols, state.case_mapping, "bob{1}");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(members[*found], "@Bob[1]");
    EXPECT_FALSE(find_member_entry(members, state.prefix_symbols, state.case_mapping, "@bob{1}"));
    EXPECT_TRUE(has_member(state, state.snapshot().views.at("#c"), "BOB{1}"));
    // Only a whole folded name matches; bob is not taken as a leading part of Bob[1].
    EXPECT_FALSE(has_member(state, state.snapshot().views.at("#c"), "bob"));
    // Only channel views are returned, in sorted order; the query view opened for bob{1} is left
    // out.
    EXPECT_EQ(channel_names_matching(state, "BOB[1]"), (Members{"#c", "#other"}));

    // Drops every entry whose folded name matches, whatever its symbols.
    drop_member_entries(members, state.prefix_symbols, state.case_mapping, "bob{1}");
    EXPECT_EQ(members.entries(), Members{"+carol"});
}

TEST(PrefixOrder, RanksAndSortsPrefixCharacters) {
    EXPECT_EQ(prefix_rank("~&@%+", U'~'), 0u);
    EXPECT_EQ(prefix_rank("~&@%+", U'+'), 4u);
    // A character that is not in the set gets unknown_prefix_rank instead of an offset.
    EXPECT_EQ(prefix_rank("~&@%+", U'!'), unknown_prefix_rank);
    // The star is three bytes in UTF-8, so @ begins at byte offset 3.
    EXPECT_EQ(prefix_rank("\u2605@", U'@'), 3u);  // byte offsets

    std::vector<char32_t> chars = {U'+', U'x', U'@', U'y', U'~'};
    // Characters in the set come first in rank order, and the others follow, here x and then y.
    sort_prefix_chars(chars, "~&@%+");
    EXPECT_EQ(chars, (std::vector<char32_t>{U'~', U'@', U'+', U'x', U'y'}));
    drop_char(chars, U'@');
    EXPECT_EQ(chars, (std::vector<char32_t>{U'~', U'+', U'x', U'y'}));
}

// Member order written plainly, the reference that the member list is checked
// against: the rank is the lowest byte offset in the prefix symbols of any
// whole character of the entry, then the folded name decides.
std::vector<std::string> characters(std::string_view text) {
    // Splits text into whole UTF-8 characters using the length that decode_utf8 reports at each
    // offset; the loop needs that length to be nonzero to move forward.
    std::vector<std::string> chars;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = decode_utf8(text, pos).length;
        chars.emplace_back(text.substr(pos, length));
        pos += length;
    }
    return chars;
}

// best starts at symbols.size(), the rank of an entry with no symbol, so such entries sort after
// every prefixed one. Every entry character equal to a symbol lowers best to that symbol's byte
// offset. With "~&@%+", the entry a+@b ranks 2.
std::size_t member_rank(std::string_view symbols, std::string_view entry) {
    std::size_t best = symbols.size();
    const std::vector<std::string> symbol_chars = characters(symbols);
    for (const std::string& c : characters(entry)) {
        std::size_t offset = 0;
        for (const std::string& symbol : symbol_chars) {
            if (symbol == c) {
                best = std::min(best, offset);
            }
            offset += symbol.size();
        }
    }
    return best;
}

// Strips only the leading run of symbols and then folds the rest, so @+Bob gives bob under ascii,
// while a@b keeps its @ in the key.
std::string name_key(const ProtocolState& s, std::string_view entry) {
    return casefold_string(entry.substr(take_chars_in_set(entry, s.prefix_symbols).size()),
                           s.case_mapping);
}

// The pair compares the rank first and the folded name second.
std::pair<std::size_t, std::string> member_sort_key(const ProtocolState& s,
                                                    std::string_view entry) {
    return {member_rank(s.prefix_symbols, entry), name_key(s, entry)};
}

// Each entry's key is made once: the plain rank reads every symbol for every character.
void sort_members(const ProtocolState& s, Members& members) {
    std::vector<std::pair<std::pair<std::size_t, std::string>, std::string>> keyed;
    for (const auto& entry : members) {
        keyed.emplace_back(member_sort_key(s, entry), entry);
    }
    // A stable sort keeps entries with equal keys in their current relative order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        members[i] = std::move(keyed[i].second);
    }
}

// add_member and remove_member as the Part's algorithm reads: linear search,
// replace or append, and a stable sort of the whole list.
struct ReferenceList {
    Members members;

    // Replaces the first entry with the same name key, or else appends unless max_members is
    // reached, then re-sorts the whole list. At the cap a new name is dropped without any error.
    void add(const ProtocolState& s, const std::string& entry) {
        const std::string k = name_key(s, entry);
        const auto same = std::find_if(members.begin(), members.end(),
                                       [&](const auto& m) { return name_key(s, m) == k; });
        if (same != members.end()) {
            *same = entry;
        } else if (members.size() < max_members) {
            members.push_back(entry);
        }
        sort_members(s, members);
    }

    void remove(const ProtocolState& s, const std::string& nickname) {
        // The nickname is folded whole, with no symbols stripped, and every entry with that key is
        // erased.
        const std::string k = casefold_string(nickname, s.case_mapping);
        std::erase_if(members, [&](const auto& m) { return name_key(s, m) == k; });
    }
};

TEST(AddMember, OrderedInsertionMatchesTheStableSort) {
    const std::vector<std::string> names = {"a",  "A", "b[",  "B{", "c^", "C~",
                                            "dd", "d", "x\\", "X|", "z",  "\u00e9"};
    // Three of the twelve are empty, so plain entries come up often; é@ starts with a character
    // that is in only some of the symbol sets.
    const std::vector<std::string> prefixes = {"",   "",  "",   "@",      "+",       "@+",
                                               "+@", "~", "%+", "\u2605", "\u2605+", "\u00e9@"};
    // Symbols outside ASCII, and more of them than a byte can number.
    std::string many_symbols;
    // Adds 256 two-byte characters, 512 bytes in all, so the star, + and @ appended after them sit
    // at byte offsets of 512 and above.
    for (char32_t c = 0x100; c < 0x200; ++c) {
        append_utf8(many_symbols, c);
    }
    many_symbols += "\u2605+@";
    const std::vector<std::string> symbol_sets = {"~&@%+", "@+", "+@%", "\u2605@+", many_symbols};
    const std::vector<std::string> mappings = {"ascii", "rfc1459", "strict-rfc1459"};

    // Each seed gives a reproducible run, and the failure message names the seed and step to
    // replay.
    for (std::uint32_t seed = 1; seed <= 500; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&](const auto& from) {
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
        };
        ProtocolState state = fresh();
        ReferenceList reference;
        for (int step = 0; step < 120; ++step) {
            // Out of 100: 55 add, 20 remove, 18 rewrite symbols, 4 change the case mapping and 3
            // change the PREFIX symbols.
            const int op = std::uniform_int_distribution<int>(0, 99)(rng);
            if (op < 55) {
                const std::string entry = pick(prefixes) + pick(names);
                ASSERT_TRUE(add_member(state, "#c", entry).has_value());
                reference.add(state, entry);
            } else if (op < 75) {
                const std::string nickname = pick(names);
                ASSERT_TRUE(remove_member(state, "#c", nickname).has_value());
                reference.remove(state, nickname);
            } else if (op < 93) {
                // A mode change rewrites one entry's symbols in place.
                auto view = state.snapshot().views.find("#c");
                if (view == state.snapshot().views.end() || view->second.members.empty()) {
                    // Skipping also skips this step's comparison, which is harmless because
                    // nothing changed.
                    continue;
                }
                MemberList& members = view->second.members;
                const std::size_t i =
                    std::uniform_int_distribution<std::size_t>(0, members.size() - 1)(rng);
                // Keeps the name after the leading symbols, so only the symbols change.
                const std::string name =
                    members[i].substr(take_chars_in_set(members[i], state.prefix_symbols).size());
                const std::string replacement = pick(prefixes) + name;
                rewrite_member_entry(state, members, i, replacement);
                // Neither list is re-sorted here, so the next add must bring the real list to the
                // same full stable sort that the reference makes.
                reference.members[i] = replacement;
            } else if (op < 97) {
                // The reference reads state.case_mapping on its next call; the comparison right
                // after shows that the stored order is not changed by the switch itself.
                apply_case_mapping(state, pick(mappings));
            } else {
                // A new PREFIX from the server changes ranks and name keys.
                const std::string symbols = pick(symbol_sets);
                // Both fields are set, and the reference reads prefix_symbols from the state on
                // later calls.
                state.prefix_symbols = symbols;
                state.snapshot().prefixes = symbols;
            }
            const auto view = state.snapshot().views.find("#c");
            const Members actual =
                view == state.snapshot().views.end() ? Members{} : view->second.members.entries();
            ASSERT_EQ(actual, reference.members) << "seed " << seed << " step " << step;
        }
    }
}

}  // namespace
}  // namespace quorvel::protocol
