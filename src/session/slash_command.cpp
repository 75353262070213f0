/*
 * Recognises typed lines that start with '/' by matching the word after the slash against
 * contract::input::word_table, ignoring ASCII case. One check finds words that end the connection
 * and one finds words served locally. split_command breaks any line into a lower-case word and its
 * argument. The two checks only answer yes or no, while split_command does no table lookup.
 */
#include "session/slash_command.hpp"

#include <quorvel/contract.hpp>

#include "protocol/text.hpp"

namespace quorvel::session {
namespace {

// Only `text` is folded to lower case, so a match needs `lower` to be lower case already.
bool equals_ascii_nocase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (protocol::ascii_lower(text[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

// The word in any ASCII case, then a space.
bool starts_with_word(std::string_view text, std::string_view word) {
    // The strict size test keeps text[word.size()] in range. With the word "query", the command
    // "query bob" has size 9 > 5 and a space at index 5, so it matches; "query" alone fails.
    return text.size() > word.size() && text[word.size()] == ' ' &&
           equals_ascii_nocase(text.substr(0, word.size()), word);
}

}  // namespace

bool is_disconnect_input(std::string_view input) {
    if (!input.starts_with('/')) {
        return false;
    }
    for (const auto& entry : contract::input::word_table) {
        // The whole rest after the slash must equal the name, so "/quit now" is not a disconnect.
        if (entry.ends_connection && equals_ascii_nocase(input.substr(1), entry.name)) {
            return true;
        }
    }
    return false;
}

bool is_local_command_input(std::string_view input) {
    if (!input.starts_with('/')) {
        return false;
    }
    const std::string_view command = input.substr(1);
    for (const auto& entry : contract::input::word_table) {
        // A word without arguments is the whole input; one with arguments is followed by a space.
        if (entry.local && (entry.args == 0 ? equals_ascii_nocase(command, entry.name)
                                            : starts_with_word(command, entry.name))) {
            return true;
        }
    }
    return false;
}

SlashCommand split_command(std::string_view input) {
    if (input.empty() || input.front() != '/') {
        // Empty input lands here too, giving the message word with an empty argument.
        return {std::string(contract::input::words::message), std::string(input)};
    }
    const std::string_view rest = input.substr(1);
    const auto space = rest.find(' ');
    SlashCommand command;
    // With no space, `space` is npos and the word is all of `rest`, so "/HELP" gives "help" and an
    // empty argument.
    const std::string_view word = rest.substr(0, space);
    command.word.reserve(word.size());
    for (char c : word) {
        command.word.push_back(protocol::ascii_lower(c));
    }
    if (space != std::string_view::npos) {
        // Only the first space splits: "/msg bob hi there" gives "msg" and "bob hi there", and
        // later spaces stay in the argument.
        command.argument = std::string(rest.substr(space + 1));
    }
    return command;
}

}  // namespace quorvel::session
