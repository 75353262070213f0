#include "session/connected_commands.hpp"

#include <quorvel/contract.hpp>

#include "protocol/case_folding.hpp"
#include "protocol/codec.hpp"
#include "protocol/local_commands.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"
#include "session/slash_command.hpp"

namespace quorvel::session {
namespace {

namespace words = contract::input::words;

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

bool is_service_recipient(std::string_view recipient, std::string_view word) {
    if (recipient == "Status" && word != words::msg) {
        return true;
    }
    if (recipient.starts_with('$')) {
        return true;
    }
    return protocol::is_service_name(recipient);
}

class Executor {
  public:
    explicit Executor(Connection& connection)
        : connection_(connection), state_(connection.task.state) {}

    asio::awaitable<CommandResult> execute(std::string_view input, std::string_view target);
    asio::awaitable<CommandResult> close_view(std::string_view view_id);

  private:
    std::uint64_t wall_millis() const { return connection_.task.options.clock->wall_millis(); }
    asio::awaitable<CommandResult> send(std::string line) {
        return connection_.send_line(std::move(line));
    }
    asio::awaitable<CommandResult> command(const SlashCommand& command, std::string_view target);
    asio::awaitable<CommandResult> send_chat(std::string_view word, std::string_view recipient,
                                             std::string_view text);

    Connection& connection_;
    protocol::ProtocolState& state_;
};

asio::awaitable<CommandResult> Executor::execute(std::string_view input, std::string_view target) {
    if (is_local_command_input(input)) {
        co_return protocol::execute_local_command(state_, input, wall_millis());
    }
    const SlashCommand parsed = split_command(input);
    if (parsed.word == words::nick) {
        if (auto valid = protocol::validate_nickname(parsed.argument); !valid) {
            co_return valid;
        }
        co_return co_await send("NICK " + parsed.argument);
    }
    if (state_.snapshot().status != protocol::SessionStatus::ready) {
        co_return failed("Wait for connection registration");
    }
    co_return co_await command(parsed, target);
}

asio::awaitable<CommandResult> Executor::command(const SlashCommand& parsed,
                                                 std::string_view target) {
    const std::string& word = parsed.word;
    const std::string& argument = parsed.argument;
    if (word == words::join) {
        if (auto valid = protocol::validate_target(argument); !valid) {
            co_return valid;
        }
        if (argument.size() < 2 || argument.front() != '#') {
            co_return failed("Use a channel name such as #fishing");
        }
        const auto* existing = channel_view(state_, argument);
        if (existing && existing->joined) {
            co_return CommandResult{};
        }
        state_.snapshot().join_failure.reset();
        if (!existing && state_.snapshot().views.size() >= protocol::max_views) {
            co_return failed("Conversation limit reached");
        }
        co_return co_await send("JOIN " + argument);
    }
    if (word == words::part) {
        const std::string channel = argument.empty() ? std::string(target) : argument;
        if (auto valid = protocol::validate_target(channel); !valid) {
            co_return valid;
        }
        if (channel.empty() || channel.front() != '#') {
            co_return failed("Select a joined channel");
        }
        co_return co_await send("PART " + channel);
    }
    if (word == words::list) {
        if (state_.snapshot().listing) {
            co_return failed("A channel list is already being received");
        }
        state_.snapshot().directory_generation += 1;
        protocol::reset_directory(state_);
        state_.snapshot().listing = true;
        co_return co_await send("LIST");
    }
    if (word == words::away) {
        const std::string reason = argument.empty() ? std::string("AFK") : argument;
        if (has_control_char(reason) || reason.size() > state_.snapshot().away_limit) {
            co_return failed("Away reason must contain no control characters and at most " +
                             std::to_string(state_.snapshot().away_limit) + " UTF-8 bytes");
        }
        co_return co_await send("AWAY :" + reason);
    }
    if (word == words::back) {
        if (!argument.empty()) {
            co_return failed("Use /back without a reason");
        }
        co_return co_await send("AWAY");
    }
    if (word == words::who) {
        const std::string name = argument.empty() ? std::string(target) : argument;
        if (auto valid = protocol::validate_target(name); !valid) {
            co_return valid;
        }
        co_return co_await send("WHO " + name);
    }
    if (word == words::whois) {
        if (auto valid = protocol::validate_nickname(argument); !valid) {
            co_return valid;
        }
        co_return co_await send("WHOIS " + argument);
    }
    if (word == words::topic) {
        if (auto valid = protocol::validate_channel(target); !valid) {
            co_return valid;
        }
        const auto* view = channel_view(state_, target);
        if (!view || !view->joined) {
            co_return failed("Join a channel before requesting its topic");
        }
        if (argument.empty()) {
            co_return co_await send("TOPIC " + std::string(target));
        }
        const std::string topic = argument == "-clear" ? std::string() : argument;
        if (has_control_char(topic) || topic.size() > state_.snapshot().topic_limit) {
            co_return failed("Topic must contain no control characters and at most " +
                             std::to_string(state_.snapshot().topic_limit) + " UTF-8 bytes");
        }
        co_return co_await send("TOPIC " + std::string(target) + " :" + topic);
    }
    if (word == words::msg) {
        const auto space = argument.find(' ');
        if (space == std::string::npos) {
            co_return failed("/msg needs a nickname and message");
        }
        co_return co_await send_chat(word, std::string_view(argument).substr(0, space),
                                     std::string_view(argument).substr(space + 1));
    }
    if (word == words::me || word == words::message) {
        co_return co_await send_chat(word, target, argument);
    }
    co_return failed("Unknown command /" + word + ". Use /help.");
}

asio::awaitable<CommandResult> Executor::send_chat(std::string_view word,
                                                   std::string_view recipient,
                                                   std::string_view text) {
    if (auto valid = protocol::validate_target(recipient); !valid) {
        co_return valid;
    }
    if (is_service_recipient(recipient, word)) {
        co_return failed(
            "Choose a channel or peer; account/service commands are outside guest-only B7");
    }
    if (protocol::is_blank(text) || has_control_char(text)) {
        co_return failed("Enter text without control characters");
    }
    const bool to_channel = recipient.starts_with('#');
    if (to_channel) {
        const auto* view = channel_view(state_, recipient);
        if (!view || !view->joined) {
            co_return failed("Join the channel before sending");
        }
    }
    const std::string body = word == words::me ? "\x01"
                                                 "ACTION " +
                                                     std::string(text) + "\x01"
                                               : std::string(text);
    if (!state_.snapshot().message_prefix) {
        co_return failed("Wait for the server to confirm your chat identity before sending.");
    }
    // The line the server relays carries the sender's prefix, so that is what must fit.
    const std::string relayed = ":" + *state_.snapshot().message_prefix + " PRIVMSG " +
                                std::string(recipient) + " :" + body;
    if (auto fits = protocol::encode_line(relayed); !fits) {
        co_return failed(fits.error());
    }
    auto sent = co_await send("PRIVMSG " + std::string(recipient) + " :" + body);
    if (sent && !state_.echo_active) {
        protocol::append_line(state_, recipient,
                              to_channel ? protocol::ViewKind::channel : protocol::ViewKind::query,
                              state_.snapshot().nickname, body, "unconfirmed", wall_millis());
    }
    co_return sent;
}

asio::awaitable<CommandResult> Executor::close_view(std::string_view view_id) {
    const protocol::View* view = nullptr;
    for (const auto& [key, candidate] : state_.snapshot().views) {
        if (candidate.id == view_id) {
            view = &candidate;
            break;
        }
    }
    if (!view) {
        co_return failed("Conversation no longer exists");
    }
    if (!view->joined) {
        co_return protocol::remove_view(state_, view_id);
    }
    auto sent = co_await send("PART " + view->name);
    if (sent) {
        state_.pending_close.insert(std::string(view_id));
    }
    co_return sent;
}

}  // namespace

asio::awaitable<bool> execute_connected_command(MailboxEntry entry, Connection& connection) {
    auto& state = connection.task.state;
    Executor executor(connection);
    CommandResult result;
    bool publish = true;
    bool ends = false;
    if (std::holds_alternative<Connect>(entry.command)) {
        result = failed("Already connected or registering");
        publish = false;
    } else if (std::holds_alternative<Disconnect>(entry.command) ||
               (std::holds_alternative<Execute>(entry.command) &&
                is_disconnect_input(std::get<Execute>(entry.command).input))) {
        // Best effort: the connection ends either way.
        co_await connection.send_line("QUIT :Leaving Quorvel");
        publish = false;
        ends = true;
    } else if (auto* clear = std::get_if<ClearView>(&entry.command)) {
        result = protocol::clear_view_lines(state, clear->view_id);
    } else if (auto* close = std::get_if<CloseView>(&entry.command)) {
        result = co_await executor.close_view(close->view_id);
    } else if (auto* execute = std::get_if<Execute>(&entry.command)) {
        result = co_await executor.execute(execute->input, execute->target);
    }
    entry.reply.send(std::move(result));
    if (publish) {
        connection.task.publish();
    }
    co_return ends;
}

}  // namespace quorvel::session
