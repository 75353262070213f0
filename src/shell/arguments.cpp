#include "shell/arguments.hpp"

#include <set>
#include <vector>

namespace quorvel::shell {

Arguments Arguments::parse(std::string command, std::string_view text) {
    Arguments arguments;
    arguments.command_ = std::move(command);
    // Duplicate keys are found while parsing (the reader itself keeps the last
    // one) and charged to the top-level key they sit under.
    std::vector<std::set<std::string>> keys;
    std::string top_key;
    auto& bad = arguments.bad_;
    const auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            keys.emplace_back();
        } else if (event == Event::object_end) {
            keys.pop_back();
        } else if (event == Event::key && !keys.empty()) {
            const std::string key = parsed.get<std::string>();
            if (keys.size() == 1) {
                top_key = key;
            }
            if (!keys.back().insert(key).second) {
                bad.try_emplace(top_key, "duplicate field `" + key + "`");
            }
        }
        return true;
    };
    try {
        arguments.object_ = nlohmann::json::parse(text, watch);
    } catch (const nlohmann::json::exception& error) {
        arguments.failure_ = error.what();
        return arguments;
    }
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
    if (!(*found)->is_number_unsigned()) {
        return std::unexpected(refusal(key, "invalid value: " + (*found)->dump() +
                                                ", expected an integer from 0 to "
                                                "18446744073709551615"));
    }
    return (*found)->get<std::uint64_t>();
}

}  // namespace quorvel::shell
