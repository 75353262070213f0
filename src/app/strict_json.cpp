#include "app/strict_json.hpp"

#include <limits>
#include <set>
#include <type_traits>
#include <vector>

namespace quorvel::app {
namespace {

struct DuplicateKey {
    std::string key;
};

std::string backticked(std::string_view name) {
    return "`" + std::string(name) + "`";
}

std::unexpected<std::string> wrong_type(const Json& value, std::string_view expected,
                                        std::string_view name) {
    return std::unexpected("invalid type: " + std::string(value.type_name()) + ", expected " +
                           std::string(expected) + " for " + backticked(name));
}

// The integer value of a JSON integer (never of a number with a fraction or an
// exponent) when it lies within [low, high].
template <typename T>
std::expected<T, std::string> decode_integer(const Json& value, std::string_view expected,
                                             std::string_view name) {
    constexpr auto low = std::numeric_limits<T>::min();
    constexpr auto high = std::numeric_limits<T>::max();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(high)) {
            return static_cast<T>(n);
        }
        return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " +
                               std::string(expected) + " for " + backticked(name));
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        const bool fits = n < 0 ? std::is_signed_v<T> && n >= static_cast<std::int64_t>(low)
                                : static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(high);
        if (fits) {
            return static_cast<T>(n);
        }
        return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " +
                               std::string(expected) + " for " + backticked(name));
    }
    return wrong_type(value, expected, name);
}

}  // namespace

std::expected<Json, std::string> parse_strict_json(std::string_view text) {
    // The keys seen so far in each object that is open, innermost last.
    std::vector<std::set<std::string, std::less<>>> open_objects;
    const Json::parser_callback_t check_keys = [&open_objects](int, Json::parse_event_t event,
                                                               Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.back().insert(parsed.get<std::string>()).second) {
                    throw DuplicateKey{parsed.get<std::string>()};
                }
                break;
            default:
                break;
        }
        return true;
    };
    try {
        return Json::parse(text, check_keys);
    } catch (const DuplicateKey& duplicate) {
        return std::unexpected("duplicate field " + backticked(duplicate.key));
    } catch (const Json::exception& error) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string_view message = error.what();
        if (const auto end_of_tag = message.find("] "); end_of_tag != std::string_view::npos) {
            message.remove_prefix(end_of_tag + 2);
        }
        return std::unexpected(std::string(message));
    }
}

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
    if (value.is_array()) {
        if (value.size() != keys.size()) {
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected " + std::string(record) + " with " +
                                   std::to_string(keys.size()) + " elements");
        }
        return RecordFields(value, keys);
    }
    if (!value.is_object()) {
        return wrong_type(value, record, record);
    }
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
        return &(*value_)[index];
    }
    const auto found = value_->find(keys_[index]);
    return found == value_->end() ? nullptr : &*found;
}

std::expected<std::reference_wrapper<const Json>, std::string> RecordFields::require(
    std::size_t index) const {
    if (const Json* value = find(index)) {
        return std::cref(*value);
    }
    return std::unexpected("missing field " + backticked(keys_[index]));
}

}  // namespace quorvel::app
