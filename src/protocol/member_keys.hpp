#pragma once

// How member entries order: the member prefix symbols with their look-ups, and
// the rank of an entry and its name key under one set of symbols and one case
// mapping, computed without building texts where possible, since a NAMES burst
// compares entries many thousands of times.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/case_folding.hpp"

namespace quorvel::protocol {

// The member prefix symbols, highest rank first, as the server announced them
// (ISUPPORT PREFIX), together with where each character stands in them. The
// look-ups are made once per change, so that a server's symbols, however many
// and whatever characters, never make a later line cost more than its length.
// Read it as the text; assign a text to change it. Copies share the look-ups.
class PrefixSymbols {
  public:
    // Not explicit: wherever symbols are wanted, their text will do.
    PrefixSymbols(std::string_view symbols);
    PrefixSymbols(const char* symbols) : PrefixSymbols(std::string_view(symbols)) {}
    PrefixSymbols(const std::string& symbols) : PrefixSymbols(std::string_view(symbols)) {}

    const std::string& text() const { return table_->text; }
    operator std::string_view() const { return table_->text; }
    std::size_t size() const { return table_->text.size(); }
    friend bool operator==(const PrefixSymbols& a, std::string_view b) { return a.text() == b; }

    // Byte offset of the first occurrence of the whole character whose bytes
    // are `encoded`, or npos.
    std::size_t offset_of(std::string_view encoded) const;
    std::size_t offset_of(char32_t c) const;
    // Bytes of the leading run of `text` whose characters all are symbols.
    std::size_t leading_run(std::string_view text) const;
    // The lowest offset of any character of `entry` that is a symbol, or size().
    std::size_t rank(std::string_view entry) const;
    // The character at `index`, counted in characters.
    std::optional<char32_t> char_at(std::size_t index) const;

    // Whether the two hold the same look-ups: cheap when they are copies.
    bool same_as(const PrefixSymbols& other) const {
        return table_ == other.table_ || table_->text == other.table_->text;
    }

  private:
    struct Table {
        explicit Table(std::string_view symbols);
        // The offset of the character at `pos` of `in`, or none; `length` gets its bytes.
        std::uint32_t offset_at(std::string_view in, std::size_t pos, std::size_t& length) const;

        static constexpr std::uint32_t none = UINT32_MAX;
        std::string text;
        std::array<std::uint32_t, 128> ascii{};                  // first offset of each, or none
        std::unordered_map<std::uint64_t, std::uint32_t> other;  // whole characters by their bytes
        std::vector<char32_t> chars;                             // decoded, in order
    };
    std::shared_ptr<const Table> table_;
};

// Byte offset of the whole character `encoded` in `symbols`, or npos.
std::size_t symbol_position(std::string_view symbols, std::string_view encoded);

class MemberKeys {
  public:
    MemberKeys(PrefixSymbols symbols, std::string_view mapping);

    std::size_t rank(std::string_view entry) const { return symbols_.rank(entry); }
    // Bytes of the entry's leading run of prefix symbols.
    std::size_t name_start(std::string_view entry) const { return symbols_.leading_run(entry); }
    std::string name_key(std::string_view entry) const;
    // Whether the folded name part of `entry` equals `key`.
    bool has_name_key(std::string_view entry, std::string_view key) const;

    const PrefixSymbols& symbols() const { return symbols_; }
    const FoldTable& fold_table() const { return fold_; }

  private:
    char fold(char c) const { return fold_[static_cast<unsigned char>(c)]; }

    PrefixSymbols symbols_;
    const FoldTable& fold_;
};

}  // namespace quorvel::protocol
