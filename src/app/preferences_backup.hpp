#pragma once

// Keeps the content of a preferences file that cannot be used, before a save
// can replace it.

#include <filesystem>

namespace quorvel::app {

// Copies the file at `path` to `backup`, a new name beside it, unless a copy
// beside it ("<stem>.invalid-<digits>") already holds the same bytes: a file
// that stays unusable is kept once, not once per start. Only a regular file can
// be kept; a symbolic link is not followed. The copy is the user's alone (0600).
// A copy that fails (a full disk) is removed again. Answers whether the content
// is kept aside.
bool keep_aside(const std::filesystem::path& path, const std::filesystem::path& backup);

}  // namespace quorvel::app
