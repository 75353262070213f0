// The update manifest that the update endpoint serves (format in README.md).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::shell::updater {

struct UpdateManifest {
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
    std::string package_url;  // https only
    std::string signature;    // the whole minisign signature file
    std::string raw_json;     // the manifest as received, for the page
};

// Returns none when the offered version is not newer than `current_version`;
// the platform entry is only required of a newer version.
std::expected<std::optional<UpdateManifest>, std::string> decode_update_manifest(
    std::string_view json, std::string_view platform, std::string_view current_version);

}  // namespace quorvel::shell::updater
