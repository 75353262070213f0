/*
 * Turns mailbox requests on a live connection into steps and carries them out. The decide
 * functions check a command against the protocol state without I/O. Each yields at most one line,
 * a reply, and a follow-up. execute_connected_command then sends the line, applies the follow-up
 * only after a successful send, replies to the requester, and publishes. Before anything goes out,
 * chat checks the target, the text, whether the channel is joined and the length of the relayed
 * line. A disconnect becomes a QUIT step that ends the connection without publishing.
 */
#include "session/connected_commands.hpp"

#include <quorvel/contract.hpp>

#include "protocol/case_folding.hpp"
#include "protocol/codec.hpp"
#include "protocol/local_commands.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::session {
namespace {

using contract::input::Word;

// Walks the text one decoded code point at a time, advancing by the length decode_utf8 reports, so
// a control character is found by its value and not by a single byte; empty text has none.
bool has_control_char(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = protocol::decode_utf8(text, pos);
        if (protocol::is_control_char(decoded.value)) {
            return true;
        }
        pos += decoded.length;
    }
    return false;
}

// Status counts as a service recipient for every word except msg. So "/msg Status" passes this
// check, while /me or plain text typed in the Status view is refused. A leading $ or a name that
// is_service_name accepts is refused for every word.
bool is_service_recipient(std::string_view recipient, Word word) {
    if (recipient == "Status" && word != Word::msg) {
        return true;
    }
    if (recipient.starts_with('$')) {
        return true;
    }
    return protocol::is_service_name(recipient);
}

ConnectedStep reply(CommandResult result) {
    ConnectedStep step;
    step.reply = std::move(result);
    return step;
}

ConnectedStep send(std::string line) {
    ConnectedStep step;
    step.line = std::move(line);
    return step;
}

ConnectedStep refuse(std::string text) {
    return reply(failed(std::move(text)));
}

// Checks run from the target and the text, to the joined state of a channel, to the length of the
// line as the server will relay it. Any refusal leaves the state unchanged.
ConnectedStep send_chat(protocol::ProtocolState& state, Word word, std::string_view recipient,
                        std::string_view text) {
    if (auto valid = protocol::validate_target(recipient); !valid) {
        return reply(valid);
    }
    if (is_service_recipient(recipient, word)) {
        return refuse(
            "Choose a channel or peer; account/service commands are outside guest-only B7");
    }
    if (protocol::is_blank(text) || has_control_char(text)) {
        return refuse("Enter text without control characters");
    }
    const bool to_channel = recipient.starts_with('#');
    if (to_channel) {
        const auto* view = channel_view(state, recipient);
        if (!view || !view->joined) {
            return refuse("Join the channel before sending");
        }
    }
    // /me wraps the text as a CTCP ACTION between 0x01 bytes, e.g. "waves" becomes \x01ACTION
    // waves\x01; the other words send the text as it is.
    const std::string body = word == Word::me ? "\x01"
                                                "ACTION " +
                                                    std::string(text) + "\x01"
                                              : std::string(text);
    // Without a known message prefix, the length of the relayed line cannot be measured, so
    // sending waits for it.
    if (!state.snapshot().message_prefix) {
        return refuse("Wait for the server to confirm your chat identity before sending.");
    }
    // The line the server relays carries the sender's prefix, so that is what must fit.
    const std::string relayed =
        ":" + *state.snapshot().message_prefix + " PRIVMSG " + std::string(recipient) + " :" + body;
    if (auto fits = protocol::encode_line(relayed); !fits) {
        return refuse(fits.error());
    }
    ConnectedStep step = send("PRIVMSG " + std::string(recipient) + " :" + body);
    // With echo-message active, the server's echo adds the line. Only without it is the message
    // recorded after the send, as unconfirmed.
    if (!state.echo_active) {
        step.after_send = UnconfirmedMessage{
            std::string(recipient),
            to_channel ? protocol::ViewKind::channel : protocol::ViewKind::query, body};
    }
    return step;
}

// The words of a registered connection.
ConnectedStep decide_ready(protocol::ProtocolState& state, const protocol::TypedCommand& command,
                           std::string_view target) {
    const std::string& argument = command.argument;
    const std::string unknown = "Unknown command /" + command.word + ". Use /help.";
    // A missing entry and a word not allowed on a connection both get the same unknown-command
    // text.
    if (!command.entry || !command.entry->connected) {
        return refuse(unknown);
    }
    const Word word = command.entry->word;
    switch (word) {
        case Word::join: {
            if (auto valid = protocol::validate_target(argument); !valid) {
                return reply(valid);
            }
            // The target check also accepts nicknames, so JOIN further needs a leading # and at
            // least one character after it; "#" alone is refused.
            if (argument.size() < 2 || argument.front() != '#') {
                return refuse("Use a channel name such as #fishing");
            }
            const auto* existing = channel_view(state, argument);
            // Joining a channel already joined succeeds with an empty reply and sends nothing.
            if (existing && existing->joined) {
                return reply({});
            }
            // The previous join failure is cleared before the limit check, so it is cleared even
            // when the limit then refuses the join.
            state.snapshot().join_failure.reset();
            // Only a new channel needs a free view slot; an existing view that is not joined is
            // reused without counting against the limit.
            if (!existing && state.snapshot().views.size() >= protocol::max_views) {
                return refuse("Conversation limit reached");
            }
            return send("JOIN " + argument);
        }
        case Word::part: {
            // Without an argument, the current conversation is parted, and it must still be a
            // channel name.
            const std::string channel = argument.empty() ? std::string(target) : argument;
            if (auto valid = protocol::validate_target(channel); !valid) {
                return reply(valid);
            }
            if (channel.empty() || channel.front() != '#') {
                return refuse("Select a joined channel");
            }
            return send("PART " + channel);
        }
        case Word::list:
            if (state.snapshot().listing) {
                return refuse("A channel list is already being received");
            }
            // A new generation tells the connection loop's list watchdog to start the time limit
            // afresh for this listing.
            state.snapshot().directory_generation += 1;
            protocol::reset_directory(state);
            state.snapshot().listing = true;
            return send("LIST");
        case Word::away: {
            // /back sends AWAY with no text to clear the status, so an empty reason becomes AFK.
            // The limit counts UTF-8 bytes, not characters.
            const std::string reason = argument.empty() ? std::string("AFK") : argument;
            if (has_control_char(reason) || reason.size() > state.snapshot().away_limit) {
                return refuse("Away reason must contain no control characters and at most " +
                              std::to_string(state.snapshot().away_limit) + " UTF-8 bytes");
            }
            return send("AWAY :" + reason);
        }
        case Word::back:
            if (!argument.empty()) {
                return refuse("Use /back without a reason");
            }
            return send("AWAY");
        case Word::who: {
            const std::string name = argument.empty() ? std::string(target) : argument;
            if (auto valid = protocol::validate_target(name); !valid) {
                return reply(valid);
            }
            return send("WHO " + name);
        }
        case Word::whois:
            if (auto valid = protocol::validate_nickname(argument); !valid) {
                return reply(valid);
            }
            return send("WHOIS " + argument);
        case Word::topic: {
            // The topic always belongs to the current conversation; the argument is only the new
            // text.
            if (auto valid = protocol::validate_channel(target); !valid) {
                return reply(valid);
            }
            const auto* view = channel_view(state, target);
            if (!view || !view->joined) {
                return refuse("Join a channel before requesting its topic");
            }
            if (argument.empty()) {
                return send("TOPIC " + std::string(target));
            }
            // "-clear" sends an empty trailing parameter, e.g. "TOPIC #fishing :", which clears
            // the topic.
            const std::string topic = argument == "-clear" ? std::string() : argument;
            if (has_control_char(topic) || topic.size() > state.snapshot().topic_limit) {
                return refuse("Topic must contain no control characters and at most " +
                              std::to_string(state.snapshot().topic_limit) + " UTF-8 bytes");
            }
            return send("TOPIC " + std::string(target) + " :" + topic);
        }
        case Word::msg: {
            // The nickname ends at the first space; the rest, further spaces included, is the
            // message, e.g. "/msg bob hi there" sends "hi there" to bob.
            const auto space = argument.find(' ');
            if (space == std::string::npos) {
                return refuse("/msg needs a nickname and message");
            }
            return send_chat(state, word, std::string_view(argument).substr(0, space),
                             std::string_view(argument).substr(space + 1));
        }
        case Word::me:
        case Word::message:
            return send_chat(state, word, target, argument);
        default:
            // A word that ends the connection, followed by an argument.
            return refuse(unknown);
    }
}

// Views are keyed by folded name, not by id, so the id is found by a linear scan. A view that is
// not joined is removed at once. A joined one is parted and waits in pending_close, after a
// successful send, for the server's confirmation.
ConnectedStep close_view(protocol::ProtocolState& state, std::string_view view_id) {
    const protocol::View* view = nullptr;
    for (const auto& [key, candidate] : state.snapshot().views) {
        if (candidate.id == view_id) {
            view = &candidate;
            break;
        }
    }
    if (!view) {
        return refuse("Conversation no longer exists");
    }
    if (!view->joined) {
        return reply(protocol::remove_view(state, view_id));
    }
    ConnectedStep step = send("PART " + view->name);
    step.after_send = AwaitClose{std::string(view_id)};
    return step;
}

ConnectedStep disconnect() {
    // Best effort: the connection ends whatever the send gives.
    ConnectedStep step = send("QUIT :Leaving Quorvel");
    // Not published, and execute_connected_command keeps the default reply for an ending step, so
    // the requester hears success even if the QUIT fails.
    step.publish = false;
    step.ends = true;
    return step;
}

}  // namespace

ConnectedStep decide_typed_command(protocol::ProtocolState& state,
                                   const protocol::TypedCommand& command, std::string_view target,
                                   std::uint64_t now) {
    // Order matters: quitting and local commands work in every status, and NICK is allowed while
    // registering; every other word waits for the ready status.
    if (protocol::ends_connection(command)) {
        return disconnect();
    }
    if (protocol::runs_locally(command)) {
        return reply(protocol::execute_local_command(state, command, now));
    }
    if (command.entry && command.entry->word == Word::nick) {
        if (auto valid = protocol::validate_nickname(command.argument); !valid) {
            return reply(valid);
        }
        return send("NICK " + command.argument);
    }
    if (state.snapshot().status != protocol::SessionStatus::ready) {
        return refuse("Wait for connection registration");
    }
    return decide_ready(state, command, target);
}

ConnectedStep decide_connected_command(protocol::ProtocolState& state,
                                       const SessionCommand& command, std::uint64_t now) {
    // A Connect on a live connection is refused without a publish, since nothing changed.
    if (std::holds_alternative<Connect>(command)) {
        ConnectedStep step = refuse("Already connected or registering");
        step.publish = false;
        return step;
    }
    if (std::holds_alternative<Disconnect>(command)) {
        return disconnect();
    }
    if (const auto* clear = std::get_if<ClearView>(&command)) {
        return reply(protocol::clear_view_lines(state, clear->view_id));
    }
    if (const auto* close = std::get_if<CloseView>(&command)) {
        return close_view(state, close->view_id);
    }
    // Execute's input is parsed here, once, and its target conversation is passed on as is.
    const auto& execute = std::get<Execute>(command);
    return decide_typed_command(state, protocol::parse_typed_command(execute.input), execute.target,
                                now);
}

// Runs only after a successful send, so a failed PRIVMSG adds no unconfirmed line and a failed
// PART leaves the view open. The unconfirmed line carries the user's current nickname.
void apply_sent(protocol::ProtocolState& state, const ConnectedStep& step, std::uint64_t now) {
    if (const auto* unconfirmed_message = std::get_if<UnconfirmedMessage>(&step.after_send)) {
        protocol::append_line(state, unconfirmed_message->target, unconfirmed_message->kind,
                              state.snapshot().nickname, unconfirmed_message->body, "unconfirmed",
                              now);
    } else if (const auto* closing = std::get_if<AwaitClose>(&step.after_send)) {
        state.pending_close.insert(closing->view_id);
    }
}

asio::awaitable<bool> execute_connected_command(MailboxEntry entry, Connection& connection) {
    auto& state = connection.task.state;
    const auto& clock = *connection.task.options.clock;
    // The wall clock is read for the decision and again after the send, so an unconfirmed line is
    // stamped when the write completed.
    ConnectedStep step = decide_connected_command(state, entry.command, clock.wall_millis());
    if (step.line) {
        auto sent = co_await connection.send_line(*step.line);
        if (sent) {
            apply_sent(state, step, clock.wall_millis());
        }
        // For ordinary steps the send's result, failure included, replaces the decided reply; an
        // ending step ignores it.
        if (!step.ends) {
            step.reply = std::move(sent);
        }
    }
    // The reply goes out before the publish, so the requester hears back even for steps that
    // publish nothing.
    entry.reply.send(std::move(step.reply));
    if (step.publish) {
        connection.task.publish();
    }
    co_return step.ends;
}

}  // namespace quorvel::session
