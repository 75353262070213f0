/*
 * Runs the input commands that work without a connection and edits the ignore list. Text input is
 * parsed into a TypedCommand and dispatched on its vocabulary word. Ignore entries keep the
 * spelling the user typed, and every comparison folds both sides under the state's current case
 * mapping.
 */
#include "protocol/local_commands.hpp"

#include <algorithm>
#include <quorvel/contract.hpp>

#include "protocol/case_folding.hpp"
#include "protocol/name_checks.hpp"
#include "protocol/text.hpp"

namespace quorvel::protocol {

std::expected<void, std::string> execute_local_command(ProtocolState& state, std::string_view input,
                                                       std::uint64_t received_at) {
    return execute_local_command(state, parse_typed_command(input), received_at);
}

std::expected<void, std::string> execute_local_command(ProtocolState& state,
                                                       const TypedCommand& command,
                                                       std::uint64_t received_at) {
    using contract::input::Word;
    // A command with no vocabulary entry is treated as plain text and ends in the default branch.
    switch (command.entry ? command.entry->word : contract::input::plain_text_word) {
        case Word::help:
            append_line(state, "Status", ViewKind::status, "Local", contract::input::help_text,
                        "system", received_at);
            return {};
        case Word::query:
            // The nickname is validated before a query view is opened, so an invalid name opens
            // nothing.
            if (auto valid = validate_nickname(command.argument); !valid) {
                return valid;
            }
            if (auto view = open_view(state, command.argument, ViewKind::query); !view) {
                return std::unexpected(view.error());
            }
            return {};
        case Word::ignore:
            return set_ignored(state, command.argument, true);
        case Word::unignore:
            return set_ignored(state, command.argument, false);
        default:
            // Plain text, a word outside the vocabulary, or one that needs a connection.
            return std::unexpected("Connect before sending a message or command");
    }
}

std::expected<void, std::string> set_ignored(ProtocolState& state, std::string_view nickname,
                                             bool ignore) {
    if (auto valid = validate_nickname(nickname); !valid) {
        return valid;
    }
    const std::string target = casefold_string(nickname, state.case_mapping);
    // Removing a name not on the list still succeeds.
    if (!ignore) {
        drop_folded_matches(state.snapshot().ignored, state.case_mapping, target);
        return {};
    }
    // The user's own nickname cannot be added under any spelling that folds to it.
    if (casefold_string(state.snapshot().nickname, state.case_mapping) == target) {
        return std::unexpected("You cannot ignore yourself");
    }
    const bool listed = std::any_of(
        state.snapshot().ignored.begin(), state.snapshot().ignored.end(),
        [&](const auto& e) { return casefold_string(e, state.case_mapping) == target; });
    // A name already listed under folding succeeds without adding a second entry.
    if (listed) {
        return {};
    }
    // The full-list check comes after the duplicate check, so re-adding a listed name still
    // succeeds on a full list.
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
