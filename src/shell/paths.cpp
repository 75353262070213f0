/*
 * Resolves the per-user application data folder. local_data_dir takes an absolute XDG_DATA_HOME
 * first, then an absolute HOME with .local/share, and otherwise fails. app_local_data_dir feeds it
 * the live environment and appends the identifier.
 */
#include "shell/paths.hpp"

#include <cstdlib>

namespace quorvel::shell {

std::expected<std::filesystem::path, std::string> local_data_dir(const char* xdg_data_home,
                                                                 const char* home) {
    if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
        return std::filesystem::path(xdg_data_home);
    }
    // An empty or relative HOME falls through to the error as well.
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return std::unexpected("Unknown path: the local data folder could not be determined");
}

std::expected<std::filesystem::path, std::string> app_local_data_dir(std::string_view identifier) {
    auto base = local_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!base) {
        return base;
    }
    return *base / identifier;
}

}  // namespace quorvel::shell
