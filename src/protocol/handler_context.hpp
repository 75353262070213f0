#pragma once

// What the handler's branches share: the message being handled with its
// sender, and the outcome that tells the entry code what to do next. Private to
// the handler's own files.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/codec.hpp"
#include "protocol/flood.hpp"
#include "protocol/state.hpp"

namespace quorvel::protocol::handler {

struct MessageContext {
    ProtocolState& state;
    const IrcMessage& message;
    std::string_view sender;        // the prefix up to its first '!'
    std::string folded_sender;      // under the mapping in force at entry
    bool own = false;               // sent by the user
    FloodInstant now;               // the caller's, for the flood test
    std::uint64_t received_at = 0;  // the caller's wall clock, for every line added

    std::size_t param_count() const { return message.params.size(); }
    const std::string& param(std::size_t i) const { return message.params[i]; }
    // The final parameter; empty when there is none.
    std::string_view last() const;
};

enum class Outcome {
    handled,   // the branch applied the message
    fallback,  // a condition failed: the generic reply line for a numeric, nothing otherwise
    dropped,   // chat refused before it touched the state (ignored sender or flood)
};

using Handled = std::expected<Outcome, std::string>;

// The numeric replies (three digits); none when the numeric has no branch.
Handled handle_reply(MessageContext& ctx);

// The word commands; fallback when the command has no branch.
Handled handle_event(MessageContext& ctx);

// Shared by both groups.
std::string fold(const ProtocolState& state, std::string_view name);
bool begins_with(std::string_view text, char c);
// Whether the name passes validate_channel. The channel branches act only on
// such names: view keys of every kind share one map, and a channel name's key
// cannot be that of a private conversation or of the Status view.
bool is_channel(std::string_view name);
void add_status_line(const MessageContext& ctx, std::string_view sender, std::string_view text,
                     std::string_view kind);
void saturating_increment(std::uint64_t& counter);
// The outcome of a topic change (`topic`) or of a refused channel action
// (`error`). Its sequence counts on from the last outcome, from 1 after a reset.
void record_topic_result(ProtocolState& state, std::string_view channel,
                         std::optional<std::string> topic, std::optional<std::string> error);
// The parts joined into one text.
std::string concat(std::initializer_list<std::string_view> parts);

}  // namespace quorvel::protocol::handler
