#include "app/preferences_json.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "protocol/text.hpp"

namespace quorvel::app {
namespace {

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

template <typename T>
std::expected<T, std::string> decode_field(const Json& value, std::string_view name);

// Opens `value` as the record called `record` and fills a Record field after
// field; the first error is the answer. A field that its rule lets be absent
// keeps its default.
template <typename Record, std::size_t N>
std::expected<Record, std::string> decode_record(const Json& value, std::string_view record,
                                                 const std::array<std::string_view, N>& keys) {
    const auto fields = RecordFields::open(value, record, keys);
    if (!fields) {
        return std::unexpected(fields.error());
    }
    Record decoded;
    std::optional<std::string> error;
    std::size_t index = 0;
    visit_fields(decoded, [&](const FieldRule& rule, auto& out) {
        const std::size_t at = index++;
        if (error || (rule.may_be_absent && fields->find(at) == nullptr)) {
            return;
        }
        const auto found = fields->require(at);
        if (!found) {
            error = found.error();
            return;
        }
        auto field = decode_field<std::remove_cvref_t<decltype(out)>>(found->get(), rule.key);
        if (field) {
            out = std::move(*field);
        } else {
            error = std::move(field.error());
        }
    });
    if (error) {
        return std::unexpected(std::move(*error));
    }
    return decoded;
}

template <>
std::expected<std::uint32_t, std::string> decode_field(const Json& value, std::string_view name) {
    return decode_u32(value, name);
}

template <>
std::expected<std::int32_t, std::string> decode_field(const Json& value, std::string_view name) {
    return decode_i32(value, name);
}

template <>
std::expected<bool, std::string> decode_field(const Json& value, std::string_view name) {
    return decode_bool(value, name);
}

template <>
std::expected<std::string, std::string> decode_field(const Json& value, std::string_view name) {
    return decode_string(value, name);
}

template <>
std::expected<std::optional<std::string>, std::string> decode_field(const Json& value,
                                                                    std::string_view name) {
    return decode_optional_string(value, name);
}

template <>
std::expected<std::vector<Layout>, std::string> decode_field(const Json& value,
                                                             std::string_view name) {
    if (!value.is_array()) {
        return std::unexpected("invalid type: " + std::string(value.type_name()) +
                               ", expected a sequence for `" + std::string(name) + "`");
    }
    std::vector<Layout> layouts;
    layouts.reserve(value.size());
    for (const Json& entry : value) {
        auto layout = decode_record<Layout>(entry, "struct Layout", layout_keys);
        if (!layout) {
            return std::unexpected(layout.error());
        }
        layouts.push_back(std::move(*layout));
    }
    return layouts;
}

// The separators of one level: after its opening bracket, between its
// entries and before its closing bracket (of a non-empty list).
struct Level {
    std::string_view open;
    std::string_view next;
    std::string_view close;
};

// The separators that tell the compact form from the indented one.
struct Spacing {
    std::string_view colon;
    Level outer;  // the top-level record
    Level list;   // the layouts
    Level inner;  // a layout
};

constexpr Spacing compact{":", {"", ",", ""}, {"", ",", ""}, {"", ",", ""}};
constexpr Spacing indented{
    ": ",
    {"\n  ", ",\n  ", "\n"},
    {"\n    ", ",\n    ", "\n  "},
    {"\n      ", ",\n      ", "\n    "},
};

void write_value(Writer& w, const Spacing&, std::uint32_t value) {
    w.integer(value);
}

void write_value(Writer& w, const Spacing&, std::int32_t value) {
    w.integer(value);
}

void write_value(Writer& w, const Spacing&, bool value) {
    w.boolean(value);
}

void write_value(Writer& w, const Spacing&, const std::string& value) {
    w.string(value);
}

void write_value(Writer& w, const Spacing&, const std::optional<std::string>& value) {
    if (value) {
        w.string(*value);
    } else {
        w.raw("null");
    }
}

void write_value(Writer& w, const Spacing& s, const std::vector<Layout>& layouts);

template <typename Record>
void write_record(Writer& w, const Spacing& s, const Level& level, const Record& record) {
    w.raw("{");
    bool first = true;
    visit_fields(record, [&](const FieldRule& rule, const auto& value) {
        w.raw(first ? level.open : level.next);
        first = false;
        w.string(rule.key);
        w.raw(s.colon);
        write_value(w, s, value);
    });
    w.raw(level.close);
    w.raw("}");
}

void write_value(Writer& w, const Spacing& s, const std::vector<Layout>& layouts) {
    w.raw("[");
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        w.raw(i == 0 ? s.list.open : s.list.next);
        write_record(w, s, s.inner, layouts[i]);
    }
    if (!layouts.empty()) {
        w.raw(s.list.close);
    }
    w.raw("]");
}

std::expected<std::string, std::string> serialize(const Preferences& p, const Spacing& s) {
    Writer w;
    write_record(w, s, s.outer, p);
    return w.finish();
}

}  // namespace

std::expected<Preferences, std::string> preferences_argument(const Json& value) {
    return decode_record<Preferences>(value, "struct Preferences", preferences_keys);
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
