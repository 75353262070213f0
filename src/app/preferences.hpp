#pragma once

// The user's appearance settings and the saved geometry of the conversation
// windows, with the checks of their values. The records, their defaults and
// what each field accepts come from manifest/preferences.json, which the page
// reads too.

#include <cstddef>
#include <expected>
#include <string>

#include "quorvel/preferences_schema.hpp"

namespace quorvel::app {

inline constexpr std::size_t max_layouts = preferences_field::layouts.most;
inline constexpr std::size_t max_layout_key_bytes = layout_field::key.most;

Preferences default_preferences();

// The value checks; the first failing group answers its text: "Invalid
// appearance preferences", the nickname check's own text, or "Invalid saved
// window layout".
std::expected<void, std::string> validate_preferences(const Preferences& preferences);

}  // namespace quorvel::app
