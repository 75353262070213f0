#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/state.hpp"
#include "session/session_command.hpp"
#include "session/session_task.hpp"
#include "session/transport.hpp"

namespace quorvel::session {

// The end of a connection whose channel list ran past its 15 seconds.
inline constexpr std::string_view list_timed_out_text =
    "Channel list timed out. Reconnecting to discard uncorrelated late replies; refresh when "
    "ready.";

// The end of a connection whose write did not complete within its time limit.
inline constexpr std::string_view send_timed_out_text = "Send timed out";

// Runs one IRC connection from the open TLS stream to its end: success when the user
// disconnected or the mailbox closed, else the error text that ended it.
asio::awaitable<CommandResult> run_connection(SessionTask& task, std::unique_ptr<TlsStream> stream,
                                              const std::vector<std::string>& rejoin_channels);

// The channel view under the folded name, or null when there is none (or the view under
// that key is of another kind).
const protocol::View* channel_view(const protocol::ProtocolState& state, std::string_view name);

// The write side of the live connection, shared by the connection loop and the connected
// commands.
class Connection {
  public:
    Connection(SessionTask& task, std::shared_ptr<TlsStream> stream);

    // Encodes the line and writes it with CR LF within 3 seconds on the session clock:
    // success only once every byte has been handed to the stream. A write that times out is
    // left to finish or fail on its own, so the stream may stop in the middle of a TLS
    // record: after it, or after a write error, nothing more is written, every later send
    // answers the same text and the connection loop ends the connection with it.
    asio::awaitable<CommandResult> send_line(std::string line);

    // The text of the write that left the stream unusable, once one has.
    const std::optional<std::string>& write_failure() const { return write_failure_; }

    SessionTask& task;
    std::shared_ptr<TlsStream> stream;

  private:
    asio::steady_timer timer_;
    std::optional<std::string> write_failure_;
};

}  // namespace quorvel::session
