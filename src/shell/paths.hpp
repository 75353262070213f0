// The shell's path service: the per-user local application-data folder
// ($XDG_DATA_HOME, else ~/.local/share) joined with the application identifier.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::shell {

// From the values of XDG_DATA_HOME and HOME (null when unset). A relative
// XDG_DATA_HOME is ignored, as the XDG rules ask.
std::expected<std::filesystem::path, std::string> local_data_dir(const char* xdg_data_home,
                                                                 const char* home);

// The application folder of `identifier` under the current environment.
std::expected<std::filesystem::path, std::string> app_local_data_dir(std::string_view identifier);

}  // namespace quorvel::shell
