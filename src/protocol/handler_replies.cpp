// The numeric replies: registration, ISUPPORT, the channel list, topics, join
// refusals, rejected targets, away state, member lists and the overlong-line
// reply.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "protocol/case_folding.hpp"
#include "protocol/handler_context.hpp"
#include "protocol/members.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::protocol::handler {
namespace {

constexpr std::size_t max_reported_target_chars = 100;

constexpr Handled handled() {
    return Outcome::handled;
}
constexpr Handled fallback() {
    return Outcome::fallback;
}

// Both names are folded under the current case mapping, so "Nick" and "nick" match under any of
// the accepted mappings; a 005 that changes the mapping changes which spellings count as the
// user's own nickname.
bool is_own_nickname(const MessageContext& ctx, std::string_view name) {
    return fold(ctx.state, name) == fold(ctx.state, ctx.state.snapshot().nickname);
}

// One optional '+', then one or more decimal digits, within the type's range.
template <typename Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text) {
    // The '+' is removed here because std::from_chars does not accept a sign; only one is removed,
    // so "++5" still fails below.
    if (begins_with(text, '+')) {
        text.remove_prefix(1);
    }
    // Rejects empty text, a lone "+", and a sign or space after the '+' before parsing starts.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    Unsigned value{};
    // An out-of-range value sets ec, so "4294967296" fails for std::uint32_t and is not wrapped or
    // clamped.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: for "12a", end stops at 'a' and the parse fails.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// 001
Handled on_welcome(MessageContext& ctx) {
    // A 001 without the nickname parameter is declined.
    if (ctx.param_count() < 1) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    // The nickname the server registered replaces the one requested; both the snapshot and
    // confirm_nickname receive it.
    state.snapshot().nickname = ctx.param(0);
    confirm_nickname(state, ctx.param(0));
    normalize_ignore_list(state);
    // Reaching ready also clears any earlier error, such as the text on_nickname_in_use left after
    // a 433.
    state.snapshot().status = SessionStatus::ready;
    state.snapshot().error.reset();
    add_status_line(ctx, "Server", "Connected and registered.", "system");
    return handled();
}

// An invalid value leaves the previous limit in place (for example, "TOPICLEN=abc"); a valid one
// is capped at max_user_text_limit.
void apply_limit_token(std::uint64_t& limit, std::string_view value) {
    if (const auto parsed = parse_unsigned<std::uint64_t>(value)) {
        limit = std::min(*parsed, max_user_text_limit);
    }
}

// One ISUPPORT token of 005; only an unsupported case mapping is an error.
std::expected<void, std::string> apply_isupport_token(ProtocolState& state,
                                                      std::string_view token) {
    // Each substr offset is the length of its key: "TOPICLEN=" is 9, "AWAYLEN=" 8, "CASEMAPPING="
    // 12, "PREFIX=(" 8, "CHANMODES=" 10. A token matching no key is ignored and still succeeds.
    if (token.starts_with("TOPICLEN=")) {
        apply_limit_token(state.snapshot().topic_limit, token.substr(9));
    } else if (token.starts_with("AWAYLEN=")) {
        apply_limit_token(state.snapshot().away_limit, token.substr(8));
    } else if (token.starts_with("CASEMAPPING=")) {
        const std::string_view value = token.substr(12);
        // Any other mapping name is an error, and apply_case_mapping is not called, so the
        // previous mapping stays.
        if (value != "ascii" && value != "rfc1459" && value != "strict-rfc1459") {
            return std::unexpected(std::string("Unsupported server case mapping"));
        }
        apply_case_mapping(state, value);
    } else if (token.starts_with("PREFIX=(")) {
        const std::string_view value = token.substr(8);
        const std::size_t close = value.find(')');
        if (close != std::string_view::npos) {
            state.prefix_modes = value.substr(0, close);
            state.prefix_symbols = value.substr(close + 1);
            state.snapshot().prefixes = state.prefix_symbols;
        }
    } else if (token.starts_with("CHANMODES=")) {
        // Splits on every comma and keeps empty groups: "b,,l,imnt" gives "b", "", "l", "imnt".
        // With no comma, the whole value is the single group.
        std::string_view value = token.substr(10);
        std::vector<std::string> groups;
        for (;;) {
            const std::size_t comma = value.find(',');
            groups.emplace_back(value.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            value.remove_prefix(comma + 1);
        }
        state.channel_modes = std::move(groups);
    }
    return {};
}

// 005
Handled on_isupport(MessageContext& ctx) {
    ProtocolState& state = ctx.state;
    // The mapping and symbols are copied before any token is applied, so a change made by this
    // line can be detected afterwards.
    const std::string mapping_before = state.case_mapping;
    const PrefixSymbols symbols_before = state.prefix_symbols;
    std::expected<void, std::string> applied;
    // The first parameter is skipped. The loop stops at the first failing token, and tokens before
    // it stay applied.
    for (std::size_t i = 1; i < ctx.param_count() && applied; ++i) {
        applied = apply_isupport_token(state, ctx.param(i));
    }
    // This runs before the error return, so members are reconciled against any mapping or prefix
    // change that did apply, even when a later token failed.
    if (state.case_mapping != mapping_before || !state.prefix_symbols.same_as(symbols_before)) {
        drop_duplicate_members(state);
    }
    if (!applied) {
        return std::unexpected(applied.error());
    }
    return handled();
}

// 263, 421, 461
Handled on_list_refused(MessageContext& ctx) {
    // These numerics are shared with other commands; this handler claims one only when its second
    // parameter is a list command.
    if (ctx.param_count() < 2 || !is_list_command(ctx.param(1))) {
        return fallback();
    }
    // Clearing listing makes any later 321, 322 or 323 fall back until listing is set again.
    ctx.state.snapshot().listing = false;
    ctx.state.snapshot().directory_error = std::string(first_chars(ctx.last(), max_error_chars));
    add_status_line(ctx, ctx.message.command, "Channel list request was refused.", "error");
    return handled();
}

// 301
Handled on_away_reply(MessageContext& ctx) {
    // A 301 needs the user's nick, the away nick and the away message.
    if (ctx.param_count() < 3 || !validate_nickname(ctx.param(1))) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    const std::string& nick = ctx.param(1);
    // Once the map holds max_away_entries nicknames, nothing more is written, not even to a
    // nickname already present.
    if (state.snapshot().away_nicks.size() < max_away_entries) {
        state.snapshot().away_nicks[fold(state, nick)] = true;
    }
    // A failure from open_view ends the handler with that error, and no line is added.
    auto view = open_view(state, nick, ViewKind::query);
    if (!view) {
        return std::unexpected(view.error());
    }
    const std::string text = concat({nick, " is away: ", ctx.param(2)});
    const auto& lines = (*view)->lines;
    // When the view's last line already repeats this text, nothing is appended, so repeated 301
    // replies for one nick do not stack identical lines.
    if (lines.empty() || !repeats_last_server_line(lines.back(), text)) {
        append_line_for_target(state, nick, "Server", text, "system", ctx.received_at);
    }
    return handled();
}

// 305, 306
Handled on_own_away(MessageContext& ctx) {
    if (ctx.param_count() < 2 || !is_own_nickname(ctx, ctx.param(0))) {
        return fallback();
    }
    // 306 means the user is now away; 305 means the user is available again.
    const bool away = ctx.message.command == "306";
    const std::optional<bool> before = ctx.state.snapshot().away;
    ctx.state.snapshot().away = away;
    // before starts empty, so the first 305 or 306 always adds a line; a repeat of the current
    // state is recorded silently.
    if (before != away) {
        add_status_line(ctx, "Server",
                        away ? "Away status confirmed." : "Available status confirmed.", "system");
    }
    return handled();
}

// 321
Handled on_list_start(MessageContext& ctx) {
    // A 321 is only accepted while a list request is pending; otherwise it falls back.
    if (!ctx.state.snapshot().listing) {
        return fallback();
    }
    reset_directory(ctx.state);
    // listing is set again after reset_directory, so the 322 lines that follow are accepted
    // whatever the reset did with the flag.
    ctx.state.snapshot().listing = true;
    return handled();
}

void add_directory_entry(ProtocolState& state, const std::string& name, std::string_view count,
                         std::string_view topic) {
    // The count is checked before the name, so an entry bad in both is reported as an invalid
    // count. Either failure drops only this entry.
    const auto members = parse_unsigned<std::uint32_t>(count);
    if (!members) {
        state.snapshot().directory_error = "Some invalid channel counts were omitted.";
        return;
    }
    if (!validate_channel(name)) {
        state.snapshot().directory_error = "Some invalid channel entries were omitted.";
        return;
    }
    DirectoryEntry entry{
        .name = name,
        .members = *members,
        .topic = std::string(first_chars(topic, max_directory_topic_chars)),
    };
    std::string key = fold(state, name);
    // directory_index maps folded names to rows, so "#Foo" followed by "#foo" leaves one row
    // holding the later data.
    if (const auto found = state.directory_index.find(key); found != state.directory_index.end()) {
        state.snapshot().directory[found->second] = std::move(entry);
    } else if (state.snapshot().directory.size() < max_directory_entries) {
        // The index is stored before push_back, so size() is the position the new row is about to
        // take.
        state.directory_index.emplace(std::move(key), state.snapshot().directory.size());
        state.snapshot().directory.push_back(std::move(entry));
    } else {
        // Once the directory is full, new names only set the flag, but rows already listed can
        // still be replaced above.
        state.snapshot().directory_truncated = true;
    }
}

// 322
Handled on_list_entry(MessageContext& ctx) {
    // A 322 needs four parameters; the channel, count and topic are the second to fourth.
    if (!ctx.state.snapshot().listing || ctx.param_count() < 4) {
        return fallback();
    }
    add_directory_entry(ctx.state, ctx.param(1), ctx.param(2), ctx.param(3));
    return handled();
}

// 323
Handled on_list_end(MessageContext& ctx) {
    if (!ctx.state.snapshot().listing) {
        return fallback();
    }
    ctx.state.snapshot().listing = false;
    ctx.state.snapshot().directory_complete = true;
    return handled();
}

// 331, 332
Handled on_topic_reply(MessageContext& ctx) {
    // 332 carries the topic and needs three parameters; 331 means no topic, needs two and clears
    // the view's topic.
    const bool has_topic = ctx.message.command == "332";
    if (ctx.param_count() < (has_topic ? 3u : 2u) || !is_channel(ctx.param(1))) {
        return fallback();
    }
    auto view = open_view(ctx.state, ctx.param(1), ViewKind::channel);
    if (!view) {
        return std::unexpected(view.error());
    }
    (*view)->topic = has_topic ? ctx.param(2) : std::string();
    return handled();
}

// 352
Handled on_who_reply(MessageContext& ctx) {
    // A 352 needs seven parameters; the nickname is the sixth and the flags the seventh.
    if (ctx.param_count() < 7 || !validate_nickname(ctx.param(5))) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    const std::string& flags = ctx.param(6);
    if (state.snapshot().away_nicks.size() < max_away_entries &&
        (begins_with(flags, 'G') || begins_with(flags, 'H'))) {
        state.snapshot().away_nicks[fold(state, ctx.param(5))] = flags.front() == 'G';
    }
    return handled();
}

// 353
Handled on_names_reply(MessageContext& ctx) {
    if (ctx.param_count() < 4 || !is_channel(ctx.param(2))) {
        return fallback();
    }
    const std::string& channel = ctx.param(2);
    const std::string_view names = ctx.param(3);
    // Each name goes to add_member with its prefix symbols intact. For "@alice  +bob", the pieces
    // are "@alice", an empty one that is skipped, and "+bob".
    std::size_t pos = 0;
    while (pos < names.size()) {
        std::size_t start = pos;
        std::size_t end = pos;
        // Split on Unicode white space, skipping empty pieces.
        while (end < names.size()) {
            const DecodedChar c = decode_utf8(names, end);
            if (is_white_space(c.value)) {
                break;
            }
            end += c.length;
        }
        if (end > start) {
            if (auto added = add_member(ctx.state, channel, names.substr(start, end - start));
                !added) {
                // The first failing name ends the reply, and names before it stay added.
                return std::unexpected(added.error());
            }
        }
        pos = end;
        if (pos < names.size()) {
            // Steps over the whole separator, which may be a multi-byte character.
            pos += decode_utf8(names, pos).length;
        }
    }
    return handled();
}

// 366
Handled on_names_end(MessageContext& ctx) {
    if (ctx.param_count() < 2 || !is_channel(ctx.param(1))) {
        return fallback();
    }
    // Both markers are cleared under the folded channel name; erasing an absent key does nothing.
    const std::string key = fold(ctx.state, ctx.param(1));
    ctx.state.names_pending.erase(key);
    ctx.state.names_departed.erase(key);
    return handled();
}

// 401, and 477 naming a nickname
Handled on_rejected_target(MessageContext& ctx) {
    // Only reached from on_no_such_target or on_needs_registration, which have both checked for at
    // least three parameters.
    ProtocolState& state = ctx.state;
    const std::string& target = ctx.param(1);
    const std::string& numeric = ctx.message.command;
    add_status_line(ctx, numeric,
                    concat({first_chars(target, max_reported_target_chars), ": ", ctx.last()}),
                    "error");
    // The detailed line is added only to a query view that already exists for the nickname; this
    // never opens one.
    if (is_own_nickname(ctx, ctx.param(0)) && validate_nickname(target) &&
        state.snapshot().views.contains(query_view_key(state, target))) {
        append_line_for_target(
            state, target, "Server",
            concat({"Request for ", target, " was rejected: ", ctx.last(), " (", numeric,
                    "). Check the nickname or choose another conversation if the recipient does "
                    "not accept guest messages. This reply identifies a nickname, not a specific "
                    "message; delivery is not confirmed."}),
            "error", ctx.received_at);
    }
    return handled();
}

Handled on_no_such_target(MessageContext& ctx) {
    // A 401 naming a '#' target is declined rather than reported here.
    if (ctx.param_count() < 3 || begins_with(ctx.param(1), '#')) {
        return fallback();
    }
    return on_rejected_target(ctx);
}

// 403, 405, 407, 437, 471, 473, 474, 475, 476, 479, 489, 520, and 477 naming a channel
Handled on_join_refused(MessageContext& ctx) {
    // Only a target starting with '#' counts as a channel here; any other target falls back.
    if (ctx.param_count() < 2 || !begins_with(ctx.param(1), '#')) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    const std::string& numeric = ctx.message.command;
    const std::string_view msg = first_chars(ctx.last(), max_error_chars);
    // Each refusal gets a new sequence number, so a second refusal with the same channel and text
    // is still a new JoinFailure.
    state.join_failure_counter += 1;
    // 474 (banned) has its own wording; every other numeric shares the generic text with the
    // numeric quoted.
    std::string text =
        numeric == "474"
            ? concat({"Access to this channel is banned. Contact a network operator if you "
                      "believe this is a mistake. Server response (474): ",
                      msg})
            : concat({"The server denied this channel request. Check the channel name and access "
                      "requirements; see Status or contact a network operator for help. Server "
                      "response (",
                      numeric, "): ", msg});
    state.snapshot().join_failure = JoinFailure{
        .sequence = state.join_failure_counter,
        .channel = std::string(first_chars(ctx.param(1), max_join_failure_channel_chars)),
        .message = std::move(text),
    };
    add_status_line(ctx, numeric, msg, "error");
    return handled();
}

// 477: a channel it refused to let the user into, or a nickname it would not reach.
Handled on_needs_registration(MessageContext& ctx) {
    if (ctx.param_count() < 2) {
        return fallback();
    }
    // A '#' target is handled as a join refusal and needs only two parameters; a nickname target
    // needs three, as for 401.
    if (begins_with(ctx.param(1), '#')) {
        return on_join_refused(ctx);
    }
    if (ctx.param_count() < 3) {
        return fallback();
    }
    return on_rejected_target(ctx);
}

// 404, 442, 482
Handled on_channel_action_denied(MessageContext& ctx) {
    // 404, 442 and 482 need a '#' channel and a reason.
    if (ctx.param_count() < 3 || !begins_with(ctx.param(1), '#')) {
        return fallback();
    }
    ProtocolState& state = ctx.state;
    std::string text =
        concat({"The server denied this channel action (", ctx.message.command, "): ", ctx.last(),
                ". No operator privileges were requested or granted."});
    // The denial is passed to record_topic_result with no topic and then also written into the
    // channel's view.
    record_topic_result(state, ctx.param(1), std::nullopt, text);
    append_line_for_target(state, ctx.param(1), "Server", text, "error", ctx.received_at);
    return handled();
}

// 417
Handled on_line_too_long(MessageContext& ctx) {
    // With no parameters, a fixed reply text stands in the message.
    const std::string_view reply = ctx.param_count() == 0 ? "Line too long" : ctx.last();
    report_error(ctx.state,
                 concat({"The server rejected an overlong request. Shorten the text and try again. "
                         "Server response (417): ",
                         reply, ". This response does not identify a recipient or message."}),
                 ctx.received_at);
    return handled();
}

// 433
Handled on_nickname_in_use(MessageContext& ctx) {
    ProtocolState& state = ctx.state;
    const std::string text = "Nickname is already in use. Choose another nickname.";
    // The shared error is replaced only when none is set or when it is still the previous nickname
    // error, so an unrelated error is not hidden; nickname_error is always updated.
    if (!state.snapshot().error || (state.snapshot().nickname_error &&
                                    state.snapshot().error == state.snapshot().nickname_error)) {
        state.snapshot().error = text;
    }
    state.snapshot().nickname_error = text;
    add_status_line(ctx, "Server", text, "error");
    return handled();
}

}  // namespace

Handled handle_reply(MessageContext& ctx) {
    const std::string& c = ctx.message.command;
    // The first three characters are read as digits: "005" gives 5, and "353" gives 3*100 + 5*10 +
    // 3 = 353.
    const int numeric = (c[0] - '0') * 100 + (c[1] - '0') * 10 + (c[2] - '0');
    switch (numeric) {
        case 1:
            return on_welcome(ctx);
        case 5:
            return on_isupport(ctx);
        case 263:
        case 421:
        case 461:
            return on_list_refused(ctx);
        case 301:
            return on_away_reply(ctx);
        case 305:
        case 306:
            return on_own_away(ctx);
        case 321:
            return on_list_start(ctx);
        case 322:
            return on_list_entry(ctx);
        case 323:
            return on_list_end(ctx);
        case 331:
        case 332:
            return on_topic_reply(ctx);
        case 352:
            return on_who_reply(ctx);
        case 353:
            return on_names_reply(ctx);
        case 366:
            return on_names_end(ctx);
        case 401:
            return on_no_such_target(ctx);
        case 403:
        case 405:
        case 407:
        case 437:
        case 471:
        case 473:
        case 474:
        case 475:
        case 476:
        case 479:
        case 489:
        case 520:
            return on_join_refused(ctx);
        case 477:
            return on_needs_registration(ctx);
        case 404:
        case 442:
        case 482:
            return on_channel_action_denied(ctx);
        case 417:
            return on_line_too_long(ctx);
        case 433:
            return on_nickname_in_use(ctx);
        default:
            return fallback();
    }
}

}  // namespace quorvel::protocol::handler
