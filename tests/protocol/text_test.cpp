#include "protocol/text.hpp"

#include <gtest/gtest.h>

namespace quorvel::protocol {
namespace {

TEST(Text, DecodesAndRejectsMalformedUtf8ByteByByte) {
    struct Case {
        std::string text;
        char32_t value;
        std::size_t length;
    };
    const Case cases[] = {
        {"a", U'a', 1},
        {"\u00e9", U'\u00e9', 2},
        {"\u20ac", U'\u20ac', 3},
        {"\U0001F600", U'\U0001F600', 4},
        {"\xc3", replacement_character, 1},          // cut short
        {"\xc0\xaf", replacement_character, 1},      // overlong
        {"\xe0\x80\xaf", replacement_character, 1},  // overlong
        {"\xed\xa0\x80", replacement_character, 1},  // surrogate
        {"\xf4\x90\x80\x80", replacement_character, 1},
        {"\x80", replacement_character, 1},
        {"\xe2\x82", replacement_character, 1},
    };
    for (const auto& c : cases) {
        const DecodedChar d = decode_utf8(c.text, 0);
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.length, c.length);
        // A whole text is valid when every character decodes, wherever the bad one sits.
        EXPECT_EQ(valid_utf8("ok " + c.text + " ok"), c.value != replacement_character) << c.text;
    }
    EXPECT_TRUE(valid_utf8(""));
    EXPECT_TRUE(valid_utf8("\xef\xbf\xbd"));  // U+FFFD itself
}

// One U+FFFD per maximal subpart of an ill-formed sequence: the longest start of a
// well-formed character found there, or else one byte. The web view's own UTF-8 decoder gives
// the same marks, so a text shows alike whichever side repaired it.
TEST(Text, ReplacesEachMaximalSubpartThatIsNotUtf8) {
    // A server line of 512 bytes, CR LF included, cut after three bytes of a four-byte character.
    const std::string cut_line =
        ":bob!u@h PRIVMSG #t :" + std::string(486, 'x') + "\xf0\x9f\x98\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xe9", "caf\ufffd"},  // Latin-1
        {"\xe2\x82 x", "\ufffd x"},
        {"\xe2\x82", "\ufffd"},
        {"\xf0\x9f\x98", "\ufffd"},
        {"\xf0\x9f\x98!", "\ufffd!"},
        {"\xc0\x80", "\ufffd\ufffd"},                      // overlong: no character starts with C0
        {"\xe0\x80\xaf", "\ufffd\ufffd\ufffd"},            // overlong: E0 needs A0 to BF next
        {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},            // surrogate: ED needs 80 to 9F next
        {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
        {"\x80\x80", "\ufffd\ufffd"},
        {"\xe2\x82\xe2\x82\xac", "\ufffd\u20ac"},  // a cut character before a whole one
        {"\xf0\x9f\x98\xf0\x9f\x98\x80", "\ufffd\U0001F600"},
        {"\xe2\xe2\x82", "\ufffd\ufffd"},
        {"\xff\xfe\xf8\x88\x80\x80\x80", "\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd"},
        {"a\xc3\xa9\xc3"
         "b\xe2\x82\xac"
         "c\xf4\x8f\xbf\xbf\xf4\x8f\xbf",
         "a\u00e9\ufffdb\u20acc\U0010FFFF\ufffd"},
        {"\xc0\xaf\xed\xa0\x80", "\ufffd\ufffd\ufffd\ufffd\ufffd"},
        {std::string("\xe9\r\n\0", 4),
         std::string("\ufffd\r\n\0", 6)},  // the frame bytes stay where they are
        {cut_line, ":bob!u@h PRIVMSG #t :" + std::string(486, 'x') + "\ufffd\r\n"},
        {"ok \u00e9\u20ac\U0001F600 \xef\xbf\xbd", "ok \u00e9\u20ac\U0001F600 \xef\xbf\xbd"},
        {"", ""},
    };
    ASSERT_EQ(cut_line.size(), 512u);
    for (const auto& [text, replaced] : cases) {
        EXPECT_EQ(replace_invalid_utf8(text), replaced) << text;
        EXPECT_TRUE(valid_utf8(replace_invalid_utf8(text))) << text;
    }
}

TEST(Text, CountsAndCutsByCharacters) {
    std::string stars;
    for (int i = 0; i < 100; ++i) {
        stars += "\u2605";
    }
    EXPECT_EQ(char_count(stars), 100u);
    EXPECT_EQ(first_chars(stars, 100), stars);
    EXPECT_EQ(first_chars(stars, 99).size(), 297u);
    EXPECT_EQ(first_chars("a\u00e9b", 2), "a\u00e9");
    EXPECT_EQ(first_chars("ab", 5), "ab");
    // Invalid bytes count one each, and the cut never ends inside a character.
    EXPECT_EQ(char_count("\xff\xc3"), 2u);
    EXPECT_EQ(first_chars("\xe2\x82\xac\xe2\x82", 1), "\xe2\x82\xac");
    EXPECT_EQ(first_chars("\xe2\x82\xac\xe2\x82", 2), "\xe2\x82\xac\xe2");
}

TEST(Text, ClassifiesControlAndWhiteSpace) {
    for (char32_t c : {0x00, 0x1F, 0x7F, 0x85, 0x9F}) {
        EXPECT_TRUE(is_control_char(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {0x20, 0x7E, 0xA0, 0xFFFD}) {
        EXPECT_FALSE(is_control_char(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                       0x205F, 0x3000}) {
        EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {0x08, 0x200B, 0xFEFF, 0x61}) {
        EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
    }
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\u3000"));
    EXPECT_FALSE(is_blank(" a "));
}

}  // namespace
}  // namespace quorvel::protocol
