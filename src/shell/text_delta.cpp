#include "shell/text_delta.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace quorvel::shell {

namespace {

// Longer than the keys and punctuation between two transcript lines, so that a block holds
// something of a line of its own and names one place; short enough that a change costs little
// more than itself.
constexpr std::size_t block = 64;

bool continues(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::uint64_t load(const char* at) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint64_t block_hash(const char* at) {
    std::uint64_t hash = 0;
    for (std::size_t word = 0; word < block; word += 8) {
        hash = (hash ^ (hash >> 29) ^ load(at + word)) * 0xBF58476D1CE4E5B9ULL;
    }
    return hash ^ (hash >> 32);
}

// How many bytes of `high_bits`, a word with at most the top bit of each byte set, have it set.
std::uint64_t bytes_set(std::uint64_t high_bits) {
    return ((high_bits >> 7) * 0x0101010101010101ULL) >> 56;
}

// The length of the common run at the start of `a` and `b`, up to `limit` bytes.
std::size_t common_head(const char* a, const char* b, std::size_t limit) {
    std::size_t length = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; length + 8 <= limit; length += 8) {
            if (const std::uint64_t differ = load(a + length) ^ load(b + length); differ != 0) {
                return length + static_cast<std::size_t>(std::countr_zero(differ) / 8);
            }
        }
    }
    while (length < limit && a[length] == b[length]) {
        ++length;
    }
    return length;
}

// The length of the common run that ends `a` and `b`, up to `limit` bytes.
std::size_t common_tail(const char* a_end, const char* b_end, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && a_end[-1 - static_cast<std::ptrdiff_t>(length)] ==
                                 b_end[-1 - static_cast<std::ptrdiff_t>(length)]) {
        ++length;
    }
    return length;
}

// The blocks of a range of the earlier text at fixed offsets, by hash. A block whose content
// occurs more than once (the keys and punctuation between two lines) names no place: matching
// it would pick one of its copies, likely the wrong one, and cut the copies short.
class BlockIndex {
  public:
    BlockIndex(std::string_view text, std::size_t from, std::size_t to) {
        const std::size_t blocks = to > from ? (to - from) / block : 0;
        slots_.resize(std::bit_ceil(std::max<std::size_t>(2 * blocks, 1)));
        mask_ = slots_.size() - 1;
        for (std::size_t at = from; at + block <= to; at += block) {
            const std::uint64_t hash = block_hash(text.data() + at);
            Slot& slot = slots_[hash & mask_];
            if (slot.offset == empty) {
                slot = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(hash >> 32)};
            } else if (slot.check == static_cast<std::uint32_t>(hash >> 32)) {
                slot.offset = repeated;
            }
        }
    }

    std::optional<std::size_t> find(std::uint64_t hash) const {
        const Slot& slot = slots_[hash & mask_];
        if (slot.offset >= repeated || slot.check != static_cast<std::uint32_t>(hash >> 32)) {
            return std::nullopt;
        }
        return slot.offset;
    }

  private:
    static constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint32_t repeated = empty - 1;
    struct Slot {
        std::uint32_t offset = empty;
        std::uint32_t check = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// The delta as byte ranges while it is found, then in UTF-16 units.
class Builder {
  public:
    Builder(std::string_view previous, std::string_view next) : previous_(previous), next_(next) {}

    // next[at, at + length) is previous[from, from + length).
    void copy(std::size_t from, std::size_t at, std::size_t length) {
        if (length == 0) {
            return;
        }
        if (!parts_.empty() && parts_.back().copied &&
            parts_.back().from + parts_.back().length == from) {
            parts_.back().length += length;
            return;
        }
        parts_.push_back({true, from, at, length});
    }

    void literal(std::size_t at, std::size_t end) {
        if (end > at) {
            parts_.push_back({false, 0, at, end - at});
        }
    }

    TextDelta finish() const {
        const std::vector<std::uint64_t> starts = copy_starts();
        TextDelta delta;
        std::size_t copies = 0;
        for (const Part& part : parts_) {
            const std::string_view text = next_.substr(part.at, part.length);
            if (part.copied) {
                delta.steps.push_back({starts[copies++], utf16_length(text), 0});
                continue;
            }
            if (delta.steps.empty()) {
                delta.steps.push_back({});
            }
            delta.steps.back().literal += utf16_length(text);
            delta.literals += text;
        }
        return delta;
    }

  private:
    struct Part {
        bool copied = false;
        std::size_t from = 0;
        std::size_t at = 0;
        std::size_t length = 0;
    };

    // The UTF-16 offset in the earlier text of each copy, in one sweep over that text.
    std::vector<std::uint64_t> copy_starts() const {
        std::vector<std::pair<std::size_t, std::size_t>> order;  // byte offset, copy number
        for (const Part& part : parts_) {
            if (part.copied) {
                order.emplace_back(part.from, order.size());
            }
        }
        std::ranges::sort(order);
        std::vector<std::uint64_t> starts(order.size());
        std::size_t swept = 0;
        std::uint64_t units = 0;
        for (const auto& [from, copy] : order) {
            units += utf16_length(previous_.substr(swept, from - swept));
            swept = from;
            starts[copy] = units;
        }
        return starts;
    }

    std::string_view previous_;
    std::string_view next_;
    std::vector<Part> parts_;
};

}  // namespace

std::uint64_t utf16_length(std::string_view text) {
    // Each character starts with one byte that does not continue one (not 10xxxxxx); those of
    // four bytes (11110xxx) lie outside the Basic Multilingual Plane and take a surrogate pair.
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    std::uint64_t units = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t word = load(text.data() + at);
        const std::uint64_t continuing = word & ~(word << 1) & high;
        const std::uint64_t astral = word & (word << 1) & (word << 2) & (word << 3) & high;
        units += 8 - bytes_set(continuing) + bytes_set(astral);
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        units += static_cast<std::uint64_t>((byte & 0xC0) != 0x80) +
                 static_cast<std::uint64_t>(byte >= 0xF0);
    }
    return units;
}

TextDelta text_delta(std::string_view previous, std::string_view next) {
    Builder delta(previous, next);
    if (previous.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        delta.literal(0, next.size());
        return delta.finish();
    }
    // Runs end before a byte that starts a character, so they end on a character in both texts.
    std::size_t head =
        common_head(previous.data(), next.data(), std::min(previous.size(), next.size()));
    while (head > 0 && head < next.size() && continues(next[head])) {
        --head;
    }
    std::size_t tail = common_tail(previous.data() + previous.size(), next.data() + next.size(),
                                   std::min(previous.size(), next.size()) - head);
    while (tail > 0 && continues(next[next.size() - tail])) {
        --tail;
    }
    const std::size_t end = next.size() - tail;
    delta.copy(0, 0, head);

    const BlockIndex index(previous, head, previous.size() - tail);
    std::size_t pending = head;  // where the literal text not yet written starts
    std::size_t at = head;
    // The offset from `next` to `previous` of the last copy: most text after a change goes on
    // as it went before it, so that place is tried first.
    std::ptrdiff_t shift = 0;
    while (at + block <= end) {
        const auto same = [&](std::size_t there) {
            return std::memcmp(previous.data() + there, next.data() + at, block) == 0;
        };
        std::optional<std::size_t> found;
        if (const std::ptrdiff_t there = static_cast<std::ptrdiff_t>(at) + shift;
            there >= 0 && static_cast<std::size_t>(there) + block <= previous.size() &&
            same(static_cast<std::size_t>(there))) {
            found = static_cast<std::size_t>(there);
        } else if (found = index.find(block_hash(next.data() + at)); found && !same(*found)) {
            found.reset();
        }
        if (!found) {
            ++at;
            continue;
        }
        std::size_t from = *found;
        std::size_t start = at;
        while (start > pending && from > 0 && previous[from - 1] == next[start - 1]) {
            --start;
            --from;
        }
        std::size_t stop =
            at + block +
            common_head(previous.data() + *found + block, next.data() + at + block,
                        std::min(previous.size() - *found - block, end - at - block));
        while (start < stop && continues(next[start])) {
            ++start;
            ++from;
        }
        while (stop > start && stop < next.size() && continues(next[stop])) {
            --stop;
        }
        delta.literal(pending, start);
        delta.copy(from, start, stop - start);
        shift = static_cast<std::ptrdiff_t>(from) - static_cast<std::ptrdiff_t>(start);
        pending = stop;
        at = stop;
    }
    delta.literal(pending, end);
    delta.copy(previous.size() - tail, end, tail);
    return delta.finish();
}

}  // namespace quorvel::shell
