/*
 * Parses the call text once and records three things for later lookups: a failure that spoils
 * every key, messages for top-level keys that held duplicates, and the object itself. Each
 * accessor goes through value, which checks these in that order. A lookup therefore reports the
 * whole-text failure first, then the key's duplicate, then its absence.
 */
#include "shell/arguments.hpp"

#include "shell/json_reader.hpp"

namespace quorvel::shell {

Arguments Arguments::parse(std::string command, std::string_view text) {
    Arguments arguments;
    arguments.command_ = std::move(command);
    auto document = parse_json(text);
    if (!document) {
        arguments.failure_ = document.error();
        return arguments;
    }
    // A repeated key is charged to the top-level key it sits under, so only
    // the commands that read that key refuse it.
    for (const auto& duplicate : document->duplicates) {
        // try_emplace keeps the first message when several duplicates sit under one top-level key.
        arguments.bad_.try_emplace(duplicate.top_key, "duplicate field `" + duplicate.key + "`");
    }
    arguments.object_ = std::move(document->value);
    // A non-object value is still stored, but the failure makes every lookup refuse before the
    // object is searched.
    if (!arguments.object_.is_object()) {
        arguments.failure_ = "expected the arguments as one JSON object";
    }
    return arguments;
}

std::string Arguments::refusal(std::string_view key, std::string_view message) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ +
           "`: " + std::string(message);
}

std::expected<const nlohmann::json*, std::string> Arguments::value(std::string_view key) const {
    if (!failure_.empty()) {
        return std::unexpected(refusal(key, failure_));
    }
    if (const auto found = bad_.find(key); found != bad_.end()) {
        return std::unexpected(refusal(key, found->second));
    }
    const auto found = object_.find(key);
    if (found == object_.end()) {
        return std::unexpected(refusal(key, "missing required key `" + std::string(key) + "`"));
    }
    return &*found;
}

std::expected<std::string, std::string> Arguments::string(std::string_view key) const {
    auto found = value(key);
    if (!found) {
        return std::unexpected(found.error());
    }
    if (!(*found)->is_string()) {
        return std::unexpected(refusal(
            key, "invalid type: " + std::string((*found)->type_name()) + ", expected a string"));
    }
    return (*found)->get<std::string>();
}

std::expected<std::uint64_t, std::string> Arguments::u64(std::string_view key) const {
    auto found = value(key);
    if (!found) {
        return std::unexpected(found.error());
    }
    // is_number_unsigned holds only for non-negative integers, so -1 or 1.5 is refused with its
    // dump, for example "invalid value: -1, expected an integer from 0 to ...".
    if (!(*found)->is_number_unsigned()) {
        return std::unexpected(refusal(key, "invalid value: " + (*found)->dump() +
                                                ", expected an integer from 0 to "
                                                "18446744073709551615"));
    }
    return (*found)->get<std::uint64_t>();
}

}  // namespace quorvel::shell
