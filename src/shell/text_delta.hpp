// A text told as the parts of an earlier text that it repeats and the new text between them, so
// that a large text that changed a little travels as little. Offsets and lengths count UTF-16
// code units, the units of the page's strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

// One step of a rebuild: `length` units of the earlier text from `start`, then the next
// `literal` units of the delta's literals.
struct DeltaStep {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t literal = 0;
};

struct TextDelta {
    std::vector<DeltaStep> steps;
    std::string literals;
};

// How `next` is rebuilt from `previous`. Both must be valid UTF-8; no step starts or ends inside
// a character. Linear in the two sizes: the common head and tail are copied whole, and between
// them a copy is found where the last one went on, or else through blocks of `previous` whose
// content occurs once.
TextDelta text_delta(std::string_view previous, std::string_view next);

// The UTF-16 code units of valid UTF-8 text.
std::uint64_t utf16_length(std::string_view text);

}  // namespace quorvel::shell
