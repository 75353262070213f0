/*
 * Decodes and encodes Preferences by walking visit_fields, which supplies each field together with
 * its rule. Decoding fills a default-built record field by field from the opened JSON object and
 * stops at the first error. Encoding writes each field's key and value using the separators of a
 * Spacing. The compact Spacing serves the page and the indented one serves the file; both emit
 * fields in visit_fields order.
 */
#include "app/preferences_json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "session/json_text.hpp"

namespace quorvel::app {
namespace {

// Declared only; each field type is served by one of the specializations below.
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
        // at is the field's position in visit order, and it is the index that find and require
        // look up among the record's keys.
        const std::size_t at = index++;
        // The index still advances for skipped fields, so later fields keep their positions.
        if (error || (rule.may_be_absent && fields->find(at) == nullptr)) {
            return;
        }
        const auto found = fields->require(at);
        if (!found) {
            error = found.error();
            return;
        }
        // The field's own type chooses the decode_field specialization, and rule.key names the
        // field in error texts.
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
            // One bad layout rejects the whole list; no partial list is returned.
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

// Compact output has no white space at all, for example {"a":1,"b":[]}.
constexpr Spacing compact{":", {"", ",", ""}, {"", ",", ""}, {"", ",", ""}};
// Each level indents two spaces deeper: the record's fields at 2, the layouts at 4, and a layout's
// fields at 6. A closing separator puts the bracket at its parent's indentation.
constexpr Spacing indented{
    ": ",
    {"\n  ", ",\n  ", "\n"},
    {"\n    ", ",\n    ", "\n  "},
    {"\n      ", ",\n      ", "\n    "},
};

void write_value(session::JsonText& w, const Spacing&, std::uint32_t value) {
    // Both integer widths are written through the 64-bit writers, which hold every value of their
    // range.
    w.u64(value);
}

void write_value(session::JsonText& w, const Spacing&, std::int32_t value) {
    w.i64(value);
}

void write_value(session::JsonText& w, const Spacing&, bool value) {
    w.boolean(value);
}

void write_value(session::JsonText& w, const Spacing&, const std::string& value) {
    w.string(value);
}

void write_value(session::JsonText& w, const Spacing&, const std::optional<std::string>& value) {
    if (value) {
        w.string(*value);
    } else {
        w.raw("null");
    }
}

void write_value(session::JsonText& w, const Spacing& s, const std::vector<Layout>& layouts);

template <typename Record>
void write_record(session::JsonText& w, const Spacing& s, const Level& level,
                  const Record& record) {
    w.raw("{");
    bool first = true;
    visit_fields(record, [&](const FieldRule& rule, const auto& value) {
        // With the indented outer level, two fields become a brace, a newline and two spaces
        // before the first key, then a comma, newline and two spaces before the second key, and a
        // newline before the closing brace.
        w.raw(first ? level.open : level.next);
        first = false;
        w.string(rule.key);
        w.raw(s.colon);
        write_value(w, s, value);
    });
    w.raw(level.close);
    w.raw("}");
}

void write_value(session::JsonText& w, const Spacing& s, const std::vector<Layout>& layouts) {
    w.raw("[");
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        w.raw(i == 0 ? s.list.open : s.list.next);
        write_record(w, s, s.inner, layouts[i]);
    }
    // An empty list gets no closing separator, so it stays [] in both forms.
    if (!layouts.empty()) {
        w.raw(s.list.close);
    }
    w.raw("]");
}

std::expected<std::string, std::string> serialize(const Preferences& p, const Spacing& s) {
    session::JsonText w;
    write_record(w, s, s.outer, p);
    auto text = w.take();
    // An empty take means the written text was not valid UTF-8.
    if (!text) {
        return std::unexpected("text is not valid UTF-8");
    }
    return text;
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
