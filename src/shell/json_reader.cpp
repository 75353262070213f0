/*
 * Reads JSON text through the library's event parser into a JsonDocument, building the value by
 * hand so that repeated keys are recorded and failures come back as strings. DocumentBuilder keeps
 * a stack of open containers and, alongside it, the keys already seen in each. Every scalar and
 * every new container goes through put, which places it at the root, at the end of the innermost
 * array, or into the slot the last key opened. parse_json refuses a leading byte-order mark before
 * parsing, and parse_strict_json turns the first recorded duplicate into an error.
 */
#include "shell/json_reader.hpp"

#include <cstdint>
#include <set>
#include <string>

namespace quorvel::shell {

namespace {

// Builds the value through the parser's event interface, so that a repeated
// key is noted where it occurs and a syntax error comes back as a value.
class DocumentBuilder {
  public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const string_t&) { return put(Json(value)); }
    bool string(string_t& value) { return put(Json(std::move(value))); }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        if (too_deep()) {
            return false;
        }
        // The container is pushed as the pointer put_container returns, that is, where it now sits
        // in its parent. A pointer into an array stays valid only while that array is innermost,
        // because nothing is pushed into it until its open child is closed.
        open_.push_back(put_container(Json::object()));
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& key) {
        // A size of 1 means the key belongs to the outermost object. For {"a":{"b":1,"b":2}}, the
        // second "b" is recorded with top_key "a" and key "b".
        if (keys_.size() == 1) {
            top_key_ = key;
        }
        if (!keys_.back().insert(key).second) {
            document_.duplicates.push_back({top_key_, key});
        }
        // On a repeated key, operator[] returns the existing member, so the later value overwrites
        // it and only the duplicates list keeps the repetition.
        slot_ = &(*open_.back())[key];
        return true;
    }
    bool end_object() {
        open_.pop_back();
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (too_deep()) {
            return false;
        }
        open_.push_back(put_container(Json::array()));
        keys_.emplace_back();
        return true;
    }
    bool end_array() {
        open_.pop_back();
        keys_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
        // Without the library's "[json.exception.parse_error.101] " tag.
        std::string_view message = error.what();
        // A message without "] " is kept whole.
        if (const auto end_of_tag = message.find("] "); end_of_tag != std::string_view::npos) {
            message.remove_prefix(end_of_tag + 2);
        }
        error_ = std::string(message);
        return false;
    }

    std::expected<JsonDocument, std::string> take(bool parsed) {
        if (!parsed) {
            // The fallback applies when parsing fails without this builder having set a message.
            return std::unexpected(error_.empty() ? "invalid JSON" : error_);
        }
        return std::move(document_);
    }

  private:
    bool too_deep() {
        // Refusal happens when max_json_depth containers are already open. With 64, the 64th
        // nested container opens and the 65th makes the parse stop.
        if (open_.size() < max_json_depth) {
            return false;
        }
        error_ = "nested deeper than " + std::to_string(max_json_depth) + " levels";
        return true;
    }

    Json* put_container(Json value) {
        put(std::move(value));
        return last_;
    }

    bool put(Json value) {
        if (open_.empty()) {
            document_.value = std::move(value);
            last_ = &document_.value;
        } else if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(value));
            last_ = &open_.back()->back();
        } else {
            *slot_ = std::move(value);
            last_ = slot_;
        }
        return true;
    }

    JsonDocument document_;
    std::vector<Json*> open_;  // the containers being filled, innermost last
    // The keys seen in each open container (none for arrays).
    std::vector<std::set<std::string, std::less<>>> keys_;
    std::string top_key_;
    Json* slot_ = nullptr;  // where the value after the last key goes
    Json* last_ = nullptr;
    std::string error_;
};

}  // namespace

std::expected<JsonDocument, std::string> parse_json(std::string_view text) {
    // The library would skip a byte-order mark; a JSON text holds none.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("a byte-order mark before the JSON value");
    }
    DocumentBuilder builder;
    // The last argument makes the parse strict, so any non-whitespace text after the value is an
    // error.
    const bool parsed = Json::sax_parse(text, &builder, Json::input_format_t::json, true);
    return builder.take(parsed);
}

std::expected<Json, std::string> parse_strict_json(std::string_view text) {
    auto document = parse_json(text);
    if (!document) {
        return std::unexpected(document.error());
    }
    if (!document->duplicates.empty()) {
        return std::unexpected("duplicate field `" + document->duplicates.front().key + "`");
    }
    return std::move(document->value);
}

}  // namespace quorvel::shell
