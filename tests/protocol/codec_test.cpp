/*
 * Tests the IRC line codec. parse_line turns one server line into an IrcMessage of prefix,
 * upper-cased command, parameters and a flag set by some tags, or returns a refusal text.
 * encode_line checks an outgoing command against the 510-byte budget and appends CR LF.
 * is_list_command matches the LIST word. Each table case runs under SCOPED_TRACE, so a failure
 * names its line.
 */
#include "protocol/codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::protocol {
namespace {

struct ParseCase {
    std::string line;
    IrcMessage expected;
};

// Puts a space before each word, so appending the result to a command gives that many middle
// parameters; numbered_params yields the same words in parsed form.
std::string repeat_params(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += " p" + std::to_string(i);
    }
    return out;
}

std::vector<std::string> numbered_params(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back("p" + std::to_string(i));
    }
    return out;
}

TEST(ParseLine, ParsesWellFormedLines) {
    // The flag is true when a tag key is exactly batch or begins with the playback prefix of the
    // second tagged case. Keys compare with case, and "batch=" found only inside a value does not
    // count.
    const std::vector<ParseCase> cases = {
        {":nick!u@h PRIVMSG #chan :hello there",
         {"nick!u@h", "PRIVMSG", {"#chan", "hello there"}, false}},
        {"ping :abc", {"", "PING", {"abc"}, false}},
        {"PrivMsg a b", {"", "PRIVMSG", {"a", "b"}, false}},
        {"QUIT", {"", "QUIT", {}, false}},
        {"QUIT ", {"", "QUIT", {}, false}},
        {": 001 me :Welcome", {"", "001", {"me", "Welcome"}, false}},
        {"MODE  #c   +o    bob   ", {"", "MODE", {"#c", "+o", "bob"}, false}},
        {"PRIVMSG #c :", {"", "PRIVMSG", {"#c", ""}, false}},
        {"PRIVMSG #c :  a :b  c ", {"", "PRIVMSG", {"#c", "  a :b  c "}, false}},
        {"PRIVMSG #c \x01"
         "ACTION\x02 x",
         {"",
          "PRIVMSG",
          {"#c",
           "\x01"
           "ACTION\x02",
           "x"},
          false}},
        {"@batch=abc :s PRIVMSG #c :x", {"s", "PRIVMSG", {"#c", "x"}, true}},
        {"@a=1;znc.in/playback-time=2 PING", {"", "PING", {}, true}},
        {"@@@batch= PING", {"", "PING", {}, true}},
        {"@time=x;msgid=batch= PING", {"", "PING", {}, false}},
        {"@BATCH=1;Znc.in/playback PING", {"", "PING", {}, false}},
        {"@ PING", {"", "PING", {}, false}},
        {"CMD" + repeat_params(15), {"", "CMD", numbered_params(15), false}},
        {"CMD" + repeat_params(14) + " :last one",
         {"", "CMD",
          [] {
              auto p = numbered_params(14);
              p.push_back("last one");
              return p;
          }(),
          false}},
        // Bytes that are not UTF-8 pass through untouched.
        {":\xff\xfe X \xc3 :\xe2\x82", {"\xff\xfe", "X", {"\xc3", "\xe2\x82"}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse_line(c.line);
        // has_value is asserted first because dereferencing a failed std::expected is undefined;
        // the streamed error names the refusal.
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(ParseLine, RefusesMalformedLines) {
    // CR, LF or NUL anywhere refuses the line as a frame. 15 parameters is the most accepted, so
    // 16 middle ones, or 15 plus a trailing one, are refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(8193, 'A'), "Invalid server frame"},
        {"PRIVMSG #c :a\rb", "Invalid server frame"},
        {"PRIVMSG #c :a\nb", "Invalid server frame"},
        {std::string("PRIVMSG #c :a\0b", 15), "Invalid server frame"},
        // A NUL placed after the first 16 bytes reaches the wide scan.
        {std::string(40, 'A') + std::string(1, '\0') + "B", "Invalid server frame"},
        {"@batch=1", "Invalid tags"},
        {":nick!u@h", "Invalid prefix"},
        {"@t=1 :nick", "Invalid prefix"},
        {"", "Empty command"},
        {":nick ", "Empty command"},
        {"@t=1  PING", "Empty command"},
        {"@t=1 ", "Empty command"},
        {" PING", "Empty command"},
        {"CMD" + repeat_params(16), "Too many parameters"},
        {"CMD" + repeat_params(15) + " :trailing", "Too many parameters"},
    };
    for (const auto& [line, error] : cases) {
        SCOPED_TRACE(line.substr(0, 60));
        const auto parsed = parse_line(line);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), error);
    }
}

TEST(ParseLine, AcceptsLineOfExactlyTheFrameLimit) {
    std::string line = "PRIVMSG #c :";
    // resize pads with x up to exactly max_server_line_bytes, so the trailing parameter holds
    // everything after the 12-byte "PRIVMSG #c :" head.
    line.resize(max_server_line_bytes, 'x');
    const auto parsed = parse_line(line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->params.at(1).size(), max_server_line_bytes - 12);
}

TEST(EncodeLine, KeepsTheWireBudget) {
    // 510 command bytes plus CR LF make 512; one more byte is refused with a message that reports
    // the byte count.
    const auto full = encode_line(std::string(510, 'a'));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), 512u);
    EXPECT_TRUE(full->ends_with("\r\n"));

    const std::string too_long =
        "Message is too long. Shorten it and try again. (UTF-8 command: 511 bytes; 510-byte wire "
        "budget.)";
    // Bytes 63 to 65 of this message hold the count, so the 600-byte line below expects the same
    // text with 600 spliced in where 511 stands.
    EXPECT_EQ(encode_line(std::string(511, 'a')).error(), too_long);
    // The length is tested before the content.
    EXPECT_EQ(encode_line(std::string(300, 'a') + "\n" + std::string(299, 'a')).error(),
              too_long.substr(0, 63) + "600" + too_long.substr(66));

    const std::string unsafe =
        "Message exceeds the 510-byte wire budget or contains unsafe characters";
    // An empty command, an embedded or trailing CR or LF, and NUL share one refusal text, while
    // \x01 delimiters pass unchanged.
    for (const std::string& line : {std::string(), std::string("PRIVMSG a :b\nQUIT"),
                                    std::string("PRIVMSG a :b\r"), std::string("a\0b", 3)}) {
        EXPECT_EQ(encode_line(line).error(), unsafe);
    }
    EXPECT_EQ(encode_line("PRIVMSG #c :\x01"
                          "ACTION waves\x01")
                  .value(),
              "PRIVMSG #c :\x01"
              "ACTION waves\x01\r\n");
}

TEST(IsListCommand, MatchesOnlyTheWord) {
    // LIST in any letter case matches; a prefix, a longer word, a trailing space or a digit in
    // place of a letter does not.
    for (const char* yes : {"list", "LIST", "List", "lIsT"}) {
        EXPECT_TRUE(is_list_command(yes)) << yes;
    }
    for (const char* no : {"", "lis", "lists", "LIST ", "l1st"}) {
        EXPECT_FALSE(is_list_command(no)) << no;
    }
}

}  // namespace
}  // namespace quorvel::protocol
