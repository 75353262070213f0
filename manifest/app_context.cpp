/*
 * Builds the application context the shell takes: identity from the settings, package data, icons,
 * the page's content-security policy, a grant of each listed command to the main window, updater
 * settings and the embedded assets. context_thread_body passes the generated asset table to
 * build_app_context. The build fails only when the table has no "/index.html" and no development
 * URL is set.
 */
#include "manifest/app_context.hpp"

#include <array>
#include <string_view>

#include "manifest/asset_table.hpp"
#include "quorvel/settings.hpp"
#include "shell/assets.hpp"
#include "shell/ipc.hpp"

namespace quorvel::manifest {

namespace {

// The window label that every grant below names.
constexpr std::string_view main_window = "main";

// The eleven native commands, the version query and the four update operations.
constexpr std::array<std::string_view, 16> granted_commands{
    "acknowledge",     "clear_view",         "close_view",
    "connect",         "disconnect",         "execute",
    "get_preferences", "open_feedback_mail", "save_preferences",
    "subscribe",       "window_action",      "app:version",
    "updater:check",   "updater:download",   "updater:download_and_install",
    "updater:install",
};

}  // namespace

// A new string on each call; the IPC scheme name gets a trailing colon so that it reads as a
// scheme source in connect-src.
std::string content_security_policy() {
    // connect-src names only the shell's IPC scheme: the page itself connects nowhere.
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data:; connect-src " +
           std::string(shell::ipc_scheme) +
           ":; object-src 'none'; base-uri 'none'; frame-src 'none'";
}

std::expected<shell::Context, std::string> build_app_context(std::span<const shell::Asset> assets) {
    shell::Context context;
    context.product_name = std::string(settings::product_name);
    context.version = std::string(settings::version);
    context.identifier = std::string(settings::app_id);
    // The package version reuses context.version, so both come from the same settings value;
    // authors stays empty.
    context.package = {
        .name = "Quorvel",
        .version = context.version,
        .authors = {},
        .description = "Quorvel Linux desktop client",
        .internal_name = "quorvel",
    };
    context.icons = {"icons/32x32.png", "icons/128x128.png", "icons/quorvel.svg"};
    context.content_security_policy = content_security_policy();
    // One grant per command, each paired with the main window, in the array's order.
    for (std::string_view command : granted_commands) {
        context.grant.push_back({std::string(command), std::string(main_window)});
    }
    // A single endpoint, built from the configured update host.
    context.updater = {
        .endpoints = {"https://" + std::string(settings::update_host) + "/updates/latest.json"},
        .pubkey = std::string(settings::update_pubkey),
        .require_signed_version = true,
        .install_mode = "quiet",
        .trusted_comment_format = std::string(settings::update_trusted_comment),
        .platform = std::string(settings::update_platform),
    };
    context.assets = assets;
#ifdef QUORVEL_DEV_SERVER
    // Only development builds set dev_url, and a set dev_url lets the index check below pass.
    context.dev_url = "http://127.0.0.1:1420/";
#endif
    // Runs after dev_url is set, so a development build with an empty asset table still succeeds,
    // while any other build without "/index.html" fails.
    if (shell::find_asset(assets, "/index.html") == nullptr && !context.dev_url) {
        return std::unexpected("the asset table has no /index.html");
    }
    return context;
}

std::expected<shell::Context, std::string> context_thread_body() {
    return build_app_context(asset_table());
}

}  // namespace quorvel::manifest
