#pragma once

#include <quorvel/contract.hpp>
#include <string>
#include <string_view>

namespace quorvel::protocol {

// A typed line split once: its command word (ASCII lower case), that word's entry in the
// vocabulary (null for a word it does not hold) and the argument after the first space.
// Text that does not begin with '/' is the plain-text word with the whole text as argument.
struct TypedCommand {
    std::string word;
    const contract::input::WordEntry* entry = nullptr;
    std::string argument;
    // Whether a space followed the word, so that "/help" and "/help " differ.
    bool spaced = false;
};
TypedCommand parse_typed_command(std::string_view input);

// A word that ends the connection ("/quit", "/disconnect"), alone.
bool ends_connection(const TypedCommand& command);

// A word of the local commands: alone when it takes no arguments ("/help"), else followed by a
// space ("/query "): served by the local commands even while connected.
bool runs_locally(const TypedCommand& command);

}  // namespace quorvel::protocol
