#include "protocol/case_folding.hpp"

#include <array>

namespace quorvel::protocol {

namespace {

constexpr FoldTable make_table(bool brackets, bool caret) {
    FoldTable table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<char>(b);
    }
    for (int b = 'A'; b <= 'Z'; ++b) {
        table[b] = static_cast<char>(b - 'A' + 'a');
    }
    if (brackets) {
        table['['] = '{';
        table['\\'] = '|';
        table[']'] = '}';
    }
    if (caret) {
        table['^'] = '~';
    }
    return table;
}

constexpr FoldTable ascii_table = make_table(false, false);
constexpr FoldTable strict_rfc1459_table = make_table(true, false);
constexpr FoldTable rfc1459_table = make_table(true, true);

}  // namespace

// Bytes of 0x80 and above map to themselves, and no byte of a multi-byte UTF-8
// character is ASCII, so folding byte by byte never changes a non-ASCII
// character.
const FoldTable& casefold_table(std::string_view mapping) {
    if (mapping == "ascii") {
        return ascii_table;
    }
    if (mapping == "rfc1459") {
        return rfc1459_table;
    }
    return strict_rfc1459_table;
}

void casefold_into(std::string& out, std::string_view text, std::string_view mapping) {
    const FoldTable& table = casefold_table(mapping);
    const std::size_t start = out.size();
    out.resize(start + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[start + i] = table[static_cast<unsigned char>(text[i])];
    }
}

std::string casefold_string(std::string_view text, std::string_view mapping) {
    std::string folded;
    casefold_into(folded, text, mapping);
    return folded;
}

}  // namespace quorvel::protocol
