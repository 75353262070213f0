// The floor beside the program: a bare web view in a GTK window, with the program's compositing
// policy (the same choice from the same facts), showing bench/floor_page.html with the work that
// its query names. What the web view costs for that work, and no more, is what the program is
// compared with.
//   floor_view --width W --height H --page URI
// Runs until it is closed or killed; prints "loaded" once the page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/acceleration.hpp"

namespace {

struct Options {
    int width = 1000;
    int height = 700;
    std::string page;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--width") {
            options.width = std::atoi(value);
        } else if (name == "--height") {
            options.height = std::atoi(value);
        } else if (name == "--page") {
            options.page = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options.page.empty() && options.width > 0 && options.height > 0;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        std::puts("loaded");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs("usage: floor_view --width W --height H --page URI\n", stderr);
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
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (*acceleration != quorvel::shell::Acceleration::Default) {
        webkit_settings_set_hardware_acceleration_policy(
            settings, *acceleration == quorvel::shell::Acceleration::Disabled
                          ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                          : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, options.page.c_str());
    gtk_widget_show_all(window);
    // The program's view holds the keyboard focus too, so a focused input line blinks in both.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_main();
    return 0;
}
