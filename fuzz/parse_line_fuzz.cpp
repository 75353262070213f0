// Fuzz target for the first code that touches server bytes: every input gets a
// message or one of the parser's error texts, and a parsed message keeps the
// shape that the handler relies on. The name checks, case folding and the
// repair of text that is not UTF-8 run on the same bytes, since they also see
// server-sent names and texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/case_folding.hpp"
#include "protocol/codec.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace {

using namespace quorvel::protocol;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool is_parse_error(std::string_view text) {
    return text == "Invalid server frame" || text == "Invalid tags" || text == "Invalid prefix" ||
           text == "Empty command" || text == "Too many parameters";
}

void check_message(std::string_view line, const IrcMessage& message) {
    require(!message.command.empty());
    require(message.command.find(' ') == std::string::npos);
    for (const char c : message.command) {
        require(c < 'a' || c > 'z');
    }
    require(message.prefix.find(' ') == std::string::npos);
    require(message.params.size() <= max_message_params);
    for (std::size_t i = 0; i < message.params.size(); ++i) {
        const std::string& param = message.params[i];
        require(line.find(param) != std::string_view::npos);
        // Only the last parameter may be empty or hold spaces.
        if (i + 1 < message.params.size()) {
            require(!param.empty() && param.find(' ') == std::string::npos);
        }
    }
}

std::string ascii_of(std::string_view text) {
    std::string ascii;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) {
            ascii += c;
        }
    }
    return ascii;
}

// What a line that is not UTF-8 shows: valid UTF-8, the line itself when it was valid, and every
// ASCII byte kept in its order, since the fields were split by ASCII before the repair. Each
// U+FFFD stands for at least one byte, so the text grows by at most three times.
void check_repair(std::string_view line) {
    const std::string repaired = replace_invalid_utf8(line);
    require(valid_utf8(repaired));
    require(valid_utf8(line) == (repaired == line));
    require(repaired.size() <= 3 * line.size());
    require(ascii_of(repaired) == ascii_of(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // AFL++ hands the input over in a larger buffer; a copy of its exact size lets the
    // sanitizer see a read past the end of the line.
    const std::vector<char> bytes(data, data + size);
    const std::string_view line(bytes.data(), bytes.size());

    const auto parsed = parse_line(line);
    if (parsed) {
        check_message(line, *parsed);
    } else {
        require(is_parse_error(parsed.error()));
    }

    (void)validate_nickname(line);
    (void)validate_channel(line);
    for (const std::string_view mapping : {"ascii", "rfc1459", "strict-rfc1459"}) {
        require(casefold_string(line, mapping).size() == line.size());
    }
    const std::string_view cut = first_chars(line, 100);
    require(cut.size() <= line.size() && char_count(cut) <= 100);
    (void)take_char_vec_in_set(line, "~&@%+");
    check_repair(line);
    return 0;
}
