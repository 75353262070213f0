#pragma once

// Case folding of IRC names under the server's case mapping. Two names are the
// same IRC name exactly when their folded forms are equal byte for byte.

#include <array>
#include <string>
#include <string_view>

namespace quorvel::protocol {

// Appends the folded form of `text` to `out`. Any mapping other than exactly
// "ascii" folds the brackets and the backslash; only exactly "rfc1459" folds
// '^' as well.
using FoldTable = std::array<char, 256>;

// The byte-for-byte folding table of a mapping, for code that compares folded
// forms without building them.
const FoldTable& casefold_table(std::string_view mapping);

void casefold_into(std::string& out, std::string_view text, std::string_view mapping);

std::string casefold_string(std::string_view text, std::string_view mapping);

}  // namespace quorvel::protocol
