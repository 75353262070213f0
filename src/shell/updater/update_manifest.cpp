/*
 * Turns the update endpoint's JSON text into an UpdateManifest when it offers a version newer than
 * the running one. It parses the text, then reads and compares the version before anything else.
 * Only for a newer version does it read the optional date and notes and the platform entry's
 * package address and signature. Shape errors share one message; a missing platform entry and a
 * non-HTTPS package address each get their own.
 */
#include "shell/updater/update_manifest.hpp"

#include <nlohmann/json.hpp>

#include "shell/json_reader.hpp"
#include "shell/updater/semver.hpp"

namespace quorvel::shell::updater {
namespace {

constexpr std::string_view bad_manifest = "Invalid update manifest";
// Far longer than any release's version, which the page shows in one line.
constexpr std::size_t max_version_bytes = 64;

// Absent and null keys both give none. A value of another type also gives none but sets `ok` to
// false, so a single check after several calls catches any of them.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key, bool& ok) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

std::expected<std::optional<UpdateManifest>, std::string> decode_update_manifest(
    std::string_view json, std::string_view platform, std::string_view current_version) {
    // From the network: the strict reader, so that a repeated key cannot
    // stand for a value that the manifest also states otherwise.
    const auto parsed = parse_strict_json(json);
    if (!parsed || !parsed->is_object()) {
        return std::unexpected(std::string(bad_manifest));
    }
    const nlohmann::json& doc = *parsed;
    auto version_it = doc.find("version");
    // The length is capped before parsing, so an overlong version is refused even when it is
    // otherwise well formed.
    if (version_it == doc.end() || !version_it->is_string() ||
        version_it->get_ref<const std::string&>().size() > max_version_bytes) {
        return std::unexpected(std::string(bad_manifest));
    }
    std::string version = version_it->get<std::string>();
    auto offered = parse_semantic_version(version);
    auto running = parse_semantic_version(current_version);
    // A running version that does not parse also fails the manifest, since no comparison is
    // possible.
    if (!offered || !running) {
        return std::unexpected(std::string(bad_manifest));
    }
    // An equal or older offer returns an empty optional, not an error, and does so before
    // `platforms` is looked at, so such a manifest may lack this platform.
    if (compare_versions(*offered, *running) <= 0) {
        return std::optional<UpdateManifest>{};
    }

    bool ok = true;
    UpdateManifest manifest;
    manifest.version = std::move(version);
    manifest.date = optional_text(doc, "pub_date", ok);
    manifest.notes = optional_text(doc, "notes", ok);
    auto platforms = doc.find("platforms");
    if (!ok || platforms == doc.end() || !platforms->is_object()) {
        return std::unexpected(std::string(bad_manifest));
    }
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) {
        return std::unexpected("No update package for this platform");
    }
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() ||
        !signature->is_string()) {
        return std::unexpected(std::string(bad_manifest));
    }
    manifest.package_url = url->get<std::string>();
    // Checked here so the offer is refused before any download is attempted.
    if (!manifest.package_url.starts_with("https://")) {
        return std::unexpected("Update package address must use HTTPS");
    }
    manifest.signature = signature->get<std::string>();
    // Kept exactly as received, not re-serialized from the parsed document.
    manifest.raw_json = std::string(json);
    return std::optional<UpdateManifest>{std::move(manifest)};
}

}  // namespace quorvel::shell::updater
