// The web view: the one web context of the application, with the profile's
// data folder, and each window's view with its creation settings. Settings
// that must hold before the page loads belong in `make_web_view`.
#include <string>

#include "shell/app_core.hpp"
#include "shell/page_script.hpp"

namespace quorvel::shell {

namespace {

// The web process measures its own memory this often, to free caches or end itself when it grows
// past its limit. Each measurement reads the whole of /proc/self/smaps, some 15 ms of a core for
// this page's process: at the engine's default of 30 s, that was the largest cost of sitting in a
// quiet channel. A page that holds a chat grows with what it is sent, slowly, and the system's
// own low-memory warnings still reach the process at once.
constexpr double memory_poll_seconds = 300;

}  // namespace

WebKitWebContext* make_web_context(Core& core, const std::filesystem::path& data_directory) {
    const std::string data = data_directory.string();
    const std::string cache = (data_directory / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, memory_poll_seconds);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                        "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(manager);
    register_asset_scheme(context, core);
    register_ipc_scheme(context, core);
    if (core.automation) {
        allow_automation(context, core);
    }
    return context;
}

WebKitWebView* make_web_view(Core& core, const std::string& background) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        std::string(page_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", core.web_context, "user-content-manager", content,
        "is-controlled-by-automation", core.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    // Until the page paints, the view shows this rather than a white sheet.
    GdkRGBA colour;
    if (!background.empty() && gdk_rgba_parse(&colour, background.c_str())) {
        webkit_web_view_set_background_color(view, &colour);
    }

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (core.acceleration != Acceleration::Default) {
        webkit_settings_set_hardware_acceleration_policy(
            settings, core.acceleration == Acceleration::Disabled
                          ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                          : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }
#ifndef NDEBUG
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    return view;
}

}  // namespace quorvel::shell
