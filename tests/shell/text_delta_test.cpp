#include <gtest/gtest.h>

#include <glib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shell/text_delta.hpp"

namespace quorvel::shell {
namespace {

std::u16string utf16(const std::string& text) {
    glong length = 0;
    gunichar2* units =
        g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &length, nullptr);
    EXPECT_NE(units, nullptr) << "not UTF-8: " << text;
    std::u16string result(reinterpret_cast<const char16_t*>(units),
                          static_cast<std::size_t>(length));
    g_free(units);
    return result;
}

bool splits_pair(const std::u16string& text, std::uint64_t at) {
    return at > 0 && at < text.size() && text[at] >= 0xDC00 && text[at] <= 0xDFFF;
}

// The page's rebuild, in UTF-16 as the page's strings are; fails the test on a step that leaves
// either text or splits a surrogate pair.
std::u16string rebuild(const std::string& previous, const TextDelta& delta) {
    const std::u16string base = utf16(previous);
    const std::u16string literals = utf16(delta.literals);
    std::u16string rebuilt;
    std::uint64_t at = 0;
    for (const DeltaStep& step : delta.steps) {
        EXPECT_LE(step.start + step.length, base.size());
        EXPECT_LE(at + step.literal, literals.size());
        EXPECT_FALSE(splits_pair(base, step.start) || splits_pair(base, step.start + step.length));
        EXPECT_FALSE(splits_pair(literals, at) || splits_pair(literals, at + step.literal));
        rebuilt += base.substr(step.start, step.length);
        rebuilt += literals.substr(at, step.literal);
        at += step.literal;
    }
    EXPECT_EQ(at, literals.size());
    return rebuilt;
}

// Lines of chat in several scripts, each line its own, so that blocks of it occur once.
std::string chat(int from, int count, const std::string& mark = "") {
    std::string text;
    for (int i = from; i < from + count; ++i) {
        text += "line " + std::to_string(i) + mark +
                ": Caf\u00e9 na\u00efve \u6f22\u5b57\u30c6\u30b9\u30c8 \U0001F600\U0001F680 end\n";
    }
    return text;
}

// The shape of a snapshot: a large directory first, then the revision, then views whose
// transcripts keep their last lines.
std::string snapshot(int revision, int first_line) {
    std::string text = R"({"topic_limit":390,"directory":[)";
    for (int i = 0; i < 300; ++i) {
        text += (i ? "," : "") + std::string(R"({"name":"#chan)") + std::to_string(i) +
                R"(","members":)" + std::to_string(i * 7) + R"(,"topic":"the topic of )" +
                std::to_string(i) + "\"}";
    }
    text += R"(],"listing":false,"revision":)" + std::to_string(revision) +
            R"(,"epoch":1,"status":"ready","views":{"#crowd":{"id":"view-1","members":[)";
    for (int i = 0; i < 1500; ++i) {
        text += (i ? ",\"" : "\"") + std::string("member") + std::to_string(i) + "\"";
    }
    text += R"(],"lines":[)";
    for (int i = first_line; i < first_line + 200; ++i) {
        text += (i > first_line ? "," : "") + std::string(R"({"historical":false,"received_at":)") +
                std::to_string(1734567890123 + i * 50) + R"(,"id":)" + std::to_string(5000 + i) +
                R"(,"sender":"member)" + std::to_string(i % 1500) + R"(","text":"message )" +
                std::to_string(i) + " caf\u00e9 \u6f22\",\"kind\":\"message\"}";
    }
    text += R"(]},"status":{"id":"status","members":[],"lines":[]}}})";
    return text;
}

TEST(TextDelta, RebuildsTheNextTextExactly) {
    const std::string mixed = chat(0, 40);
    struct Case {
        const char* name;
        std::string previous;
        std::string next;
    };
    const std::vector<Case> cases{
        {"identical", mixed, mixed},
        {"appended", mixed, mixed + "one more \u00e9"},
        {"prepended", mixed, "\U0001F600 first " + mixed},
        {"middle change", chat(0, 20) + chat(20, 20), chat(0, 20) + "changed" + chat(21, 19)},
        {"snapshot", snapshot(41, 0), snapshot(42, 1)},
        {"both empty", "", ""},
        {"from empty", "", mixed},
        {"to empty", mixed, ""},
        {"wholly different", chat(0, 30, "a"), std::string(900, 'x')},
        // Characters that share their first bytes or their last ones with the character they
        // replace, at each end and among repeated text.
        {"shared lead bytes", "\u00e9" + mixed + "\U0001F600", "\u00e8" + mixed + "\U0001F601"},
        {"shared last bytes", "\u00e9x" + mixed + "\U0001F600" + mixed + "y\U0001F600",
         "\u00a9x" + mixed + "\U0001F640" + mixed + "z\U0001F640"},
        {"between repeats", "a\u00e9" + chat(0, 10) + "\u00e9" + chat(10, 10),
         "b\u00a9" + chat(0, 10) + "\u00e8" + chat(10, 10)},
        {"moved", chat(0, 10) + chat(10, 10), chat(10, 10) + chat(0, 10)},
        // U+FFFD, as the shell's repair writes bytes that start no character.
        {"repaired text", "{\"a\":\"\uFFFD\uFFFD\"}" + mixed, "{\"a\":\"b\uFFFD\"}" + mixed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rebuild(c.previous, text_delta(c.previous, c.next)), utf16(c.next)) << c.name;
    }
}

// Edits at random places of text in several scripts, each of them also landing inside characters
// of two, three and four bytes.
TEST(TextDelta, RebuildsAfterEditsAnywhere) {
    std::mt19937 random(7);
    const std::vector<std::string> pieces{"a", "\u00e9", "\u6f22", "\U0001F600", ",\"x\":", "\n"};
    std::string text = chat(0, 60);
    for (int round = 0; round < 200; ++round) {
        std::string next = text;
        for (int edit = 0; edit < 3; ++edit) {
            // Cut and insert at character starts, so the text stays UTF-8.
            std::size_t at = random() % (next.size() + 1);
            while (at < next.size() && (static_cast<unsigned char>(next[at]) & 0xC0) == 0x80) {
                ++at;
            }
            std::size_t cut = std::min<std::size_t>(random() % 40, next.size() - at);
            while (at + cut < next.size() &&
                   (static_cast<unsigned char>(next[at + cut]) & 0xC0) == 0x80) {
                ++cut;
            }
            next.replace(at, cut, pieces[random() % pieces.size()]);
        }
        ASSERT_EQ(rebuild(text, text_delta(text, next)), utf16(next)) << "round " << round;
        text = next;
    }
}

// A line leaves the start of a transcript, one joins its end and the revision moves on: the delta
// is the new line and a few numbers, whatever the size of the directory and the member list.
TEST(TextDelta, ASnapshotThatMovedOnByALineTravelsAsThatLine) {
    const std::string previous = snapshot(41, 0);
    const std::string next = snapshot(42, 1);
    const TextDelta delta = text_delta(previous, next);
    EXPECT_LE(delta.steps.size(), 5u);
    EXPECT_LT(delta.literals.size(), 200u) << delta.literals;
    EXPECT_GT(previous.size(), 40000u);
}

TEST(TextDelta, CountsUtf16Units) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("abc"), 3u);
    EXPECT_EQ(utf16_length("\u00e9\u6f22"), 2u);
    EXPECT_EQ(utf16_length("\U0001F600x"), 3u);
}

}  // namespace
}  // namespace quorvel::shell
