#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/state.hpp"
#include "protocol/typed_command.hpp"
#include "session/connection.hpp"
#include "session/mailbox.hpp"

namespace quorvel::session {

// The chat message being sent, the connection loop's unconfirmed_message: it lives from the
// decision to the end of its entry, and after a successful send without the server's echo it
// shows as unconfirmed in its view.
struct UnconfirmedMessage {
    std::string target;
    protocol::ViewKind kind;
    std::string body;
};
// After a successful PART of a joined view that the user closed: the view waits for the
// server's confirmation.
struct AwaitClose {
    std::string view_id;
};

// What one mailbox entry does on a live connection, decided without I/O: at most one line to
// send, the reply when none is sent (or when the connection ends), what a successful send
// changes, whether the state is published, and whether the connection ends.
struct ConnectedStep {
    std::optional<std::string> line;
    CommandResult reply;
    std::variant<std::monostate, UnconfirmedMessage, AwaitClose> after_send;
    bool publish = true;
    bool ends = false;
};

// A typed command in the conversation `target`. Changes the state as the command does before
// its send; lines it adds are stamped `now`.
ConnectedStep decide_typed_command(protocol::ProtocolState& state,
                                   const protocol::TypedCommand& command, std::string_view target,
                                   std::uint64_t now);

// Any mailbox request; an Execute's input is split once here.
ConnectedStep decide_connected_command(protocol::ProtocolState& state,
                                       const SessionCommand& command, std::uint64_t now);

// What a successful send of the step's line changes.
void apply_sent(protocol::ProtocolState& state, const ConnectedStep& step, std::uint64_t now);

// Carries out one mailbox entry on a live connection: decides, sends, replies, then publishes.
// True when the connection ends (the user disconnected, after the QUIT line).
asio::awaitable<bool> execute_connected_command(MailboxEntry entry, Connection& connection);

}  // namespace quorvel::session
