/*
 * Tests of the feedback mail link: byte-wise percent encoding, line-break normalisation of the
 * body, the full mailto link, and the category and message checks. A refused link always carries
 * the single text held in refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/feedback_mail.hpp"

namespace quorvel::app {
namespace {

const std::string refused =
    "Choose a feedback category and enter a message within 2,000 UTF-8 bytes.";

TEST(PercentEncode, UnreservedBytesPassEverythingElseIsUpperHex) {
    // Only unreserved characters pass through unchanged; every other byte, including UTF-8 bytes
    // and NUL, becomes % followed by two uppercase hex digits.
    EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encode(" &=?%+/#\r\n"), "%20%26%3D%3F%25%2B%2F%23%0D%0A");
    EXPECT_EQ(percent_encode("\xC3\xA9\xE2\x80\x93"), "%C3%A9%E2%80%93");
    EXPECT_EQ(percent_encode(std::string("\0", 1)), "%00");
}

TEST(MailBody, EveryLineBreakBecomesCrLf) {
    EXPECT_EQ(mail_body("a\nb"), "a\r\nb");
    EXPECT_EQ(mail_body("a\rb"), "a\r\nb");
    EXPECT_EQ(mail_body("a\r\nb"), "a\r\nb");
    // A lone CR, a lone LF and a CRLF each become one CRLF: "\r\r\n" is a lone CR followed by a
    // CRLF, so it yields two breaks.
    EXPECT_EQ(mail_body("a\r\r\nb"), "a\r\n\r\nb");
    EXPECT_EQ(mail_body("a\n\rb\n"), "a\r\n\r\nb\r\n");
    EXPECT_EQ(mail_body("  word  "), "  word  ");
}

TEST(FeedbackLink, SubjectAndBodyEncoded) {
    const auto link = feedback_link("feedback@quorvel.net", "Report a Bug", " a\nb ");
    ASSERT_TRUE(link);
    // The subject gains a "Quorvel – " prefix, with the en dash as %E2%80%93. The body keeps its
    // leading and trailing spaces.
    EXPECT_EQ(*link,
              "mailto:feedback@quorvel.net?subject=Quorvel%20%E2%80%93%20Report%20a%20Bug"
              "&body=%20a%0D%0Ab%20");
}

TEST(FeedbackLink, CategoryAndMessageChecks) {
    struct Case {
        std::string category;
        std::string message;
        bool accepted;
    };
    // The category must exactly match one of the four names. The message must be 1 to 2000 bytes
    // long, contain no NUL, and not consist only of whitespace, where whitespace includes U+00A0
    // and U+3000.
    const std::vector<Case> cases{
        {"Report a Bug", "x", true},
        {"Suggest a Game", "x", true},
        {"General Feedback", "x", true},
        {"Suggest a Feature", "x", true},
        {"report a bug", "x", false},
        {"Report a Bug ", "x", false},
        {"", "x", false},
        {"General Feedback", std::string(2000, 'x'), true},
        {"General Feedback", std::string(2001, 'x'), false},
        {"General Feedback", "", false},
        {"General Feedback", " \t\r\n\xC2\xA0\xE3\x80\x80", false},
        {"General Feedback", std::string("a\0b", 3), false},
        // A lead byte without its continuation bytes is no U+3000 ideographic space.
        {"General Feedback", "\xE3@@", true},
    };
    for (const Case& c : cases) {
        const auto link = feedback_link("f@q", c.category, c.message);
        EXPECT_EQ(link.has_value(), c.accepted) << "[" << c.category << "] " << c.message.size();
        if (!link) {
            EXPECT_EQ(link.error(), refused);
        }
    }
    // The byte limit counts UTF-8 bytes: 1000 two-byte characters fit, 1001 do not.
    std::string two_byte;
    for (int i = 0; i < 1000; ++i) {
        two_byte += "\xC3\xA9";
    }
    EXPECT_TRUE(feedback_link("f@q", "General Feedback", two_byte));
    EXPECT_FALSE(feedback_link("f@q", "General Feedback", two_byte + "\xC3\xA9"));
}

}  // namespace
}  // namespace quorvel::app
