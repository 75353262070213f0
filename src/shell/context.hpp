// The shell's description of the application it runs: identity, the page's
// content-security policy, the command grant, the update settings and the
// embedded asset table. Built once before the event loop starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

// One embedded web asset: its path as the page asks for it, the
// brotli-compressed bytes and the size they unpack to.
struct Asset {
    std::string_view path;
    std::span<const std::uint8_t> compressed;
    std::size_t size = 0;
};

// One allowed command: its name and the label of the window that may call
// it. Every entry admits calls from the application's own pages only.
struct GrantEntry {
    std::string command;
    std::string window;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool require_signed_version = true;
    // What a signature's trusted comment must say; "{version}" is the offered version.
    std::string trusted_comment_format;
    // The key of this build's entry in the update manifest's platforms.
    std::string platform;
};

struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string content_security_policy;
    std::vector<GrantEntry> grant;
    UpdaterConfig updater;
    std::span<const Asset> assets;
    // The development server that a development build loads instead of the
    // asset table; none in a release build.
    std::optional<std::string> dev_url;
};

}  // namespace quorvel::shell
