/*
 * Turns one parsed inbound IRC message into the lines the connection should send, or the text that
 * ends it, with no I/O. reply_to_message first stamps the heartbeat's last inbound time, answers
 * PING and CAP itself and hands every other message to the protocol handler. reply_to_cap carries
 * capability negotiation across messages through the offered list and the cap_requested flag kept
 * in ReplyState. After any message, the first time the state is ready it queues AWAY and the
 * rejoins once, and the own JOIN queues a WHO for that channel.
 */
#include "session/connection_replies.hpp"

#include <quorvel/contract.hpp>

#include "protocol/case_folding.hpp"
#include "protocol/handler.hpp"
#include "protocol/text.hpp"
#include "session/capabilities.hpp"
#include "session/connection.hpp"
#include "session/session_command.hpp"

namespace quorvel::session {
namespace {

// Whether a view of kind channel exists under the folded name.
bool has_channel_view(const protocol::ProtocolState& state, std::string_view name) {
    return channel_view(state, name) != nullptr;
}

// The answer to a CAP message of at least two parameters, if any.
std::optional<std::string> reply_to_cap(ReplyState& replies, protocol::ProtocolState& state,
                                        const std::vector<std::string>& params) {
    // params[0] is the target and params[1] the subcommand; the caller only comes here with at
    // least two parameters.
    const std::string& subcommand = params[1];
    if (subcommand == "ACK") {
        // The acknowledged list in the last parameter decides state.echo_active; ACK and NAK both
        // close negotiation with CAP END, so a refused request still lets registration go on.
        state.echo_active = ack_has_echo_message(params.back());
        return "CAP END";
    }
    if (subcommand == "NAK") {
        state.echo_active = false;
        return "CAP END";
    }
    if (subcommand != "LS") {
        return std::nullopt;
    }
    select_capabilities(replies.offered_capabilities, params.back());
    // A multi-part LS marks every part but the last with "*" as the third parameter, e.g. "CAP *
    // LS * :a b" then "CAP * LS :c"; only the final part sends the request, after every part has
    // been merged into offered_capabilities.
    const bool continued = params.size() >= 3 && params[2] == "*";
    // cap_requested keeps a later LS from sending a second request.
    if (continued || replies.cap_requested) {
        return std::nullopt;
    }
    replies.cap_requested = true;
    const std::vector<std::string> wanted(wanted_capabilities.begin(), wanted_capabilities.end());
    const auto names = names_in_list(wanted, replies.offered_capabilities);
    // None of the wanted names was offered, so negotiation ends at once.
    if (names.empty()) {
        return "CAP END";
    }
    std::string request = "CAP REQ :";
    // Joins the names with single spaces, e.g. {"a", "b"} gives "CAP REQ :a b".
    for (std::size_t i = 0; i < names.size(); ++i) {
        request += (i == 0 ? "" : " ") + names[i];
    }
    return request;
}

// Takes the prefix up to the first '!' (the whole prefix when there is none) and compares it with
// the own nickname, both folded under the server's case mapping.
bool is_own_join(const protocol::ProtocolState& state, const protocol::IrcMessage& message) {
    const std::string_view prefix = message.prefix;
    return protocol::casefold_string(prefix.substr(0, prefix.find('!')), state.case_mapping) ==
           protocol::casefold_string(state.snapshot().nickname, state.case_mapping);
}

}  // namespace

std::expected<Replies, std::string> reply_to_message(ReplyState& replies,
                                                     protocol::ProtocolState& state,
                                                     const protocol::IrcMessage& message,
                                                     Instant now, std::uint64_t received_at) {
    const auto& params = message.params;
    // Every complete line, whatever its command, restarts the heartbeat's silence count.
    replies.heartbeat.last_inbound = now;
    Replies out;
    if (message.command == "PING") {
        if (params.empty()) {
            return failed("Invalid PING");
        }
        // The last parameter is echoed as the token, e.g. "PING :abc" gives "PONG :abc".
        out.pong = "PONG :" + params.back();
        // The encoder's refusal speaks of the user's own typed message; this one is the
        // server's doing.
        if (out.pong->size() > contract::input::wire_budget) {
            return failed("The server's PING could not be answered: its token makes the reply " +
                          std::to_string(out.pong->size()) + " bytes, past the " +
                          std::to_string(contract::input::wire_budget) + "-byte line limit");
        }
    } else if (message.command == "CAP" && params.size() >= 2) {
        if (auto reply = reply_to_cap(replies, state, params)) {
            out.lines.push_back(std::move(*reply));
        }
    } else {
        // Only a PONG carrying the outstanding token clears it; every PONG still goes on to the
        // handler below.
        if (message.command == "PONG" && replies.heartbeat.token && !params.empty() &&
            params.back() == *replies.heartbeat.token) {
            replies.heartbeat.token.reset();
        }
        if (auto handled = protocol::handle_server_message(state, message, now, received_at);
            !handled) {
            return failed(std::move(handled.error()));
        }
        // ERROR reaches the handler first so its effect on the state applies, then ends the
        // connection with the reason cut to 300 by first_chars, or "No reason provided".
        if (message.command == "ERROR") {
            return failed("Server disconnected: " +
                          (params.empty()
                               ? std::string("No reason provided")
                               : std::string(protocol::first_chars(params.back(), 300))));
        }
    }
    // Checked after every message, so whichever message first brings the status to ready triggers
    // AWAY (no text, which clears away status) and the rejoins, once per ReplyState.
    if (state.snapshot().status == protocol::SessionStatus::ready && !replies.ready_actions_done) {
        replies.ready_actions_done = true;
        out.lines.emplace_back("AWAY");
        for (const auto& name : replies.rejoin_channels) {
            // A channel is rejoined only while a channel view exists under its folded name.
            if (has_channel_view(state, name)) {
                out.lines.push_back("JOIN " + name);
            }
        }
    }
    // The WHO follows any AWAY and JOIN lines queued above for the same message.
    if (message.command == "JOIN" && !params.empty() && is_own_join(state, message)) {
        out.lines.push_back("WHO " + params.front());
    }
    return out;
}

}  // namespace quorvel::session
