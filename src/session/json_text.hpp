#pragma once

// A small exact writer of compact JSON for the texts that the page reads: the
// caller writes the structure token by token; strings are escaped as the
// snapshot form requires (quotation mark and reverse solidus with a backslash,
// U+0000 to U+001F as \b \t \n \f \r or \u00xx, everything else as its UTF-8
// bytes) and must be valid UTF-8, else the whole text fails.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::session {

class JsonText {
  public:
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    // Structure or an already written JSON fragment, copied as it is.
    void raw(std::string_view text) { out_.append(text); }
    void raw(char c) { out_.push_back(c); }

    void string(std::string_view text);
    void optional_string(const std::optional<std::string>& text);
    void u64(std::uint64_t value);
    void i64(std::int64_t value);
    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
    void null() { raw("null"); }

    std::size_t size() const { return out_.size(); }
    std::string_view written_since(std::size_t start) const {
        return std::string_view(out_).substr(start);
    }
    bool valid() const { return valid_; }

    // The text, or the error when a string was not valid UTF-8.
    std::expected<std::string, std::string> take();

  private:
    std::string out_;
    bool valid_ = true;
};

}  // namespace quorvel::session
