// The command messages: membership (JOIN, PART, KICK, QUIT, NICK), away
// notifications, channel modes, topics, the server's ERROR and chat.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/case_folding.hpp"
#include "protocol/handler_context.hpp"
#include "protocol/member_keys.hpp"
#include "protocol/members.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::protocol::handler {
namespace {

// Shorthands for the two most common outcomes of the branches below.
constexpr Handled handled() {
    return Outcome::handled;
}
constexpr Handled fallback() {
    return Outcome::fallback;
}

// Marks a channel view as left: not joined and without members.
std::expected<void, std::string> leave_channel_view(ProtocolState& state,
                                                    const std::string& channel) {
    // An error from open_view is passed up as the branch's error, which ends the connection.
    auto view = open_view(state, channel, ViewKind::channel);
    if (!view) {
        return std::unexpected(view.error());
    }
    (*view)->joined = false;
    (*view)->members.clear();
    return {};
}

// Whether the nickname, stored as a member entry, names this nickname again. An
// entry's leading prefix symbols are read as symbols, so a nickname that begins
// with one would be stored as another member, one that its own PART, KICK, QUIT
// or NICK never finds. No server gives out such a nickname: it could not list
// that user in NAMES either.
bool names_itself_as_member(const ProtocolState& state, std::string_view nickname) {
    // name_start gives 0 when no leading prefix symbol is read from the nickname, so the whole
    // nickname is the member's name.
    return MemberKeys(state.prefix_symbols, state.case_mapping).name_start(nickname) == 0;
}

Handled on_join(MessageContext& ctx) {
    // A JOIN whose sender would be read as an entry with prefix symbols is not applied, so every
    // stored member stays findable by PART and QUIT.
    if (ctx.param_count() < 1 || !is_channel(ctx.param(0)) ||
        !names_itself_as_member(ctx.state, ctx.sender)) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    const std::string& channel = ctx.param(0);
    const std::string& prefix = ctx.message.prefix;
    // Only a full nick!user@host source is kept as the user's message prefix.
    if (ctx.own && prefix.find('!') != std::string::npos && prefix.find('@') != std::string::npos) {
        state.snapshot().message_prefix = prefix;
    }
    const std::string key = fold(state, channel);
    // The user's own JOIN resets the view: topic and members are cleared, and the channel is
    // marked as waiting for NAMES, with its departed record dropped.
    if (ctx.own) {
        auto view = open_view(state, channel, ViewKind::channel);
        if (!view) {
            return std::unexpected(view.error());
        }
        (*view)->joined = true;
        (*view)->topic.clear();
        (*view)->members.clear();
        state.names_pending.insert(key);
        state.names_departed.erase(key);
    }
    // The joiner is taken out of the channel's departed set, whoever joined.
    if (const auto departed = state.names_departed.find(key);
        departed != state.names_departed.end()) {
        departed->second.erase(ctx.folded_sender);
    }
    if (auto added = add_member(state, channel, ctx.sender); !added) {
        return std::unexpected(added.error());
    }
    append_line_for_target(state, channel, ctx.sender, "joined", "system", ctx.received_at);
    return handled();
}

// The user closed this channel's conversation while joined: its own PART
// removes the view.
std::expected<void, std::string> finish_pending_close(ProtocolState& state,
                                                      const std::string& channel) {
    // Views are keyed by folded name, while pending closes are kept by view id.
    const auto view = state.snapshot().views.find(fold(state, channel));
    if (view == state.snapshot().views.end()) {
        return {};
    }
    const std::string id = view->second.id;
    // erase returns 0 when the user had not closed this view, and the view then stays.
    if (state.pending_close.erase(id) == 0) {
        return {};
    }
    return remove_view(state, id);
}

Handled on_part(MessageContext& ctx) {
    if (ctx.param_count() < 1 || !is_channel(ctx.param(0))) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    const std::string& channel = ctx.param(0);
    // The member is removed first. For the user's own PART the view is then marked as left and the
    // line is added, and only after that may the pending close remove the view.
    if (auto removed = remove_member(state, channel, ctx.sender); !removed) {
        return std::unexpected(removed.error());
    }
    if (ctx.own) {
        if (auto left = leave_channel_view(state, channel); !left) {
            return std::unexpected(left.error());
        }
    }
    append_line_for_target(state, channel, ctx.sender, "left", "system", ctx.received_at);
    if (ctx.own) {
        if (auto closed = finish_pending_close(state, channel); !closed) {
            return std::unexpected(closed.error());
        }
    }
    return handled();
}

Handled on_kick(MessageContext& ctx) {
    if (ctx.param_count() < 2 || !is_channel(ctx.param(0))) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    const std::string& channel = ctx.param(0);
    const std::string& victim = ctx.param(1);
    if (auto removed = remove_member(state, channel, victim); !removed) {
        return std::unexpected(removed.error());
    }
    // Only a kick of the user, compared under the current mapping, marks the view as left; the
    // line names the kicker as sender.
    if (fold(state, victim) == fold(state, state.snapshot().nickname)) {
        if (auto left = leave_channel_view(state, channel); !left) {
            return std::unexpected(left.error());
        }
    }
    append_line_for_target(state, channel, ctx.sender, "removed a member", "system",
                           ctx.received_at);
    return handled();
}

Handled on_quit(MessageContext& ctx) {
    ProtocolState& state = ctx.state;
    // QUIT needs no parameters: the away flag is dropped and the sender is removed from each
    // channel that channel_names lists, stopping at the first failure.
    state.snapshot().away_nicks.erase(ctx.folded_sender);
    for (const std::string& channel : channel_names(state)) {
        if (auto removed = remove_member(state, channel, ctx.sender); !removed) {
            return std::unexpected(removed.error());
        }
    }
    return handled();
}

// The renamed user keeps their prefix symbols in every channel they are in.
std::expected<void, std::string> rename_member(ProtocolState& state, const MessageContext& ctx,
                                               const std::string& channel,
                                               const std::string& new_nick,
                                               const std::string& folded_new) {
    // The symbols are read before the removal: with @ and + as prefix symbols, "@+alice" renamed
    // to bob is re-added as "@+bob". A member that is not found gets no symbols.
    std::string prefix;
    if (const auto view = state.snapshot().views.find(fold(state, channel));
        view != state.snapshot().views.end()) {
        const MemberList& members = view->second.members;
        if (const auto pos = find_member_entry(members, state.prefix_symbols, state.case_mapping,
                                               ctx.folded_sender)) {
            prefix = members[*pos].substr(0, state.prefix_symbols.leading_run(members[*pos]));
        }
    }
    if (auto removed = remove_member(state, channel, ctx.sender); !removed) {
        return std::unexpected(removed.error());
    }
    // The new nickname is cleared from the channel's departed set, as a JOIN would clear it.
    if (const auto departed = state.names_departed.find(fold(state, channel));
        departed != state.names_departed.end()) {
        departed->second.erase(folded_new);
    }
    return add_member(state, channel, prefix + new_nick);
}

// The private conversation follows the peer to the new nickname; a view that
// already had the new nickname becomes an archive.
void move_query_view(ProtocolState& state, std::string_view old_nick, const std::string& new_nick) {
    const std::string old_key = query_view_key(state, old_nick);
    const std::string new_key = query_view_key(state, new_nick);
    // extract takes the node out of the map so that its key can change; when no view exists for
    // the old nickname, nothing moves.
    auto moving = state.snapshot().views.extract(old_key);
    if (moving.empty()) {
        return;
    }
    moving.mapped().name = new_nick;
    // The keys are equal when the nickname changes only in case under the mapping; then only the
    // shown name changes.
    if (old_key != new_key) {
        // A view already under the new key is re-keyed as "archive:" plus its id and kept, so its
        // lines survive the move.
        if (auto taken = state.snapshot().views.extract(new_key); !taken.empty()) {
            taken.mapped().kind = ViewKind::archive;
            taken.key() = "archive:" + taken.mapped().id;
            state.snapshot().views.insert_or_assign(taken.key(), std::move(taken.mapped()));
        }
    }
    moving.key() = new_key;
    state.snapshot().views.insert_or_assign(new_key, std::move(moving.mapped()));
}

Handled on_nick(MessageContext& ctx) {
    // Refused when the new nickname would be read as an entry with prefix symbols.
    if (ctx.param_count() < 1 || !names_itself_as_member(ctx.state, ctx.param(0))) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    const std::string& new_nick = ctx.param(0);
    const std::string folded_new = fold(state, new_nick);

    // The away flag follows the user to the new folded nickname.
    if (auto away = state.snapshot().away_nicks.extract(ctx.folded_sender); !away.empty()) {
        state.snapshot().away_nicks.insert_or_assign(folded_new, away.mapped());
    }

    // Ignore entries are compared in folded form and replaced by the new nickname as written.
    for (std::string& entry : state.snapshot().ignored) {
        if (fold(state, entry) == ctx.folded_sender) {
            entry = new_nick;
        }
    }
    // For the user's own rename this is the new nickname, because state.snapshot().nickname still
    // holds the old one at this point.
    const std::string folded_own = ctx.own ? folded_new : fold(state, state.snapshot().nickname);
    drop_target_and_duplicates(state.snapshot().ignored, state.case_mapping, folded_own);

    // channel_names_matching is given the old nickname; each channel it lists has its entry
    // renamed, stopping at the first failure.
    for (const std::string& channel : channel_names_matching(state, ctx.sender)) {
        if (auto renamed = rename_member(state, ctx, channel, new_nick, folded_new); !renamed) {
            return std::unexpected(renamed.error());
        }
    }

    if (ctx.own) {
        state.snapshot().nickname = new_nick;
        confirm_nickname(state, new_nick);
        if (state.snapshot().message_prefix) {
            // Only the part before '!' is replaced, so "old!u@h" becomes "new!u@h"; a prefix
            // without '!' stays as it is.
            if (const std::size_t bang = state.snapshot().message_prefix->find('!');
                bang != std::string::npos) {
                state.snapshot().message_prefix =
                    concat({new_nick, "!",
                            std::string_view(*state.snapshot().message_prefix).substr(bang + 1)});
            }
        }
    }

    // Runs for every rename, the user's own included.
    move_query_view(state, ctx.sender, new_nick);
    return handled();
}

Handled on_away(MessageContext& ctx) {
    if (!validate_nickname(ctx.sender)) {
        return fallback();
    }
    auto& away_nicks = ctx.state.snapshot().away_nicks;
    // The table grows only while it is below max_away_entries, but an entry already present is
    // always updated. An AWAY with a parameter sets the flag and one without clears it.
    if (away_nicks.size() < max_away_entries || away_nicks.contains(ctx.folded_sender)) {
        away_nicks[ctx.folded_sender] = ctx.param_count() > 0;
    }
    return handled();
}

// Gives or takes the prefix symbol at `position` of the member named `nick`,
// in place: the member list keeps its order.
void change_member_prefix(ProtocolState& state, const std::string& channel, std::string_view nick,
                          std::size_t position, bool adding) {
    // A position with no symbol falls back to '@'.
    const char32_t symbol = state.prefix_symbols.char_at(position).value_or(U'@');
    const auto view = state.snapshot().views.find(fold(state, channel));
    if (view == state.snapshot().views.end()) {
        return;
    }
    MemberList& members = view->second.members;
    const auto pos =
        find_member_entry(members, state.prefix_symbols, state.case_mapping, fold(state, nick));
    if (!pos) {
        return;
    }
    const std::string& entry = members[*pos];
    const std::size_t run = state.prefix_symbols.leading_run(entry);
    std::vector<char32_t> prefix;
    // The leading run is decoded into code points so that one symbol can be dropped or added
    // without touching the others.
    for (std::size_t pos = 0; pos < run;) {
        const DecodedChar c = decode_utf8(entry, pos);
        prefix.push_back(c.value);
        pos += c.length;
    }
    // Dropping the symbol before adding it means a repeated +o on the same member still leaves it
    // there only once.
    drop_char(prefix, symbol);
    if (adding) {
        prefix.push_back(symbol);
    }
    sort_prefix_chars(prefix, state.prefix_symbols);
    std::string rebuilt;
    for (const char32_t c : prefix) {
        append_utf8(rebuilt, c);
    }
    const std::size_t symbols_bytes = rebuilt.size();
    // `entry` is still the old entry, and the bytes after its run, which hold the nickname, are
    // appended unchanged.
    rebuilt.append(entry, run);
    // A mode change may change only the symbols, never who the member is. With
    // a PREFIX that has fewer symbols than modes and no '@', or symbols that are
    // not valid UTF-8, the new prefix would not read back as prefix symbols and
    // the entry would name another member (one that PART or QUIT never removes);
    // the entry then stays as it is.
    if (state.prefix_symbols.leading_run(rebuilt) != symbols_bytes) {
        return;
    }
    rewrite_member_entry(state, members, *pos, std::move(rebuilt));
}

void walk_modes(MessageContext& ctx) {
    ProtocolState& state = ctx.state;
    const std::string& channel = ctx.param(0);
    const std::string_view modes = ctx.param(1);
    bool adding = true;
    // Arguments for modes start at the third parameter.
    std::size_t next_param = 2;
    for (std::size_t pos = 0; pos < modes.size();) {
        const DecodedChar d = decode_utf8(modes, pos);
        pos += d.length;
        if (d.value == U'+' || d.value == U'-') {
            adding = d.value == U'+';
        } else if (const auto position = state.prefix_modes.position(d.value)) {
            // A prefix mode always uses one argument, so next_param advances even when that
            // argument is missing.
            if (next_param < ctx.param_count()) {
                change_member_prefix(state, channel, ctx.param(next_param), *position, adding);
            }
            ++next_param;
        } else if (state.channel_modes.takes_parameter(d.value, adding)) {
            ++next_param;
        }
    }
}

Handled on_mode(MessageContext& ctx) {
    // Any target starting with '#' is walked; this test is looser than is_channel.
    if (ctx.param_count() < 2 || !begins_with(ctx.param(0), '#')) {
        return fallback();
    }
    walk_modes(ctx);
    append_line_for_target(ctx.state, ctx.param(0), "Server", "Channel modes updated", "system",
                           ctx.received_at);
    return handled();
}

Handled on_topic(MessageContext& ctx) {
    if (ctx.param_count() < 2) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    const std::string& channel = ctx.param(0);
    const std::string& topic = ctx.param(1);
    // Unlike the other branches, a bad target here returns an error rather than falling back, and
    // so ends the connection.
    if (auto valid = validate_target(channel); !valid) {
        return std::unexpected(valid.error());
    }
    if (channel.size() < 2 || channel.front() != '#') {
        return std::unexpected(std::string("Use a channel name such as #fishing"));
    }
    auto view = open_view(state, channel, ViewKind::channel);
    if (!view) {
        return std::unexpected(view.error());
    }
    // The topic is stored and its result recorded every time, but a line is added only when the
    // text differs, so a repeated TOPIC adds no line.
    const bool changed = (*view)->topic != topic;
    (*view)->topic = topic;
    record_topic_result(state, channel, topic, std::nullopt);
    if (changed) {
        append_line_for_target(state, channel, ctx.sender, concat({"Topic changed: ", topic}),
                               "system", ctx.received_at);
    }
    return handled();
}

Handled on_error(MessageContext& ctx) {
    // Only a Status report is made here; the branch still returns handled.
    report_error(ctx.state, "Server closed the connection", ctx.received_at);
    return handled();
}

bool is_ignored(const MessageContext& ctx) {
    return std::ranges::any_of(ctx.state.snapshot().ignored, [&](const std::string& entry) {
        // Entries are folded at each check, so they match under whatever mapping is in force.
        return fold(ctx.state, entry) == ctx.folded_sender;
    });
}

Handled on_chat(MessageContext& ctx, std::string_view kind) {
    if (ctx.param_count() < 2) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    // Only other users' messages, with a full source, are ignored or limited.
    if (!ctx.own && ctx.message.prefix.find('!') != std::string::npos) {
        // The ignore test runs first, so ignored senders spend no flood tokens.
        if (is_ignored(ctx)) {
            saturating_increment(state.snapshot().ignored_messages);
            return Outcome::dropped;
        }
        if (!flood_admit(state.flood, ctx.folded_sender, ctx.now)) {
            saturating_increment(state.snapshot().flood_messages);
            return Outcome::dropped;
        }
    }
    const std::string& to = ctx.param(0);
    // A service as sender or target yields only a fixed Status line, and the message text is not
    // stored.
    if (is_service_name(ctx.sender) || is_service_name(to)) {
        add_status_line(ctx, "Service", "Service message withheld in guest-only B7", "system");
        return handled();
    }
    // A channel message goes to the channel view and a message to the user goes to the sender's
    // conversation. Anything else, such as the user's own message echoed back with target bob,
    // goes to the named target.
    const std::string_view target = begins_with(to, '#') ? to
                                    : fold(state, to) == fold(state, state.snapshot().nickname)
                                        ? ctx.sender
                                        : to;
    append_message_line(state, target, ctx.sender, ctx.param(1), kind, ctx.received_at);
    return handled();
}

}  // namespace

Handled handle_event(MessageContext& ctx) {
    const std::string_view command = ctx.message.command;
    // Switching on length first leaves few string comparisons per command; names are compared in
    // the upper case that parse_line produces.
    switch (command.size()) {
        case 4:
            if (command == "JOIN") {
                return on_join(ctx);
            }
            if (command == "PART") {
                return on_part(ctx);
            }
            if (command == "KICK") {
                return on_kick(ctx);
            }
            if (command == "QUIT") {
                return on_quit(ctx);
            }
            if (command == "NICK") {
                return on_nick(ctx);
            }
            if (command == "AWAY") {
                return on_away(ctx);
            }
            if (command == "MODE") {
                return on_mode(ctx);
            }
            break;
        case 5:
            if (command == "TOPIC") {
                return on_topic(ctx);
            }
            if (command == "ERROR") {
                return on_error(ctx);
            }
            break;
        case 6:
            if (command == "NOTICE") {
                return on_chat(ctx, "notice");
            }
            break;
        case 7:
            if (command == "PRIVMSG") {
                return on_chat(ctx, "message");
            }
            break;
        default:
            break;
    }
    // Any other command falls back, including an all-digit one that is not three digits long.
    return fallback();
}

}  // namespace quorvel::protocol::handler
