#include "protocol/local_commands.hpp"

#include <algorithm>
#include <quorvel/contract.hpp>

#include "protocol/case_folding.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::protocol {

namespace words = contract::input::words;

std::expected<void, std::string> execute_local_command(ProtocolState& state, std::string_view input,
                                                       std::uint64_t received_at) {
    const std::string_view command = input.starts_with('/') ? input.substr(1) : std::string_view{};
    const std::size_t space = command.find(' ');
    const std::string word = ascii_lower(command.substr(0, space));
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view{} : command.substr(space + 1);

    if (word == words::help) {
        append_line(state, "Status", ViewKind::status, "Local", contract::input::help_text,
                    "system", received_at);
        return {};
    }
    if (word == words::query) {
        if (auto valid = validate_nickname(argument); !valid) {
            return valid;
        }
        if (auto view = open_view(state, argument, ViewKind::query); !view) {
            return std::unexpected(view.error());
        }
        return {};
    }
    if (word == words::ignore || word == words::unignore) {
        return set_ignored(state, argument, word == words::ignore);
    }
    return std::unexpected("Connect before sending a message or command");
}

std::expected<void, std::string> set_ignored(ProtocolState& state, std::string_view nickname,
                                             bool ignore) {
    if (auto valid = validate_nickname(nickname); !valid) {
        return valid;
    }
    const std::string target = casefold_string(nickname, state.case_mapping);
    if (!ignore) {
        drop_folded_matches(state.snapshot().ignored, state.case_mapping, target);
        return {};
    }
    if (casefold_string(state.snapshot().nickname, state.case_mapping) == target) {
        return std::unexpected("You cannot ignore yourself");
    }
    const bool listed = std::any_of(
        state.snapshot().ignored.begin(), state.snapshot().ignored.end(),
        [&](const auto& e) { return casefold_string(e, state.case_mapping) == target; });
    if (listed) {
        return {};
    }
    if (state.snapshot().ignored.size() >= max_ignored) {
        return std::unexpected("Ignore list is full (100 nicknames)");
    }
    state.snapshot().ignored.emplace_back(nickname);
    return {};
}

void drop_folded_matches(std::vector<std::string>& names, std::string_view case_mapping,
                         std::string_view folded) {
    std::erase_if(names, [&](const std::string& name) {
        return casefold_string(name, case_mapping) == folded;
    });
}

}  // namespace quorvel::protocol
