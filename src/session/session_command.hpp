#pragma once

#include <expected>
#include <string>
#include <variant>

namespace quorvel::session {

struct Connect {
    std::string nickname;
};
struct Disconnect {};
struct Execute {
    std::string input;
    std::string target;
};
struct CloseView {
    std::string view_id;
};
struct ClearView {
    std::string view_id;
};

// One request to the session task.
using SessionCommand = std::variant<Connect, Disconnect, Execute, CloseView, ClearView>;

// What a request gets back: success or one user-facing text.
using CommandResult = std::expected<void, std::string>;

// The failure of a request, a send or a connection, with its text.
inline std::unexpected<std::string> failed(std::string text) {
    return std::unexpected(std::move(text));
}

}  // namespace quorvel::session
