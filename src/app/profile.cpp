/*
 * Picks the profile name from the command line and builds the per-profile preferences and webview
 * paths under the application folder.
 */
#include "app/profile.hpp"

#include <algorithm>
#include <string_view>

namespace quorvel::app {

namespace {

bool valid_profile(std::string_view name) {
    // Length counts bytes, and any byte outside ASCII letters, digits and '-' rejects the name.
    return !name.empty() && name.size() <= 32 && std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

}  // namespace

std::expected<std::string, std::string> profile_from_arguments(
    std::span<const std::string> arguments) {
    std::string name = "default";
    // The program's own path is skipped, so it is never read as an option.
    const auto options = arguments.empty() ? arguments : arguments.subspan(1);
    const auto option = std::ranges::find(options, "--profile");
    // A trailing --profile with no value leaves "default"; "--profile --x" takes "--x", which
    // passes the check.
    if (option != options.end() && option + 1 != options.end()) {
        name = *(option + 1);
    }
    if (!valid_profile(name)) {
        return std::unexpected("Invalid profile identifier");
    }
    return name;
}

std::filesystem::path preferences_path(const std::filesystem::path& app_folder,
                                       const std::string& profile) {
    return app_folder / "profiles" / profile / "preferences.json";
}

std::filesystem::path webview_data_path(const std::filesystem::path& app_folder,
                                        const std::string& profile) {
    return app_folder / "webview" / profile;
}

}  // namespace quorvel::app
