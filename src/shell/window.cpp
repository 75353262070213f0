// Window operations: creating the application's windows, the operations a
// handle offers, and the close-request and destroy events that reach the
// application's listener.
#include <string>
#include <variant>

#include "shell/app_core.hpp"

namespace quorvel::shell {

// Each connection gets its own heap copy of the shared pointer, so the WindowImpl outlives every
// handler that can still fire; GLib calls the destroy notifier when the handler is disconnected or
// the instance is finalized, and that notifier deletes the copy. The handlers below read it back
// through window_of.
void connect_window_signal(gpointer instance, const char* signal, GCallback handler,
                           const std::shared_ptr<WindowImpl>& window) {
    g_signal_connect_data(
        instance, signal, handler, new std::shared_ptr<WindowImpl>(window),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WindowImpl>*>(data); },
        GConnectFlags{});
}

namespace {

// The window's own face, seen before the web view has drawn anything; a colour
// GDK cannot read leaves the toolkit's.
void paint_background(GtkWidget* window, const std::string& background) {
    GdkRGBA colour;
    // An empty or unreadable colour returns before any provider is made, so the toolkit's own
    // background stays.
    if (background.empty() || !gdk_rgba_parse(&colour, background.c_str())) {
        return;
    }
    // The parsed colour is written back in GDK's rgb()/rgba() form, which GTK's CSS reads. The
    // returned string is freed as soon as it has been copied into css.
    gchar* text = gdk_rgba_to_string(&colour);
    const std::string css = std::string("window { background-color: ") + text + "; }";
    g_free(text);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps its own reference to the provider, so dropping this one leaves the
    // style in force for the window's lifetime.
    g_object_unref(provider);
}

// A close request from the title bar, the window manager, window.close() or
// the automation driver: the listener may keep the window open.
bool close_requested(const std::shared_ptr<WindowImpl>& impl) {
    // The listener may set close_prevented on this event; whatever the flag holds once the
    // listener returns is the answer. With no listener, nothing can change it.
    WindowEvent event{WindowEvent::Kind::CloseRequested};
    if (impl->core->listener) {
        App app = impl->core->app();
        Window window(impl);
        impl->core->listener(app, window, event);
    }
    return event.close_prevented;
}

// Returning TRUE from delete-event stops GTK's default handler, which would otherwise destroy the
// window; a prevented close therefore keeps it open.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    return close_requested(window_of(data)) ? TRUE : FALSE;
}

// WebKit's close signal, raised by the page's window.close(), destroys nothing by itself. The
// window is destroyed here unless the listener kept it or it is already gone.
void on_view_close(WebKitWebView*, gpointer data) {
    const std::shared_ptr<WindowImpl>& impl = window_of(data);
    if (!close_requested(impl) && impl->window != nullptr) {
        gtk_widget_destroy(impl->window);
    }
}

void on_destroy(GtkWidget*, gpointer data) {
    // A copy rather than a reference, so the impl stays alive through the erase from core.windows
    // and the listener call below.
    const std::shared_ptr<WindowImpl> impl = window_of(data);
    // With window and view nulled, on_live_window reports the window as gone to any Window handle
    // still held; the outbox is detached and road cleared so nothing more is sent to the dead
    // page.
    impl->window = nullptr;
    impl->view = nullptr;
    impl->outbox->detach();
    impl->road.clear();
    Core& core = *impl->core;
    std::erase(core.windows, impl);
    if (core.listener) {
        App app = core.app();
        Window window(impl);
        WindowEvent event{WindowEvent::Kind::Destroyed};
        core.listener(app, window, event);
    }
    // Ends gtk_main when the last window goes, which is how closing every window ends the event
    // loop.
    if (core.windows.empty()) {
        gtk_main_quit();
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // At commit a new document replaces the old one, so the outbox starts a fresh page and road
    // drops what it held; items meant for the old page must not reach the new one.
    if (event == WEBKIT_LOAD_COMMITTED) {
        window_of(data)->outbox->next_page();
        window_of(data)->road.clear();
    }
}

template <class Operation>
std::expected<void, std::string> on_live_window(const std::shared_ptr<Window::Impl>& impl,
                                                Operation operation) {
    // A handle made from nullptr and a destroyed window both give the error text; the operation
    // runs only on a live native window.
    if (!impl || impl->window == nullptr) {
        return std::unexpected("The window no longer exists");
    }
    operation(GTK_WINDOW(impl->window));
    return {};
}

}  // namespace

Window::Window(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

const std::string& Window::label() const {
    return impl_->label;
}

std::expected<void, std::string> Window::minimize() const {
    return on_live_window(impl_, [](GtkWindow* window) { gtk_window_iconify(window); });
}

std::expected<void, std::string> Window::maximize() const {
    return on_live_window(impl_, [](GtkWindow* window) { gtk_window_maximize(window); });
}

std::expected<void, std::string> Window::unmaximize() const {
    return on_live_window(impl_, [](GtkWindow* window) { gtk_window_unmaximize(window); });
}

std::expected<void, std::string> Window::set_inner_size(int width, int height) const {
    return on_live_window(impl_,
                          [&](GtkWindow* window) { gtk_window_resize(window, width, height); });
}

std::expected<void, std::string> Window::close() const {
    return on_live_window(impl_, [](GtkWindow* window) {
        auto* weak = g_new0(GWeakRef, 1);
        // The weak reference lets the deferred close notice a window destroyed in the meantime:
        // g_weak_ref_get then yields null and nothing is done.
        g_weak_ref_init(weak, window);
        // Below the outbox's priority, so the caller's answer goes out first.
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) -> gboolean {
                auto* ref = static_cast<GWeakRef*>(data);
                if (GObject* target = G_OBJECT(g_weak_ref_get(ref)); target != nullptr) {
                    // gtk_window_close raises delete-event as the title bar does, so the listener
                    // still sees CloseRequested and may keep the window.
                    gtk_window_close(GTK_WINDOW(target));
                    g_object_unref(target);
                }
                return G_SOURCE_REMOVE;
            },
            weak,
            [](gpointer data) {
                // Runs once the idle source is removed, whether or not the window still existed.
                g_weak_ref_clear(static_cast<GWeakRef*>(data));
                g_free(data);
            });
    });
}

std::expected<Window, std::string> App::create_window(const WindowConfig& config) const {
    Core& core = *core_;
    // Labels are unique: a duplicate returns an error before anything is created.
    for (const auto& existing : core.windows) {
        if (existing->label == config.label) {
            return std::unexpected("A window labelled " + config.label + " already exists");
        }
    }
    if (core.web_context == nullptr) {
        // Only the first window creates the shared web context, so its data_directory decides
        // where data lives; later windows' data_directory is ignored.
        core.web_context = make_web_context(core, config.data_directory);
    }
    auto impl = std::make_shared<Window::Impl>();
    impl->label = config.label;
    impl->core = &core;
    WebKitWebView* view = make_web_view(core, config.background);
    impl->view = view;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl->window = window;
    paint_background(window, config.background);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    // Zero-initialised hints, with only GDK_HINT_MIN_SIZE set, so GTK reads only the minimum size.
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    connect_window_signal(window, "delete-event", G_CALLBACK(on_delete_event), impl);
    connect_window_signal(window, "destroy", G_CALLBACK(on_destroy), impl);
    connect_window_signal(view, "close", G_CALLBACK(on_view_close), impl);
    connect_window_signal(view, "load-changed", G_CALLBACK(on_load_changed), impl);
    watch_caret_blink(core, impl);
    // The callback holds a raw pointer to impl->road, valid while the impl lives; each delivery of
    // items goes out as one page_batch.
    impl->outbox->attach(
        [road = &impl->road](std::vector<PageItem> items) { road->send(page_batch(items)); });
    core.windows.push_back(impl);

    // A development URL, when set, replaces the bundled entry page.
    webkit_web_view_load_uri(view, core.context.dev_url ? core.context.dev_url->c_str()
                                                        : std::string(entry_uri).c_str());
    gtk_widget_show_all(window);
    return Window(impl);
}

}  // namespace quorvel::shell
