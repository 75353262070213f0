/*
 * Looks up channel member prefix symbols and builds case-folded member name keys. PrefixSymbols
 * decodes its symbol text once into a shared Table: a 128-entry array for ASCII symbols and a map
 * keyed by char_code for the rest. Both give each symbol's first byte offset, so leading_run and
 * rank cost one look-up per character. MemberKeys pairs such symbols with a case-folding table and
 * folds only the part of an entry from name_start on, byte by byte.
 */
#include "protocol/member_keys.hpp"

#include <algorithm>
#include "protocol/text.hpp"

namespace quorvel::protocol {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// One whole character by its bytes (1 to 4), as a number: an invalid byte stays a character
// of its own and never matches inside a longer one.
std::uint64_t char_code(std::string_view encoded) {
    // Starting from the length keeps codes of different lengths apart: a lone 0xA9 gives 0x1A9,
    // while the pair C3 A9 gives 0x2C3A9.
    std::uint64_t code = encoded.size();
    for (const char c : encoded) {
        code = code << 8 | static_cast<unsigned char>(c);
    }
    return code;
}

}  // namespace

PrefixSymbols::Table::Table(std::string_view symbols) : text(symbols) {
    ascii.fill(none);
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedChar d = decode_utf8(text, pos);
        chars.push_back(d.value);
        // Offsets are byte offsets into the text, not character counts: with symbols "★@", '@' has
        // offset 3.
        const auto offset = static_cast<std::uint32_t>(pos);
        if (d.length == 1 && d.value < 0x80) {
            // std::min keeps the earliest offset when an ASCII symbol repeats; try_emplace does
            // the same for the others.
            ascii[d.value] = std::min(ascii[d.value], offset);
        } else {
            other.try_emplace(char_code(text.substr(pos, d.length)), offset);
        }
        pos += d.length;
    }
}

std::uint32_t PrefixSymbols::Table::offset_at(std::string_view in, std::size_t pos,
                                              std::size_t& length) const {
    const auto byte = static_cast<unsigned char>(in[pos]);
    // An ASCII byte is always a whole character, so the array answers it without decoding.
    if (byte < 0x80) {
        length = 1;
        return ascii[byte];
    }
    // The length is found even when the map is empty, so callers can still step past the
    // character.
    length = decode_utf8(in, pos).length;
    if (other.empty()) {
        return none;
    }
    const auto found = other.find(char_code(in.substr(pos, length)));
    return found == other.end() ? none : found->second;
}

PrefixSymbols::PrefixSymbols(std::string_view symbols)
    : table_(std::make_shared<const Table>(symbols)) {}

std::size_t PrefixSymbols::offset_of(std::string_view encoded) const {
    if (encoded.empty()) {
        return npos;
    }
    std::size_t length = 0;
    const std::uint32_t offset = table_->offset_at(encoded, 0, length);
    // Only a single whole character matches: for "@@", length is 1 against a size of 2, so the
    // result is npos.
    return offset == Table::none || length != encoded.size() ? npos : offset;
}

std::size_t PrefixSymbols::offset_of(char32_t c) const {
    std::string encoded;
    append_utf8(encoded, c);
    return offset_of(encoded);
}

// Returns the byte length of the leading run of symbols: with "@+", "@+nick" gives 2.
std::size_t PrefixSymbols::leading_run(std::string_view text) const {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        if (table_->offset_at(text, pos, length) == Table::none) {
            break;
        }
        pos += length;
    }
    return pos;
}

// Gives the smallest offset of any symbol found anywhere in the entry, or size() when none is.
// With "@+", "+@nick" gives 0.
std::size_t PrefixSymbols::rank(std::string_view entry) const {
    std::size_t best = size();
    if (table_->other.empty()) {
        // No byte of a multi-byte character is ASCII, so bytes can be looked up one by one.
        for (const char c : entry) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                best = std::min<std::size_t>(best, table_->ascii[byte]);
            }
        }
        return best;
    }
    // With non-ASCII symbols present, the entry is decoded character by character so that a
    // multi-byte symbol is matched whole.
    for (std::size_t pos = 0; pos < entry.size();) {
        std::size_t length = 0;
        best = std::min<std::size_t>(best, table_->offset_at(entry, pos, length));
        pos += length;
    }
    return best;
}

// Here index counts characters, unlike the byte offsets above: with "★@", char_at(1) is '@' while
// its offset is 3.
std::optional<char32_t> PrefixSymbols::char_at(std::size_t index) const {
    if (index >= table_->chars.size()) {
        return std::nullopt;
    }
    return table_->chars[index];
}

// A linear scan with no table that returns a byte offset, or npos when no whole character equals
// encoded.
std::size_t symbol_position(std::string_view symbols, std::string_view encoded) {
    for (std::size_t pos = 0; pos < symbols.size();) {
        const std::size_t length = decode_utf8(symbols, pos).length;
        if (symbols.substr(pos, length) == encoded) {
            return pos;
        }
        pos += length;
    }
    return npos;
}

MemberKeys::MemberKeys(PrefixSymbols symbols, std::string_view mapping)
    : symbols_(std::move(symbols)), fold_(casefold_table(mapping)) {}

std::string MemberKeys::name_key(std::string_view entry) const {
    const std::string_view name = entry.substr(name_start(entry));
    // Folding maps byte to byte, so the key has the name's length.
    std::string key(name.size(), '\0');
    std::transform(name.begin(), name.end(), key.begin(), [&](char c) { return fold(c); });
    return key;
}

bool MemberKeys::has_name_key(std::string_view entry, std::string_view key) const {
    const std::string_view name = entry.substr(name_start(entry));
    // Only the entry is folded, so key must already be folded.
    return name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(),
                                                   [&](char a, char b) { return fold(a) == b; });
}

}  // namespace quorvel::protocol
