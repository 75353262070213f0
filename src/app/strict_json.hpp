#pragma once

// Strict decoding of the records that come in as JSON (from the preferences
// file and from the page's command arguments), over a value that the shell's
// strict reader has parsed: no unknown keys, exact JSON types and integers that
// fit their field. Error texts name the offending key or record.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/json_reader.hpp"

namespace quorvel::app {

// The value must come from the shell's reader, which refuses a key that occurs
// twice: the parsed value could no longer show the repetition.
using shell::Json;

// Field values. An unsigned field takes only a JSON integer without a sign
// ("-0" is not one). `name` is the key (or record) that the error text names.
std::expected<std::uint32_t, std::string> decode_u32(const Json& value, std::string_view name);
std::expected<std::int32_t, std::string> decode_i32(const Json& value, std::string_view name);
std::expected<bool, std::string> decode_bool(const Json& value, std::string_view name);
std::expected<std::string, std::string> decode_string(const Json& value, std::string_view name);
// A string or null.
std::expected<std::optional<std::string>, std::string> decode_optional_string(
    const Json& value, std::string_view name);

// The fields of one record, given either as an object of its keys or as an
// array of all its values in declaration order.
class RecordFields {
  public:
    // Refuses an unknown key, an array of another length than `keys`, and any
    // other JSON type. `keys` must outlive the result.
    static std::expected<RecordFields, std::string> open(const Json& value, std::string_view record,
                                                         std::span<const std::string_view> keys);

    // The value of `keys[index]`, or nullptr when the object lacks the key.
    const Json* find(std::size_t index) const;

    // As find, with a missing key an error.
    std::expected<std::reference_wrapper<const Json>, std::string> require(std::size_t index) const;

  private:
    RecordFields(const Json& value, std::span<const std::string_view> keys)
        : value_(&value), keys_(keys) {}

    const Json* value_;
    std::span<const std::string_view> keys_;
};

}  // namespace quorvel::app
