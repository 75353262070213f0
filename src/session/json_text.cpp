/*
 * Writes JSON into one buffer: strings get a 16-byte fast path and escaping, integers go through
 * to_chars. UTF-8 validity is tracked across every string call but reported only by take, so a bad
 * string is still written yet fails the whole text.
 */
#include "session/json_text.hpp"

#include <charconv>
#include <cstring>

#include "protocol/text.hpp"

namespace quorvel::session {
namespace {

// Sixteen bytes at a time (SSE2 on x86-64, NEON on ARM), through the
// compiler's vector types.
using Bytes = signed char __attribute__((vector_size(16)));

// Whether any of the sixteen bytes is below 0x20, '"', '\\' or above 0x7F.
// Read as signed, the bytes above 0x7F are negative and so below 0x20 too.
bool needs_care(const unsigned char* p) {
    // Copying into the vector places no alignment requirement on p.
    Bytes bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const Bytes care = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');
    std::uint64_t halves[2];
    // Each lane of a vector comparison is all ones when true, so any nonzero half means some byte
    // needs care.
    std::memcpy(halves, &care, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

}  // namespace

void JsonText::string(std::string_view text) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* const end = p + text.size();
    const auto* run = p;  // start of the bytes not yet copied
    out_.push_back('"');
    while (p < end) {
        // Skips whole 16-byte blocks needing nothing; a block holding a special byte, or a tail
        // under 16 bytes, goes byte by byte.
        while (end - p >= static_cast<std::ptrdiff_t>(sizeof(Bytes)) && !needs_care(p)) {
            p += sizeof(Bytes);
        }
        if (p == end) {
            break;
        }
        const unsigned char c = *p;
        // Non-ASCII bytes are only checked and stay in the run; an invalid sequence marks the text
        // invalid and advances one byte so the scan goes on.
        if (c >= 0x80) {
            const std::size_t length =
                protocol::utf8_sequence_length(text, static_cast<std::size_t>(p - begin));
            valid_ = valid_ && length != 0;
            p += length == 0 ? 1 : length;
            continue;
        }
        // Plain ASCII found inside a flagged block stays in the pending run too.
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        // Flushes the run before the escape so the output keeps the input order.
        out_.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
        switch (c) {
            case '"':
                out_.append("\\\"");
                break;
            case '\\':
                out_.append("\\\\");
                break;
            case '\b':
                out_.append("\\b");
                break;
            case '\t':
                out_.append("\\t");
                break;
            case '\n':
                out_.append("\\n");
                break;
            case '\f':
                out_.append("\\f");
                break;
            case '\r':
                out_.append("\\r");
                break;
            default: {
                constexpr std::string_view hex = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out_.append(escape, sizeof escape);
            }
        }
        // The next run starts after the escaped byte.
        run = ++p;
    }
    out_.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(end));
    out_.push_back('"');
}

void JsonText::optional_string(const std::optional<std::string>& text) {
    if (text) {
        string(*text);
    } else {
        null();
    }
}

void JsonText::u64(std::uint64_t value) {
    // 20 characters hold the largest uint64, 18446744073709551615, and for i64 the smallest,
    // -9223372036854775808.
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

void JsonText::i64(std::int64_t value) {
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

std::expected<std::string, std::string> JsonText::take() {
    if (!valid_) {
        return std::unexpected("Snapshot text is not valid UTF-8");
    }
    return std::move(out_);
}

}  // namespace quorvel::session
