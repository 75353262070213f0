#pragma once

#include <string>
#include <string_view>

namespace quorvel::session {

// A word that ends the connection ("/quit", "/disconnect") in any ASCII case, alone.
bool is_disconnect_input(std::string_view input);

// A word of the local commands in any ASCII case: alone when it takes no arguments ("/help"),
// else followed by a space ("/query "): served by the local commands even while connected.
bool is_local_command_input(std::string_view input);

// A typed line as a command word (ASCII lower case) and its argument. Text that does not
// begin with '/' is the word "message" with the whole text as argument.
struct SlashCommand {
    std::string word;
    std::string argument;
};
SlashCommand split_command(std::string_view input);

}  // namespace quorvel::session
