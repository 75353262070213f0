// The floor beside the program: a bare web view in a GTK window, with the program's compositing
// policy (the same choice from the same facts), showing bench/floor_page.html with the work that
// its query names. What the web view costs for that work, and no more, is what the program is
// compared with.
//   floor_view --width W --height H --page URI [--messages N]
// --messages: the road of the program's snapshots, N a second, with nothing of the program's own
// on it, as the program's shell and page speak it: the page keeps one request standing on the
// floor's own scheme, answered with each short text; the page acknowledges it by a call posted on
// the scheme, and the call's answer comes back on the call's own request, with the next message
// when one is due, in numbered hand-overs. The page and its files
// are then served on that scheme too, so its requests are its own origin's. At most one message
// awaits its acknowledgement; a message due meanwhile goes on the acknowledgement, as the
// program's snapshot store sends.
// Runs until it is closed or killed; prints "loaded" once the page has loaded, and "report TEXT"
// for each text that the page posts to its "report" script message handler.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    std::filesystem::path directory;  // where the page's files are
    WebKitURISchemeRequest* standing = nullptr;
    std::string waiting;  // items for the page, in the program's hand-over form
    std::uint64_t handed = 0;
    bool holding = false;  // while a call is answered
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

void finish(WebKitURISchemeRequest* request, std::string body, const char* type) {
    const gsize size = body.size();
    auto* text = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
    g_object_unref(stream);
}

std::string numbered(Road& road) {
    if (road.waiting.empty()) {
        return {};
    }
    std::string text = "h " + std::to_string(++road.handed) + "\n" + road.waiting;
    road.waiting.clear();
    return text;
}

void hand_over(Road& road) {
    if (road.standing == nullptr || road.waiting.empty() || road.holding) {
        return;
    }
    WebKitURISchemeRequest* request = road.standing;
    road.standing = nullptr;
    finish(request, numbered(road), "text/plain");
    g_object_unref(request);
}

void send_message(Road& road) {
    road.in_flight = true;
    road.due = false;
    ++road.sequence;
    const std::string_view text = message_text;
    road.waiting +=
        "m 1 " + std::to_string(road.sequence) + " 0 0 " + std::to_string(text.size()) + "\n";
    road.waiting += text;
    hand_over(road);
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

std::string request_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) {
        return body;
    }
    char buffer[4096];
    for (gssize got = 0;
         (got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0;) {
        body.append(buffer, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
    return body;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& road = *static_cast<Road*>(data);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/next") {
        g_clear_object(&road.standing);
        road.standing = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
        hand_over(road);
    } else if (path == "/call") {
        // The page writes {"id":N,...}, as the program's page writes its calls.
        const std::string call = request_body(request);
        constexpr std::string_view head = "{\"id\":";
        const long long id = call.starts_with(head) ? std::atoll(call.c_str() + head.size()) : 0;
        road.holding = true;
        road.waiting += "a " + std::to_string(id) + " 1 4\nnull";
        road.in_flight = false;
        if (road.due) {
            send_message(road);
        }
        road.holding = false;
        finish(request, numbered(road), "text/plain");
    } else {
        gchar* contents = nullptr;
        gsize size = 0;
        const std::string file = (road.directory / path.substr(1)).string();
        if (!g_file_get_contents(file.c_str(), &contents, &size, nullptr)) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        finish(request, std::string(contents, size),
               path.ends_with(".js") ? "text/javascript" : "text/html");
        g_free(contents);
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
    std::string page = options.page;
    constexpr std::string_view file_scheme = "file://";
    if (road.per_second > 0 && page.starts_with(file_scheme)) {
        const std::string local =
            page.substr(file_scheme.size(), page.find('?') - file_scheme.size());
        road.directory = std::filesystem::path(local).parent_path();
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, "floor", on_request, &road, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(
            webkit_web_context_get_security_manager(context), "floor");
        page = "floor://localhost/" + std::filesystem::path(local).filename().string() +
               page.substr(file_scheme.size() + local.size());
    }
    webkit_web_view_load_uri(view, page.c_str());
    gtk_widget_show_all(window);
    // The program's view holds the keyboard focus too, so a focused input line blinks in both.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_main();
    return 0;
}
