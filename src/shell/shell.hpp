// The desktop web-view application shell: the GTK main loop, windows that
// show the embedded page, named commands from the page under the window's
// grant, managed state, window operations and the close-request event.
//
// Unless said otherwise, everything here runs on the main thread (the thread
// that called `Builder::run`). `App::exit`, `App::state`, `Responder` and
// `Channel` may be used from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shell/context.hpp"
#include "shell/ipc.hpp"

namespace quorvel::shell {

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    // The web view's own data (storage, cache) lives here.
    std::filesystem::path data_directory;
    // What the view shows before the page draws, as GDK reads a colour ("#c0c0c0"); empty for the
    // toolkit's default.
    std::string background;
};

// A handle to one window. It may outlive the window; operations on a window
// that is gone fail. Copies may travel between threads, but operations run on
// the main thread only.
class Window {
  public:
    struct Impl;
    explicit Window(std::shared_ptr<Impl> impl);

    const std::string& label() const;
    std::expected<void, std::string> minimize() const;
    std::expected<void, std::string> maximize() const;
    std::expected<void, std::string> unmaximize() const;
    std::expected<void, std::string> set_inner_size(int width, int height) const;
    // Asks the window to close from the event loop, after the caller returns;
    // this raises its close request.
    std::expected<void, std::string> close() const;

  private:
    std::shared_ptr<Impl> impl_;
};

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed };
    Kind kind;
    // Keeps the window open after a close request.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

// One call from a page that passed the grant.
struct Invoke {
    std::string command;
    // The arguments exactly as the page wrote them: the JSON text of an object.
    std::string args;
    Window window;
    Responder responder;

    // The page's push channel that `reference` (a value inside `args`) names;
    // only a channel that the page created and passed with this call.
    std::expected<Channel, std::string> channel(const nlohmann::json& reference) const;

    std::shared_ptr<Outbox> outbox;
    std::uint64_t page = 0;
    std::vector<std::uint64_t> channels;  // the channels that the page passed
};

// The running application. Copies share one application.
class App {
  public:
    struct Core;
    explicit App(std::shared_ptr<Core> core);

    const Context& context() const;
    // The application's folder under the user's local data folder.
    std::expected<std::filesystem::path, std::string> app_local_data_dir() const;
    std::expected<Window, std::string> create_window(const WindowConfig& config) const;

    // Managed state, one value per type, registered once and found by type.
    template <class T>
    void manage(std::shared_ptr<T> value) const {
        put_state(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(get_state(typeid(T)));
    }

    // Ends the event loop; `Builder::run` then returns `code`. Any thread.
    void exit(int code) const;

  private:
    void put_state(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> get_state(std::type_index type) const;

    std::shared_ptr<Core> core_;
};

class Builder {
  public:
    using Setup = std::function<std::expected<void, std::string>(App&)>;
    using WindowListener = std::function<void(App&, Window&, WindowEvent&)>;
    // Returns whether it took the call; a call nobody takes is refused as unknown.
    using InvokeHandler = std::function<bool(App&, Invoke&)>;

    Builder& setup(Setup setup);
    Builder& on_window_event(WindowListener listener);
    Builder& invoke_handler(InvokeHandler handler);
    // Lets WebKitWebDriver drive the application's window; off unless asked.
    Builder& automation(bool allowed);

    // Runs the event loop on the calling thread until `App::exit`; the exit
    // code, or the reason the shell could not run (a failed setup included).
    // Meanwhile SIGTERM, SIGINT and SIGHUP raise a close request on every window.
    std::expected<int, std::string> run(Context context);

  private:
    Setup setup_;
    WindowListener listener_;
    InvokeHandler handler_;
    bool automation_ = false;
};

}  // namespace quorvel::shell
