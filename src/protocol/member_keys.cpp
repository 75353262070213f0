#include "protocol/member_keys.hpp"

#include <algorithm>

#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::protocol {

namespace {

constexpr std::size_t npos = std::string_view::npos;

}  // namespace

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

MemberKeys::MemberKeys(std::string_view symbols, std::string_view mapping)
    : symbols_(symbols), fold_(casefold_table(mapping)) {
    ascii_rank_.fill(no_symbol);
    // Symbols that are not ASCII, or more of them than a table entry holds,
    // take the slower path by whole characters.
    ascii_only_ = symbols.size() < no_symbol;
    for (std::size_t pos = symbols.size(); ascii_only_ && pos-- > 0;) {
        const auto byte = static_cast<unsigned char>(symbols[pos]);
        if (byte < 0x80) {
            ascii_rank_[byte] = static_cast<std::uint8_t>(pos);  // backwards: lowest wins
        } else {
            ascii_only_ = false;
        }
    }
}

std::size_t MemberKeys::rank(std::string_view entry) const {
    std::size_t best = symbols_.size();
    if (ascii_only_) {
        // No byte of a multi-byte character is ASCII, so bytes can be looked
        // up one by one.
        for (const char c : entry) {
            best = std::min<std::size_t>(best, ascii_rank_[static_cast<unsigned char>(c)]);
        }
        return best;
    }
    for (std::size_t pos = 0; pos < entry.size();) {
        const std::size_t length = decode_utf8(entry, pos).length;
        best = std::min(best, symbol_position(symbols_, entry.substr(pos, length)));
        pos += length;
    }
    return best;
}

std::size_t MemberKeys::name_start(std::string_view entry) const {
    if (!ascii_only_) {
        return leading_run_bytes(entry, symbols_);
    }
    std::size_t pos = 0;
    while (pos < entry.size() && ascii_rank_[static_cast<unsigned char>(entry[pos])] != no_symbol) {
        ++pos;
    }
    return pos;
}

std::string MemberKeys::name_key(std::string_view entry) const {
    const std::string_view name = entry.substr(name_start(entry));
    std::string key(name.size(), '\0');
    std::transform(name.begin(), name.end(), key.begin(), [&](char c) { return fold(c); });
    return key;
}

bool MemberKeys::has_name_key(std::string_view entry, std::string_view key) const {
    const std::string_view name = entry.substr(name_start(entry));
    return name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(),
                                                   [&](char a, char b) { return fold(a) == b; });
}

}  // namespace quorvel::protocol
