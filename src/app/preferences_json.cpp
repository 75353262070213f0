#include "app/preferences_json.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "protocol/text.hpp"

namespace quorvel::app {
namespace {

constexpr std::array<std::string_view, 12> preferences_keys{
    "version",         "last_nickname", "theme",        "font_size",
    "timestamps",      "colored_nicks", "member_width", "navigator_open",
    "navigator_width", "show_members",  "arrangement",  "layouts",
};
constexpr std::array<std::string_view, 6> layout_keys{"key", "x", "y", "width", "height", "mode"};

// Reads field after field, stopping at the first error.
class FieldReader {
  public:
    FieldReader(const RecordFields& fields, std::span<const std::string_view> keys)
        : fields_(fields), keys_(keys) {}

    template <typename T, typename Decode>
    void read(std::size_t index, T& out, Decode decode) {
        if (error_) {
            return;
        }
        const auto value = fields_.require(index);
        if (!value) {
            error_ = value.error();
            return;
        }
        assign(decode(value->get(), keys_[index]), out);
    }

    // As read, leaving `out` as it is when the key is absent.
    template <typename T, typename Decode>
    void read_optional(std::size_t index, T& out, Decode decode) {
        if (error_) {
            return;
        }
        if (const Json* value = fields_.find(index)) {
            assign(decode(*value, keys_[index]), out);
        }
    }

    const std::optional<std::string>& error() const { return error_; }

  private:
    template <typename T, typename U>
    void assign(std::expected<U, std::string> decoded, T& out) {
        if (decoded) {
            out = std::move(*decoded);
        } else {
            error_ = std::move(decoded.error());
        }
    }

    const RecordFields& fields_;
    std::span<const std::string_view> keys_;
    std::optional<std::string> error_;
};

// Opens `value` as the record called `record` with these keys and fills a Record with
// `read_fields`; the first error of either is the answer.
template <typename Record, typename ReadFields>
std::expected<Record, std::string> decode_record(const Json& value, std::string_view record,
                                                 std::span<const std::string_view> keys,
                                                 ReadFields read_fields) {
    const auto fields = RecordFields::open(value, record, keys);
    if (!fields) {
        return std::unexpected(fields.error());
    }
    Record decoded;
    FieldReader r(*fields, keys);
    read_fields(r, decoded);
    if (r.error()) {
        return std::unexpected(*r.error());
    }
    return decoded;
}

std::expected<Layout, std::string> decode_layout(const Json& value, std::string_view) {
    return decode_record<Layout>(value, "struct Layout", layout_keys,
                                 [](FieldReader& r, Layout& layout) {
                                     r.read(0, layout.key, decode_string);
                                     r.read(1, layout.x, decode_i32);
                                     r.read(2, layout.y, decode_i32);
                                     r.read(3, layout.width, decode_u32);
                                     r.read(4, layout.height, decode_u32);
                                     r.read(5, layout.mode, decode_string);
                                 });
}

std::expected<std::vector<Layout>, std::string> decode_layouts(const Json& value,
                                                               std::string_view name) {
    if (!value.is_array()) {
        return std::unexpected("invalid type: " + std::string(value.type_name()) +
                               ", expected a sequence for `" + std::string(name) + "`");
    }
    std::vector<Layout> layouts;
    layouts.reserve(value.size());
    for (const Json& entry : value) {
        auto layout = decode_layout(entry, name);
        if (!layout) {
            return std::unexpected(layout.error());
        }
        layouts.push_back(std::move(*layout));
    }
    return layouts;
}

// Writes JSON tokens into one text; strings must be valid UTF-8.
class Writer {
  public:
    void raw(std::string_view text) { out_ += text; }

    void string(std::string_view text) {
        out_ += '"';
        for (std::size_t pos = 0; pos < text.size();) {
            const protocol::DecodedChar c = protocol::decode_utf8(text, pos);
            if (c.value == protocol::replacement_character && c.length == 1) {
                valid_ = false;
            }
            escape(c.value, text.substr(pos, c.length));
            pos += c.length;
        }
        out_ += '"';
    }

    template <typename T>
    void integer(T value) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        out_.append(digits.data(), end);
    }

    void boolean(bool value) { raw(value ? "true" : "false"); }

    std::expected<std::string, std::string> finish() {
        if (!valid_) {
            return std::unexpected("text is not valid UTF-8");
        }
        return std::move(out_);
    }

  private:
    void escape(char32_t c, std::string_view bytes) {
        switch (c) {
            case '"':
                raw("\\\"");
                return;
            case '\\':
                raw("\\\\");
                return;
            case '\b':
                raw("\\b");
                return;
            case '\t':
                raw("\\t");
                return;
            case '\n':
                raw("\\n");
                return;
            case '\f':
                raw("\\f");
                return;
            case '\r':
                raw("\\r");
                return;
            default:
                break;
        }
        if (c < 0x20) {
            constexpr std::string_view hex = "0123456789abcdef";
            out_ += "\\u00";
            out_ += hex[c >> 4];
            out_ += hex[c & 0xF];
            return;
        }
        out_ += bytes;
    }

    std::string out_;
    bool valid_ = true;
};

// The separators that tell the compact form from the indented one.
struct Spacing {
    std::string_view colon;
    std::string_view outer_open;   // after the top-level '{'
    std::string_view outer_next;   // between top-level entries
    std::string_view outer_close;  // before the top-level '}'
    std::string_view list_open;    // after the '[' of a non-empty list
    std::string_view list_next;    // between layouts
    std::string_view list_close;   // before the ']' of a non-empty list
    std::string_view inner_open;   // after a layout's '{'
    std::string_view inner_next;   // between a layout's entries
    std::string_view inner_close;  // before a layout's '}'
};

constexpr Spacing compact{":", "", ",", "", "", ",", "", "", ",", ""};
constexpr Spacing indented{
    ": ", "\n  ", ",\n  ", "\n", "\n    ", ",\n    ", "\n  ", "\n      ", ",\n      ", "\n    ",
};

std::expected<std::string, std::string> serialize(const Preferences& p, const Spacing& s) {
    Writer w;
    const auto entry = [&](std::string_view name, bool first, std::string_view open,
                           std::string_view next) {
        w.raw(first ? open : next);
        w.string(name);
        w.raw(s.colon);
    };
    const auto outer = [&](std::size_t index) {
        entry(preferences_keys[index], index == 0, s.outer_open, s.outer_next);
    };

    w.raw("{");
    outer(0);
    w.integer(p.version);
    outer(1);
    if (p.last_nickname) {
        w.string(*p.last_nickname);
    } else {
        w.raw("null");
    }
    outer(2);
    w.string(p.theme);
    outer(3);
    w.integer(p.font_size);
    outer(4);
    w.boolean(p.timestamps);
    outer(5);
    w.boolean(p.colored_nicks);
    outer(6);
    w.integer(p.member_width);
    outer(7);
    w.boolean(p.navigator_open);
    outer(8);
    w.integer(p.navigator_width);
    outer(9);
    w.boolean(p.show_members);
    outer(10);
    w.string(p.arrangement);
    outer(11);
    w.raw("[");
    for (std::size_t i = 0; i < p.layouts.size(); ++i) {
        const Layout& layout = p.layouts[i];
        w.raw(i == 0 ? s.list_open : s.list_next);
        w.raw("{");
        const auto inner = [&](std::size_t index) {
            entry(layout_keys[index], index == 0, s.inner_open, s.inner_next);
        };
        inner(0);
        w.string(layout.key);
        inner(1);
        w.integer(layout.x);
        inner(2);
        w.integer(layout.y);
        inner(3);
        w.integer(layout.width);
        inner(4);
        w.integer(layout.height);
        inner(5);
        w.string(layout.mode);
        w.raw(s.inner_close);
        w.raw("}");
    }
    if (!p.layouts.empty()) {
        w.raw(s.list_close);
    }
    w.raw("]");
    w.raw(s.outer_close);
    w.raw("}");
    return w.finish();
}

}  // namespace

std::expected<Preferences, std::string> preferences_argument(const Json& value) {
    return decode_record<Preferences>(
        value, "struct Preferences", preferences_keys, [](FieldReader& r, Preferences& p) {
            r.read(0, p.version, decode_u32);
            r.read_optional(1, p.last_nickname, decode_optional_string);
            r.read(2, p.theme, decode_string);
            r.read(3, p.font_size, decode_u32);
            r.read(4, p.timestamps, decode_bool);
            r.read(5, p.colored_nicks, decode_bool);
            r.read(6, p.member_width, decode_u32);
            r.read_optional(7, p.navigator_open, decode_bool);
            r.read_optional(8, p.navigator_width, decode_u32);
            r.read(9, p.show_members, decode_bool);
            r.read(10, p.arrangement, decode_string);
            r.read(11, p.layouts, decode_layouts);
        });
}

std::expected<Preferences, std::string> read_preferences_json(std::string_view bytes) {
    const auto value = shell::parse_strict_json(bytes);
    if (!value) {
        return std::unexpected(value.error());
    }
    return preferences_argument(*value);
}

std::expected<std::string, std::string> serialize_preferences(const Preferences& preferences) {
    return serialize(preferences, compact);
}

std::expected<std::string, std::string> serialize_preferences_file(const Preferences& preferences) {
    return serialize(preferences, indented);
}

}  // namespace quorvel::app
