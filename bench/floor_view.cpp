// The floor beside the program: a bare web view in a GTK window, with the program's compositing
// policy (the same choice from the same facts), showing bench/floor_page.html with the work that
// its query names. What the web view costs for that work, and no more, is what the program is
// compared with.
//   floor_view --width W --height H --page URI [--messages N]
// --messages: the road of the program's snapshots, N a second, with nothing of the program's own
// on it: each is a short text handed to the page by a function call, which the page acknowledges
// by a script message, and each acknowledgement is answered by a script, as the program's shell
// does. At most one awaits its acknowledgement; a message due meanwhile goes on the
// acknowledgement, as the program's snapshot store sends.
// Runs until it is closed or killed; prints "loaded" once the page has loaded, and "report TEXT"
// for each text that the page posts to its "report" script message handler.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/acceleration.hpp"

namespace {

struct Options {
    int width = 1000;
    int height = 700;
    double messages = 0;
    std::string page;
};

// The road of the snapshots: what is in flight and what is due.
struct Road {
    WebKitWebView* view = nullptr;
    double per_second = 0;
    bool in_flight = false;
    bool due = false;
    bool ticking = false;
    std::uint64_t sequence = 0;
};

// About the size of a snapshot's delta in the busy case: one new line and the counters.
constexpr char message_text[] =
    R"({"historical":false,"received_at":1797496624912,"id":123,"sender":"m0007",)"
    R"("text":"flood line 106: lorem ipsum dolor sit amet lorem ipsum dolor sit amet"})";

void send_message(Road& road) {
    road.in_flight = true;
    road.due = false;
    ++road.sequence;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "sequence", g_variant_new_uint64(road.sequence));
    g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(message_text));
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
    constexpr std::string_view body = "window.floorMessage(sequence, text);";
    webkit_web_view_call_async_javascript_function(road.view, body.data(),
                                                   static_cast<gssize>(body.size()), arguments,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(arguments);
}

gboolean on_tick(gpointer data) {
    auto& road = *static_cast<Road*>(data);
    if (road.in_flight) {
        road.due = true;
    } else {
        send_message(road);
    }
    return G_SOURCE_CONTINUE;
}

void on_acknowledge(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& road = *static_cast<Road*>(data);
    // The page writes {"id":N,...}, as the program's page writes its calls.
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    constexpr std::string_view head = "{\"id\":";
    const std::string_view call = text;
    const long long id = call.starts_with(head) ? std::atoll(text + head.size()) : 0;
    const std::string script = "window.floorAnswer(" + std::to_string(id) + ")";
    g_free(text);
    webkit_web_view_evaluate_javascript(road.view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    road.in_flight = false;
    if (road.due) {
        send_message(road);
    }
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::printf("report %s\n", text);
    std::fflush(stdout);
    g_free(text);
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--width") {
            options.width = std::atoi(value);
        } else if (name == "--height") {
            options.height = std::atoi(value);
        } else if (name == "--messages") {
            options.messages = std::atof(value);
        } else if (name == "--page") {
            options.page = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options.page.empty() && options.width > 0 && options.height > 0 &&
           options.messages >= 0;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) {
        auto& road = *static_cast<Road*>(data);
        if (road.per_second > 0 && !road.ticking) {
            road.ticking = true;
            g_timeout_add(static_cast<guint>(1000 / road.per_second), on_tick, &road);
        }
        std::puts("loaded");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs("usage: floor_view --width W --height H --page URI [--messages N]\n", stderr);
        return 2;
    }
    const auto acceleration = quorvel::shell::choose_acceleration(quorvel::shell::probe_graphics());
    if (!acceleration) {
        std::fprintf(stderr, "floor_view: %s\n", acceleration.error().c_str());
        return 2;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    Road road;
    road.per_second = options.messages;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_acknowledge), &road);
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "report");
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    road.view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (*acceleration != quorvel::shell::Acceleration::Default) {
        webkit_settings_set_hardware_acceleration_policy(
            settings, *acceleration == quorvel::shell::Acceleration::Disabled
                          ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                          : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &road);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, options.page.c_str());
    gtk_widget_show_all(window);
    // The program's view holds the keyboard focus too, so a focused input line blinks in both.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_main();
    return 0;
}
