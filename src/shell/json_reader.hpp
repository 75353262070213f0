// The one strict JSON reader, for the page's command arguments, for the
// records that come in as JSON (the preferences file included) and for the
// update manifest from the network: exactly one JSON text, with nothing but
// JSON white space around the value and no byte-order mark, nested at most
// max_json_depth levels, and every key that occurs twice in one object
// reported. Errors are values; the reader never throws.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::shell {

using Json = nlohmann::json;

// Arrays and objects inside one another; every value the program reads is far
// shallower, and a deeper one would cost its recursive copies and writes dearly.
inline constexpr std::size_t max_json_depth = 64;

struct JsonDocument {
    // A key that occurs twice in one object, at any depth. The value keeps
    // the last occurrence, so it can no longer show the repetition.
    struct Duplicate {
        std::string top_key;  // the key of the top-level object that it sits under
        std::string key;      // the repeated key
    };

    Json value;
    std::vector<Duplicate> duplicates;
};

// The value of the text and its repeated keys, or the reader's message.
std::expected<JsonDocument, std::string> parse_json(std::string_view text);

// As parse_json, with a repeated key anywhere an error: "duplicate field `key`".
std::expected<Json, std::string> parse_strict_json(std::string_view text);

}  // namespace quorvel::shell
