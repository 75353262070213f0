#pragma once

#include <string>
#include <string_view>

namespace quorvel::session {

// "/quit" or "/disconnect" in any ASCII case: the user ends the connection.
bool is_disconnect_input(std::string_view input);

// "/help", or "/query ", "/ignore ", "/unignore " at the start, in any ASCII case: served by
// the local commands even while connected.
bool is_local_command_input(std::string_view input);

// A typed line as a command word (ASCII lower case) and its argument. Text that does not
// begin with '/' is the word "message" with the whole text as argument.
struct SlashCommand {
    std::string word;
    std::string argument;
};
SlashCommand split_command(std::string_view input);

}  // namespace quorvel::session
