#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/grant.hpp"
#include "shell/page_script.hpp"
#include "shell/paths.hpp"
#include "shell/update_commands.hpp"
#include "shell/updater/updater.hpp"

namespace quorvel::shell {

namespace {

constexpr std::string_view asset_scheme = "quorvel";
constexpr std::string_view asset_host = "localhost";
constexpr std::string_view own_origin = "quorvel://localhost";
constexpr std::string_view entry_uri = "quorvel://localhost/index.html";

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

struct Window::Impl {
    std::string label;
    App::Core* core = nullptr;
    GtkWidget* window = nullptr;  // null once destroyed
    WebKitWebView* view = nullptr;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
};

struct App::Core {
    Context context;
    Builder::WindowListener listener;
    Builder::InvokeHandler handler;
    bool automation = false;
    std::vector<std::string> own_origins;

    std::mutex state_mutex;
    std::map<std::type_index, std::shared_ptr<void>> states;

    std::atomic<int> exit_code{0};
    std::weak_ptr<Core> self;

    // The update operations; none when the data folder is unknown.
    std::unique_ptr<UpdateCommands> updates;
    std::string updates_unavailable;
    // Set once an update is installed: after the event loop ends, the
    // installed program file starts in place of this process.
    std::atomic<bool> restart{false};
    std::filesystem::path program_file;

    // Main thread only.
    WebKitWebContext* web_context = nullptr;
    std::vector<std::shared_ptr<Window::Impl>> windows;

    App app() { return App(self.lock()); }
};

namespace {

using Core = App::Core;
using WindowImpl = Window::Impl;

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* core = static_cast<Core*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const Asset* asset = nullptr;
    if (origin_of(uri) == own_origin) {
        asset = find_asset(core->context.assets, webkit_uri_scheme_request_get_path(request));
    }
    auto bytes =
        asset != nullptr
            ? unpack_asset(*asset)
            : std::expected<std::vector<std::uint8_t>, std::string>(std::unexpected("Not found"));
    if (!bytes) {
        GError* error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = bytes->size();
    GBytes* body = g_bytes_new(bytes->data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response,
                                                std::string(content_type_for(asset->path)).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                core->context.content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type",
                                std::string(content_type_for(asset->path)).c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", own_origin.data());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void answer_shell_command(Core& core, Invoke& invoke) {
    if (invoke.command == "app:version") {
        invoke.responder.resolve(json_text(core.context.version));
    } else if (invoke.command.starts_with("updater:")) {
        if (core.updates) {
            core.updates->answer(invoke);
        } else {
            invoke.responder.reject(core.updates_unavailable);
        }
    } else {
        invoke.responder.reject("Command " + invoke.command + " not found");
    }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    const auto& impl = *static_cast<WindowImpl*>(data);
    Core& core = *impl.core;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        return;
    }
    gchar* text = jsc_value_to_string(value);
    auto parsed = parse_request(text);
    g_free(text);
    if (!parsed) {
        return;
    }
    const std::uint64_t page = impl.outbox->page();
    if (!parsed->request) {
        Responder(impl.outbox, page, parsed->id, "").reject(parsed->request.error());
        return;
    }
    Request& request = *parsed->request;
    Responder responder(impl.outbox, page, request.id, request.command);
    const char* uri = webkit_web_view_get_uri(impl.view);
    const auto admitted = admit(core.context.grant, core.own_origins, request.command, impl.label,
                                origin_of(uri != nullptr ? uri : ""));
    if (!admitted) {
        responder.reject(admitted.error());
        return;
    }
    auto self = std::find_if(core.windows.begin(), core.windows.end(),
                             [&](const auto& window) { return window.get() == &impl; });
    Invoke invoke{std::move(request.command),
                  std::move(request.args),
                  Window(*self),
                  std::move(responder),
                  impl.outbox,
                  page};
    if (invoke.command.find(':') != std::string::npos) {
        answer_shell_command(core, invoke);
        return;
    }
    App app = core.app();
    if (!core.handler || !core.handler(app, invoke)) {
        invoke.responder.reject("Command " + invoke.command + " not found");
    }
}

// A close request from the title bar, the window manager, window.close() or
// the automation driver: the listener may keep the window open.
bool close_requested(WindowImpl& impl) {
    WindowEvent event{WindowEvent::Kind::CloseRequested};
    if (impl.core->listener) {
        App app = impl.core->app();
        Window window(*std::find_if(impl.core->windows.begin(), impl.core->windows.end(),
                                    [&](const auto& w) { return w.get() == &impl; }));
        impl.core->listener(app, window, event);
    }
    return event.close_prevented;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    return close_requested(*static_cast<WindowImpl*>(data)) ? TRUE : FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
    auto& impl = *static_cast<WindowImpl*>(data);
    if (!close_requested(impl) && impl.window != nullptr) {
        gtk_widget_destroy(impl.window);
    }
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& impl = *static_cast<WindowImpl*>(data);
    impl.window = nullptr;
    impl.view = nullptr;
    impl.outbox->detach();
    Core& core = *impl.core;
    std::shared_ptr<WindowImpl> keep;
    std::erase_if(core.windows, [&](const auto& window) {
        if (window.get() == &impl) {
            keep = window;
            return true;
        }
        return false;
    });
    if (core.listener) {
        App app = core.app();
        Window window(keep);
        WindowEvent event{WindowEvent::Kind::Destroyed};
        core.listener(app, window, event);
    }
    if (core.windows.empty()) {
        gtk_main_quit();
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<WindowImpl*>(data)->outbox->next_page();
    }
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    const Core& core = *static_cast<Core*>(data);
    return core.windows.empty() ? nullptr : core.windows.front()->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const Core& core = *static_cast<Core*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core.context.product_name.c_str());
    webkit_application_info_set_version(info, 1, 2, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

WebKitWebContext* make_web_context(Core& core, const std::filesystem::path& data_directory) {
    const std::string data = data_directory.string();
    const std::string cache = (data_directory / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, std::string(asset_scheme).c_str(), serve_asset,
                                           &core, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(asset_scheme).c_str());
    // The page's module script and style sheet are fetched in CORS mode.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(asset_scheme).c_str());
    // Remote pages may neither load nor navigate to the application's pages.
    webkit_security_manager_register_uri_scheme_as_local(security,
                                                         std::string(asset_scheme).c_str());
    if (core.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &core);
    }
    return context;
}

}  // namespace

Window::Window(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

const std::string& Window::label() const {
    return impl_->label;
}

namespace {

template <class Operation>
std::expected<void, std::string> on_live_window(const std::shared_ptr<Window::Impl>& impl,
                                                Operation operation) {
    if (!impl || impl->window == nullptr) {
        return std::unexpected("The window no longer exists");
    }
    operation(GTK_WINDOW(impl->window));
    return {};
}

}  // namespace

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
        g_weak_ref_init(weak, window);
        // Below the outbox's priority, so the caller's answer goes out first.
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) -> gboolean {
                auto* ref = static_cast<GWeakRef*>(data);
                if (GObject* target = G_OBJECT(g_weak_ref_get(ref)); target != nullptr) {
                    gtk_window_close(GTK_WINDOW(target));
                    g_object_unref(target);
                }
                return G_SOURCE_REMOVE;
            },
            weak,
            [](gpointer data) {
                g_weak_ref_clear(static_cast<GWeakRef*>(data));
                g_free(data);
            });
    });
}

std::expected<Channel, std::string> Invoke::channel(const nlohmann::json& reference) const {
    const auto id = channel_reference(reference);
    if (!id) {
        return std::unexpected("expected a channel created by the page");
    }
    return Channel(outbox, page, *id);
}

App::App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

const Context& App::context() const {
    return core_->context;
}

std::expected<std::filesystem::path, std::string> App::app_local_data_dir() const {
    return shell::app_local_data_dir(core_->context.identifier);
}

void App::put_state(std::type_index type, std::shared_ptr<void> value) const {
    std::lock_guard lock(core_->state_mutex);
    core_->states.try_emplace(type, std::move(value));
}

std::shared_ptr<void> App::get_state(std::type_index type) const {
    std::lock_guard lock(core_->state_mutex);
    const auto found = core_->states.find(type);
    return found == core_->states.end() ? nullptr : found->second;
}

void App::exit(int code) const {
    core_->exit_code.store(code);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
            if (gtk_main_level() > 0) {
                gtk_main_quit();
            }
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

std::expected<Window, std::string> App::create_window(const WindowConfig& config) const {
    Core& core = *core_;
    for (const auto& existing : core.windows) {
        if (existing->label == config.label) {
            return std::unexpected("A window labelled " + config.label + " already exists");
        }
    }
    if (core.web_context == nullptr) {
        core.web_context = make_web_context(core, config.data_directory);
    }
    auto impl = std::make_shared<Window::Impl>();
    impl->label = config.label;
    impl->core = &core;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        std::string(page_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string signal = "script-message-received::" + std::string(message_handler_name);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), impl.get());
    webkit_user_content_manager_register_script_message_handler(
        content, std::string(message_handler_name).c_str());

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", core.web_context, "user-content-manager", content,
        "is-controlled-by-automation", core.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    impl->view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifndef NDEBUG
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl->window = window;
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), impl.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), impl.get());
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), impl.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), impl.get());
    impl->outbox->attach([view](const std::string& source) {
        webkit_web_view_evaluate_javascript(view, source.c_str(),
                                            static_cast<gssize>(source.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
    core.windows.push_back(impl);

    webkit_web_view_load_uri(view, core.context.dev_url ? core.context.dev_url->c_str()
                                                        : std::string(entry_uri).c_str());
    gtk_widget_show_all(window);
    return Window(impl);
}

Builder& Builder::setup(Setup setup) {
    setup_ = std::move(setup);
    return *this;
}

Builder& Builder::on_window_event(WindowListener listener) {
    listener_ = std::move(listener);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::automation(bool allowed) {
    automation_ = allowed;
    return *this;
}

namespace {

// This process's own command line, to start the installed update with it.
std::vector<std::string> own_arguments() {
    std::vector<std::string> arguments;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0')) {
        arguments.push_back(argument);
    }
    return arguments;
}

// Runs the close request of every window, as the title bar would, from the
// event loop: the application's listener then shuts down in order.
void request_close_of_all_windows(Core& core) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& core = *static_cast<Core*>(data);
            for (const auto& impl : core.windows) {
                (void)Window(impl).close();
            }
            return G_SOURCE_REMOVE;
        },
        &core, nullptr);
}

}  // namespace

std::expected<int, std::string> Builder::run(Context context) {
    // The window's class then matches the desktop entry, named for the identifier.
    g_set_prgname(context.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open a display (is DISPLAY set?)");
    }
    auto core = std::make_shared<Core>();
    core->self = core;
    core->context = std::move(context);
    core->listener = std::move(listener_);
    core->handler = std::move(handler_);
    core->automation = automation_;
    core->own_origins.emplace_back(own_origin);
    if (core->context.dev_url) {
        core->own_origins.push_back(origin_of(*core->context.dev_url));
    }
    std::error_code program_error;
    core->program_file = std::filesystem::canonical("/proc/self/exe", program_error);
    if (auto data = shell::app_local_data_dir(core->context.identifier); data) {
        std::weak_ptr<Core> weak = core;
        core->updates = std::make_unique<UpdateCommands>(
            core->context, *data / "updates", core->program_file, [weak] {
                if (auto target = weak.lock()) {
                    target->restart = true;
                    request_close_of_all_windows(*target);
                }
            });
    } else {
        core->updates_unavailable = data.error();
    }

    struct Start {
        Core* core;
        Setup setup;
        std::optional<std::string> failure;
    } start{core.get(), std::move(setup_), std::nullopt};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto& start = *static_cast<Start*>(data);
            if (start.setup) {
                App app = start.core->app();
                if (auto done = start.setup(app); !done) {
                    start.failure = done.error();
                    gtk_main_quit();
                }
            }
            return G_SOURCE_REMOVE;
        },
        &start, nullptr);
    gtk_main();
    if (start.failure) {
        return std::unexpected("setup failed: " + *start.failure);
    }
    if (core->restart) {
        return std::unexpected(updater::exec_program(core->program_file, own_arguments()));
    }
    return core->exit_code.load();
}

}  // namespace quorvel::shell
