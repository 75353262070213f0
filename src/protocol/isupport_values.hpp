#pragma once

// ISUPPORT values that later lines are read against, held with their look-ups:
// the prefix mode letters and the channel mode groups. A server may announce
// them as long as a line; the look-ups are made once per announcement, so that
// a MODE line costs what its own letters cost.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel::protocol {

// A text as a sequence of characters (an invalid byte is one U+FFFD), with the
// position of each character found at once. Read it as the text; assign a text
// to change it.
class CharIndex {
  public:
    // Not explicit: wherever such a text is wanted, the text will do.
    CharIndex(std::string_view text);
    CharIndex& operator=(std::string_view text);

    const std::string& text() const { return text_; }
    operator std::string_view() const { return text_; }
    friend bool operator==(const CharIndex& a, std::string_view b) { return a.text_ == b; }

    // The position of the first `c`, counted in characters.
    std::optional<std::size_t> position(char32_t c) const;
    bool contains(char32_t c) const { return position(c).has_value(); }

  private:
    std::string text_;
    std::unordered_map<char32_t, std::size_t> positions_;  // first position of each
};

// The channel mode groups of ISUPPORT CHANMODES, A to D, in the server's order.
class ChannelModes {
  public:
    ChannelModes(std::vector<std::string> groups);
    ChannelModes& operator=(std::vector<std::string> groups);

    const std::vector<std::string>& groups() const { return groups_; }
    friend bool operator==(const ChannelModes& a, const std::vector<std::string>& b) {
        return a.groups_ == b;
    }

    // Whether a mode letter outside the prefix modes takes a parameter: a list
    // mode (group A) always, a mode of group B always, one of group C only when
    // set; any other letter never.
    bool takes_parameter(char32_t mode, bool adding) const;

  private:
    void index();

    std::vector<std::string> groups_;
    std::vector<CharIndex> indexed_;  // the first three groups
};

}  // namespace quorvel::protocol
