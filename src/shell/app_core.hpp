// The running application as the shell's own files share it: the application
// core, the window behind each handle, and the entry points of each concern
// (asset serving, the web view, command admission, automation, updates and
// restart). Nothing outside src/shell includes this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/acceleration.hpp"
#include "shell/page_road.hpp"
#include "shell/script_values.hpp"
#include "shell/shell.hpp"
#include "shell/update_commands.hpp"

namespace quorvel::shell {

class CaretBlink;

struct Window::Impl {
    std::string label;
    App::Core* core = nullptr;
    GtkWidget* window = nullptr;  // null once destroyed
    WebKitWebView* view = nullptr;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
    PageRoad road;  // main thread only
};

struct App::Core {
    Context context;
    Builder::WindowListener listener;
    Builder::InvokeHandler handler;
    bool automation = false;
    Acceleration acceleration = Acceleration::Default;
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
    // None when the desktop keeps the caret steady or lets it blink for ever.
    std::shared_ptr<CaretBlink> caret_blink;
    ScriptValueContext script_values;

    App app() { return App(self.lock()); }
};

using Core = App::Core;
using WindowImpl = Window::Impl;

// Connects a signal of `instance` whose handler's data is the window: the
// connection holds the window's handle, so the handler never outlives it and
// never has to look it up. `window_of` gives the handle back inside the handler.
void connect_window_signal(gpointer instance, const char* signal, GCallback handler,
                           const std::shared_ptr<WindowImpl>& window);
inline const std::shared_ptr<WindowImpl>& window_of(gpointer data) {
    return *static_cast<const std::shared_ptr<WindowImpl>*>(data);
}

// Asset serving: the application's own pages come from the asset table on this
// scheme and host.
inline constexpr std::string_view asset_scheme = "quorvel";
inline constexpr std::string_view own_origin = "quorvel://localhost";
inline constexpr std::string_view entry_uri = "quorvel://localhost/index.html";
void register_asset_scheme(WebKitWebContext* context, Core& core);

// The web view: its context (one per application, holding the profile's data
// folder) and each window's view with its creation settings.
WebKitWebContext* make_web_context(Core& core, const std::filesystem::path& data_directory);
WebKitWebView* make_web_view(Core& core, const std::string& background);

// Command admission: the page's calls, posted on the shell's IPC scheme, checked
// against the grant and handed to the shell or the application; the same scheme
// carries the page's standing request for answers and channel messages.
void register_ipc_scheme(WebKitWebContext* context, Core& core);
// The origin of the page that a window shows; empty when it shows none.
std::string page_origin(const WindowImpl& window);

// The caret's blink: it stops after the desktop's blink timeout without input in any window,
// and starts again at the next key, click or return of the focus to a window.
void watch_caret_blink(Core& core, const std::shared_ptr<WindowImpl>& window);

// Automation: lets WebKitWebDriver drive the application's first window.
void allow_automation(WebKitWebContext* context, Core& core);

// The end signals (SIGTERM, SIGINT, SIGHUP) raise a close request on every window while this lives;
// with no window they end the event loop.
class EndSignals {
  public:
    explicit EndSignals(Core& core);
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;
    ~EndSignals();

  private:
    std::vector<guint> sources_;
};

// Updates and restart: the update operations for the core, and what follows the
// event loop once an update is installed (the exit code, or why the installed
// program could not start).
void prepare_updates(Core& core);
std::expected<int, std::string> finish_run(Core& core);

}  // namespace quorvel::shell
