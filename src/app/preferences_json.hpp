#pragma once

// The JSON forms of Preferences: strict decoding from the file's bytes and from
// the page's parsed argument, the compact encoding for the page and the
// indented encoding of the file.

#include <expected>
#include <string>
#include <string_view>

#include "app/preferences.hpp"
#include "app/strict_json.hpp"

namespace quorvel::app {

// The whole file must be one record (object or array form) and nothing but JSON
// white space may follow it. Ranges are not checked here.
std::expected<Preferences, std::string> read_preferences_json(std::string_view bytes);

// The same rules for a value that shell::parse_strict_json has already parsed.
std::expected<Preferences, std::string> preferences_argument(const Json& value);

// No white space at all. Fails only for a text that is not valid UTF-8.
std::expected<std::string, std::string> serialize_preferences(const Preferences& preferences);

// The file's form: two spaces of indentation per level, no newline at the end.
std::expected<std::string, std::string> serialize_preferences_file(const Preferences& preferences);

}  // namespace quorvel::app
