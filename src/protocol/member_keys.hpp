#pragma once

// How member entries order: the rank of an entry and its name key under one
// set of prefix symbols and one case mapping, computed without building texts
// where possible, since a NAMES burst compares entries many thousands of times.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/case_folding.hpp"

namespace quorvel::protocol {

// Byte offset of the whole character `encoded` in `symbols`, or npos.
std::size_t symbol_position(std::string_view symbols, std::string_view encoded);

class MemberKeys {
  public:
    MemberKeys(std::string_view symbols, std::string_view mapping);

    std::size_t rank(std::string_view entry) const;
    // Bytes of the entry's leading run of prefix symbols.
    std::size_t name_start(std::string_view entry) const;
    std::string name_key(std::string_view entry) const;
    // Whether the folded name part of `entry` equals `key`.
    bool has_name_key(std::string_view entry, std::string_view key) const;

    std::string_view symbols() const { return symbols_; }
    const FoldTable& fold_table() const { return fold_; }

  private:
    static constexpr std::uint8_t no_symbol = UINT8_MAX;

    char fold(char c) const { return fold_[static_cast<unsigned char>(c)]; }

    std::string_view symbols_;
    const FoldTable& fold_;
    std::array<std::uint8_t, 256> ascii_rank_{};  // per byte; no_symbol for none
    bool ascii_only_ = true;
};

}  // namespace quorvel::protocol
