#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/heartbeat.hpp"
#include "session/session_command.hpp"
#include "session/session_task.hpp"
#include "session/transport.hpp"

namespace quorvel::session {

// Runs one IRC connection from the open TLS stream to its end: success when the user
// disconnected or the mailbox closed, else the error text that ended it.
asio::awaitable<CommandResult> run_connection(SessionTask& task, std::unique_ptr<TlsStream> stream,
                                              const std::vector<std::string>& rejoin_channels);

// Encodes the line and writes it with CR LF within 3 seconds.
asio::awaitable<CommandResult> send_line(std::string line, TlsStream& stream);

// A view exists under the folded name and is a channel view.
bool has_channel_view(const protocol::ProtocolState& state, std::string_view name);

// An outgoing chat message between its send and the reply to its command.
struct UnconfirmedMessage {
    std::string target;
    std::string body;
};

// What the connected commands need of the live connection.
class Connection {
  public:
    Connection(SessionTask& task, std::shared_ptr<TlsStream> stream)
        : task(task), stream(std::move(stream)) {}

    asio::awaitable<CommandResult> send(std::string line) {
        return send_line(std::move(line), *stream);
    }

    SessionTask& task;
    std::shared_ptr<TlsStream> stream;
    std::optional<UnconfirmedMessage> unconfirmed_message;
};

}  // namespace quorvel::session
