// Automation: with the application's switch, WebKitWebDriver may drive the
// application's own window; its session names the application and version.
#include "shell/app_core.hpp"
#include "shell/updater/semver.hpp"

namespace quorvel::shell {

namespace {

// Answers WebKitWebDriver's request for a view to drive with the first window's view, or null
// while no window exists; `data` is the Core that allow_automation registered.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    const Core& core = *static_cast<Core*>(data);
    return core.windows.empty() ? nullptr : core.windows.front()->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const Core& core = *static_cast<Core*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core.context.product_name.c_str());
    // A version that does not parse leaves the session's application info with a name only.
    if (const auto version = updater::parse_semantic_version(core.context.version)) {
        webkit_application_info_set_version(info, version->major, version->minor, version->patch);
    }
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, Core& core) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The Core is kept as a raw pointer by both handlers, so it has to outlive the context's
    // automation sessions.
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &core);
}

}  // namespace quorvel::shell
