// Strict reading of a call's arguments: one JSON object whose keys occur once.
// Every failure is the shell's refusal for a bad argument, naming the command
// and the key and carrying the reader's message.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::shell {

class Arguments {
  public:
    static Arguments parse(std::string command, std::string_view text);

    // The value of `key`; keys that nobody asks for are never checked.
    std::expected<const nlohmann::json*, std::string> value(std::string_view key) const;
    std::expected<std::string, std::string> string(std::string_view key) const;
    std::expected<std::uint64_t, std::string> u64(std::string_view key) const;

    // The refusal for `key` with the given reader's message.
    std::string refusal(std::string_view key, std::string_view message) const;

  private:
    std::string command_;
    nlohmann::json object_;
    std::string failure_;                                  // the whole text is unusable
    std::map<std::string, std::string, std::less<>> bad_;  // key -> message
};

}  // namespace quorvel::shell
