/*
 * Splits a typed line once, at its first space, and looks up the command word; the two predicates
 * then decide from the entry's flags and whether a space followed how the line is served.
 */
#include "protocol/typed_command.hpp"

#include "protocol/text.hpp"

namespace quorvel::protocol {

TypedCommand parse_typed_command(std::string_view input) {
    if (!input.starts_with('/')) {
        const auto& plain = contract::input::entry_of(contract::input::plain_text_word);
        // The plain-text entry comes from entry_of, and spaced stays false.
        return {std::string(plain.name), &plain, std::string(input), false};
    }
    const std::string_view rest = input.substr(1);
    const auto space = rest.find(' ');
    TypedCommand command;
    // With no space, substr with npos takes the whole rest as the word.
    command.word = ascii_lower(rest.substr(0, space));
    command.entry = contract::input::word_named(command.word);
    if (space != std::string_view::npos) {
        // Everything after the first space stays, further spaces included: "/msg  a" gives " a".
        command.argument = std::string(rest.substr(space + 1));
        command.spaced = true;
    }
    return command;
}

bool ends_connection(const TypedCommand& command) {
    return command.entry && command.entry->ends_connection && !command.spaced;
}

bool runs_locally(const TypedCommand& command) {
    // An exclusive or: "/help" (no arguments, not spaced) runs locally, "/help " does not, and
    // "/query " (arguments, spaced) does.
    return command.entry && command.entry->local && (command.entry->args == 0) != command.spaced;
}

}  // namespace quorvel::protocol
