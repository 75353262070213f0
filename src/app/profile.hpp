// The profile of this process, chosen on the command line, and the two
// per-profile paths under the application folder.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace quorvel::app {

// The name after the first "--profile" (whatever it holds), else "default";
// `arguments` starts with the program's own path. Checked: 1 to 32 bytes of
// A-Z, a-z, 0-9 and '-', else "Invalid profile identifier".
std::expected<std::string, std::string> profile_from_arguments(
    std::span<const std::string> arguments);

// application folder / profiles / <profile> / preferences.json
std::filesystem::path preferences_path(const std::filesystem::path& app_folder,
                                       const std::string& profile);

// application folder / webview / <profile>
std::filesystem::path webview_data_path(const std::filesystem::path& app_folder,
                                        const std::string& profile);

}  // namespace quorvel::app
