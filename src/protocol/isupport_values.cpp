/*
 * Builds the look-ups behind ISUPPORT values. CharIndex decodes its text once into a map from each
 * character to its first position. ChannelModes keeps the CHANMODES groups and rebuilds a
 * CharIndex for each of the first three on every construction or assignment, so takes_parameter
 * costs only map look-ups.
 */
#include "protocol/isupport_values.hpp"

#include <algorithm>
#include <utility>

#include "protocol/text.hpp"

namespace quorvel::protocol {

CharIndex::CharIndex(std::string_view text) {
    *this = text;
}

CharIndex& CharIndex::operator=(std::string_view text) {
    text_.assign(text);
    positions_.clear();
    std::size_t index = 0;
    for (std::size_t pos = 0; pos < text_.size(); ++index) {
        const DecodedChar d = decode_utf8(text_, pos);
        // try_emplace keeps the first position of a repeated character: "aba" gives a at 0 and b
        // at 1.
        positions_.try_emplace(d.value, index);
        pos += d.length;
    }
    return *this;
}

std::optional<std::size_t> CharIndex::position(char32_t c) const {
    const auto found = positions_.find(c);
    return found == positions_.end() ? std::nullopt : std::optional(found->second);
}

ChannelModes::ChannelModes(std::vector<std::string> groups) : groups_(std::move(groups)) {
    index();
}

ChannelModes& ChannelModes::operator=(std::vector<std::string> groups) {
    groups_ = std::move(groups);
    index();
    return *this;
}

void ChannelModes::index() {
    indexed_.clear();
    // Only groups A to C are indexed; letters found nowhere in them never take a parameter.
    for (std::size_t group = 0; group < std::min<std::size_t>(groups_.size(), 3); ++group) {
        indexed_.emplace_back(groups_[group]);
    }
}

bool ChannelModes::takes_parameter(char32_t mode, bool adding) const {
    if (indexed_.empty()) {
        return false;
    }
    if (indexed_[0].contains(mode)) {
        return true;  // list modes
    }
    if (indexed_.size() < 2) {
        return false;
    }
    if (indexed_[1].contains(mode)) {
        return true;  // always with a parameter
    }
    // A group C mode takes a parameter only when set: "+l 10" has one, "-l" has none.
    return indexed_.size() >= 3 && adding && indexed_[2].contains(mode);  // only when set
}

}  // namespace quorvel::protocol
