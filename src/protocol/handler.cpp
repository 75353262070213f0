/*
 * Entry point for applying a server message, plus helpers that the reply and event branches share.
 * handle_server_message takes the sender from the source up to the first '!', folds it and
 * compares it with the user's nickname, then sends three-digit numerics to handle_reply and all
 * other commands to handle_event. The outcome decides the rest: an error is passed back, dropped
 * returns at once, fallback on an all-digit command adds a generic Status line, and a historical
 * message has the lines it added marked. The line counter is read before dispatch so that those
 * lines can be found afterwards.
 */
#include "protocol/handler.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "protocol/case_folding.hpp"
#include "protocol/handler_context.hpp"
#include "protocol/name_checks.hpp"

namespace quorvel::protocol {
namespace handler {

std::string_view MessageContext::last() const {
    return message.params.empty() ? std::string_view{} : std::string_view{message.params.back()};
}

std::string fold(const ProtocolState& state, std::string_view name) {
    return casefold_string(name, state.case_mapping);
}

bool begins_with(std::string_view text, char c) {
    return !text.empty() && text.front() == c;
}

bool is_channel(std::string_view name) {
    return validate_channel(name).has_value();
}

void add_status_line(const MessageContext& ctx, std::string_view sender, std::string_view text,
                     std::string_view kind) {
    append_line(ctx.state, "Status", ViewKind::status, sender, text, kind, ctx.received_at);
}

// Stays at the maximum rather than wrapping to zero.
void saturating_increment(std::uint64_t& counter) {
    if (counter != std::numeric_limits<std::uint64_t>::max()) {
        ++counter;
    }
}

void record_topic_result(ProtocolState& state, std::string_view channel,
                         std::optional<std::string> topic, std::optional<std::string> error) {
    // The first result gets sequence 1; after a result with sequence 4, the next gets 5.
    std::optional<TopicResult>& result = state.snapshot().topic_result;
    result = TopicResult{
        .sequence = result ? result->sequence + 1 : 1,
        .channel = std::string(channel),
        .topic = std::move(topic),
        .error = std::move(error),
    };
}

// Sums the sizes first so the text is allocated once.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

}  // namespace handler

namespace {

using handler::Handled;
using handler::MessageContext;
using handler::Outcome;

// Empty text is not numeric, so an empty command never counts as a reply.
bool is_numeric(std::string_view command) {
    return !command.empty() &&
           std::all_of(command.begin(), command.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The one Status line for a numeric reply that no branch used.
void add_generic_reply_line(MessageContext& ctx) {
    const std::string& numeric = ctx.message.command;
    const std::string_view text = ctx.param_count() == 0 ? "Server reply received" : ctx.last();
    // A 4xx or 5xx numeric such as 433 is shown as an error; 001 is shown as system.
    const bool refusal = numeric.front() == '4' || numeric.front() == '5';
    handler::add_status_line(ctx, numeric, text, refusal ? "error" : "system");
}

// Lines get ids above the counter remembered at entry, and ids only grow, so
// the newest lines of each view are exactly those this message added.
void mark_historical(ProtocolState& state, std::uint64_t counter_at_entry) {
    for (auto& [key, view] : state.snapshot().views) {
        // Walks from newest to oldest and stops at the first line that existed before the message.
        for (auto line = view.lines.rbegin(); line != view.lines.rend(); ++line) {
            if (line->id <= counter_at_entry) {
                break;
            }
            line->historical = true;
        }
    }
}

}  // namespace

std::expected<void, std::string> handle_server_message(ProtocolState& state,
                                                       const IrcMessage& message, FloodInstant now,
                                                       std::uint64_t received_at) {
    const std::string_view prefix = message.prefix;
    const std::string_view sender = prefix.substr(0, prefix.find('!'));
    MessageContext ctx{
        .state = state,
        .message = message,
        .sender = sender,
        .folded_sender = handler::fold(state, sender),
        .own = false,
        .now = now,
        .received_at = received_at,
    };
    ctx.own = ctx.folded_sender == handler::fold(state, state.snapshot().nickname);
    const std::uint64_t counter_at_entry = state.line_counter;

    const Handled outcome = message.command.size() == 3 && is_numeric(message.command)
                                ? handler::handle_reply(ctx)
                                : handler::handle_event(ctx);
    if (!outcome) {
        return std::unexpected(outcome.error());
    }
    // Dropped chat changed nothing, so there are no lines to mark.
    if (*outcome == Outcome::dropped) {
        return {};
    }
    // An all-digit command of another length, such as 0042, goes to handle_event, falls back there
    // and also gets the generic line.
    if (*outcome == Outcome::fallback && is_numeric(message.command)) {
        add_generic_reply_line(ctx);
    }
    if (message.historical) {
        mark_historical(state, counter_at_entry);
    }
    return {};
}

}  // namespace quorvel::protocol
