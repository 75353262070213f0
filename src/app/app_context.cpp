/*
 * Builds the shell's application context from the settings, the policy string and the contract's
 * command list, then attaches the embedded assets. The build fails only when "/index.html" is
 * absent and no development URL is set.
 */
#include "app/app_context.hpp"

#include <string_view>

#include "app/asset_table.hpp"
#include "quorvel/contract.hpp"
#include "quorvel/settings.hpp"
#include "shell/assets.hpp"
#include "shell/ipc.hpp"

namespace quorvel::app {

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
    context.content_security_policy = content_security_policy();
    // One grant for each command in contract::granted, all of them for contract::window.
    for (std::string_view command : contract::granted) {
        context.grant.push_back({std::string(command), std::string(contract::window)});
    }
    context.updater = {
        .endpoints = {"https://" + std::string(settings::update_host) + "/updates/latest.json"},
        .pubkey = std::string(settings::update_pubkey),
        .require_signed_version = true,
        .trusted_comment_format = std::string(settings::update_trusted_comment),
        .platform = std::string(settings::update_platform),
    };
    context.assets = assets;
#ifdef QUORVEL_DEV_SERVER
    // Set only in development builds; it lets the index check pass without assets.
    context.dev_url = "http://127.0.0.1:1420/";
#endif
    // Ordered after dev_url, so an empty table is refused only when no development server is
    // configured.
    if (shell::find_asset(assets, "/index.html") == nullptr && !context.dev_url) {
        return std::unexpected("the asset table has no /index.html");
    }
    return context;
}

std::expected<shell::Context, std::string> context_thread_body() {
    return build_app_context(asset_table());
}

}  // namespace quorvel::app
