#include "session/slash_command.hpp"

#include <quorvel/contract.hpp>

#include "protocol/text.hpp"

namespace quorvel::session {
namespace {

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
    return text.size() > word.size() && text[word.size()] == ' ' &&
           equals_ascii_nocase(text.substr(0, word.size()), word);
}

}  // namespace

bool is_disconnect_input(std::string_view input) {
    return equals_ascii_nocase(input, "/quit") || equals_ascii_nocase(input, "/disconnect");
}

bool is_local_command_input(std::string_view input) {
    namespace words = contract::input::words;
    if (!input.starts_with('/')) {
        return false;
    }
    const std::string_view command = input.substr(1);
    return equals_ascii_nocase(command, words::help) || starts_with_word(command, words::query) ||
           starts_with_word(command, "ignore") || starts_with_word(command, "unignore");
}

SlashCommand split_command(std::string_view input) {
    if (input.empty() || input.front() != '/') {
        return {"message", std::string(input)};
    }
    const std::string_view rest = input.substr(1);
    const auto space = rest.find(' ');
    SlashCommand command;
    const std::string_view word = rest.substr(0, space);
    command.word.reserve(word.size());
    for (char c : word) {
        command.word.push_back(protocol::ascii_lower(c));
    }
    if (space != std::string_view::npos) {
        command.argument = std::string(rest.substr(space + 1));
    }
    return command;
}

}  // namespace quorvel::session
