/*
 * Decodes single JSON values and whole records strictly. Each field decoder checks the exact JSON
 * type and, for integers, the range of the target type, and builds an error text that names the
 * key. RecordFields::open checks the record's shape once: an array's length, or that an object has
 * only known keys. find and require then fetch each field by its position in the same `keys` span,
 * so an array and an object give the same field for the same index.
 */
#include "app/strict_json.hpp"

#include <limits>
#include <type_traits>

namespace quorvel::app {
namespace {

std::string backticked(std::string_view name) {
    return "`" + std::string(name) + "`";
}

std::unexpected<std::string> wrong_type(const Json& value, std::string_view expected,
                                        std::string_view name) {
    return std::unexpected("invalid type: " + std::string(value.type_name()) + ", expected " +
                           std::string(expected) + " for " + backticked(name));
}

// The integer value of a JSON integer (never of a number with a fraction or an
// exponent) when it lies within [low, high]. A negative number, "-0" included,
// is no unsigned value.
template <typename T>
std::expected<T, std::string> decode_integer(const Json& value, std::string_view expected,
                                             std::string_view name) {
    constexpr auto low = std::numeric_limits<T>::min();
    constexpr auto high = std::numeric_limits<T>::max();
    // Non-negative integers arrive here. For u32, 4294967295 passes and 4294967296 fails; for i32,
    // anything above 2147483647 fails.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(high)) {
            return static_cast<T>(n);
        }
        return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " +
                               std::string(expected) + " for " + backticked(name));
    }
    if (value.is_number_integer()) {
        // The reader keeps only negative numbers and "-0" as signed ones.
        const auto n = value.get<std::int64_t>();
        // For an unsigned T the signed value must be above zero, so -0 (read as 0) and every
        // negative number fail. For i32, -2147483648 fits and -2147483649 does not.
        const bool fits = std::is_signed_v<T> ? n >= static_cast<std::int64_t>(low) &&
                                                    n <= static_cast<std::int64_t>(high)
                                              : n > 0 && static_cast<std::uint64_t>(n) <= high;
        if (fits) {
            return static_cast<T>(n);
        }
        // Here n is zero only for "-0", so the text shows the sign that std::to_string would drop.
        return std::unexpected("invalid value: integer `" + (n == 0 ? "-0" : std::to_string(n)) +
                               "`, expected " + std::string(expected) + " for " + backticked(name));
    }
    // Floats, strings and every other JSON type get the type error rather than a range error.
    return wrong_type(value, expected, name);
}

}  // namespace

std::expected<std::uint32_t, std::string> decode_u32(const Json& value, std::string_view name) {
    return decode_integer<std::uint32_t>(value, "u32", name);
}

std::expected<std::int32_t, std::string> decode_i32(const Json& value, std::string_view name) {
    return decode_integer<std::int32_t>(value, "i32", name);
}

std::expected<bool, std::string> decode_bool(const Json& value, std::string_view name) {
    if (!value.is_boolean()) {
        return wrong_type(value, "a boolean", name);
    }
    return value.get<bool>();
}

std::expected<std::string, std::string> decode_string(const Json& value, std::string_view name) {
    if (!value.is_string()) {
        return wrong_type(value, "a string", name);
    }
    return value.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> decode_optional_string(
    const Json& value, std::string_view name) {
    // Null is the empty optional, not an error; any other non-string is refused.
    if (value.is_null()) {
        return std::optional<std::string>();
    }
    if (!value.is_string()) {
        return wrong_type(value, "a string or null", name);
    }
    return std::optional<std::string>(value.get<std::string>());
}

std::expected<RecordFields, std::string> RecordFields::open(
    const Json& value, std::string_view record, std::span<const std::string_view> keys) {
    // In the array form only the length is checked here; each element's type is left to the field
    // decoders.
    if (value.is_array()) {
        if (value.size() != keys.size()) {
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected " + std::string(record) + " with " +
                                   std::to_string(keys.size()) + " elements");
        }
        return RecordFields(value, keys);
    }
    if (!value.is_object()) {
        // The record's name serves both as the expected type and as the name in the text.
        return wrong_type(value, record, record);
    }
    // Every key present must be one of `keys`. A key that is absent is not refused here, only
    // later by require.
    for (const auto& [key, _] : value.items()) {
        bool known = false;
        for (const std::string_view k : keys) {
            known = known || k == key;
        }
        if (!known) {
            return std::unexpected("unknown field " + backticked(key) + " in " +
                                   std::string(record));
        }
    }
    return RecordFields(value, keys);
}

const Json* RecordFields::find(std::size_t index) const {
    if (value_->is_array()) {
        // open admitted the array only with exactly keys.size() elements, so any index below that
        // is present; nothing here checks a larger index.
        return &(*value_)[index];
    }
    // Object lookup by key name; an absent key gives nullptr, which lets callers treat the field
    // as optional.
    const auto found = value_->find(keys_[index]);
    return found == value_->end() ? nullptr : &*found;
}

std::expected<std::reference_wrapper<const Json>, std::string> RecordFields::require(
    std::size_t index) const {
    if (const Json* value = find(index)) {
        return std::cref(*value);
    }
    // The text names the missing key but not the record.
    return std::unexpected("missing field " + backticked(keys_[index]));
}

}  // namespace quorvel::app
