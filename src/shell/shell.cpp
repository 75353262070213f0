// The application and its builder: managed state, the exit, and the event
// loop with the setup hook. Each other concern lives in its own file (see
// app_core.hpp).
#include "shell/shell.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "shell/app_core.hpp"
#include "shell/grant.hpp"
#include "shell/paths.hpp"

namespace quorvel::shell {

// Accepts only a reference that channel_reference decodes to an id, and only when that id is among
// those the page passed with this very call.
std::expected<Channel, std::string> Invoke::channel(const nlohmann::json& reference) const {
    const auto id = channel_reference(reference);
    if (!id) {
        return std::unexpected("expected a channel created by the page");
    }
    if (std::ranges::find(channels, *id) == channels.end()) {
        return std::unexpected("unknown channel " + std::to_string(*id));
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
    // try_emplace keeps the first value registered for a type, so a later manage of the same type
    // changes nothing and the pointer passed in is released.
    core_->states.try_emplace(type, std::move(value));
}

std::shared_ptr<void> App::get_state(std::type_index type) const {
    std::lock_guard lock(core_->state_mutex);
    const auto found = core_->states.find(type);
    // Null when no value of that type was registered, so App::state then yields a null
    // shared_ptr<T>.
    return found == core_->states.end() ? nullptr : found->second;
}

void App::exit(int code) const {
    // The code is stored atomically before the quit is posted, so it is in place when the loop
    // ends. The quit runs on the main loop, which lets exit be called from any thread, and only
    // quits when a loop is running.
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

std::expected<int, std::string> Builder::run(Context context) {
    // The window's class then matches the desktop entry, named for the identifier.
    g_set_prgname(context.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open a display (is DISPLAY set?)");
    }
    // Graphics are probed only after GTK has opened the display. A failed choice ends the run
    // before any core is built.
    const auto acceleration = choose_acceleration(probe_graphics());
    if (!acceleration) {
        return std::unexpected(acceleration.error());
    }
    auto core = std::make_shared<Core>();
    core->self = core;
    core->context = std::move(context);
    core->listener = std::move(listener_);
    core->handler = std::move(handler_);
    core->automation = automation_;
    core->acceleration = *acceleration;
    // The shell's own origin comes first, and a development URL adds its origin as a second own
    // origin.
    core->own_origins.emplace_back(own_origin);
    if (core->context.dev_url) {
        core->own_origins.push_back(origin_of(*core->context.dev_url));
    }
    prepare_updates(*core);

    // Start lives in this frame for the whole of gtk_main, so the idle callback may point at it.
    // The setup then runs on an early loop iteration, at high priority, ahead of default-priority
    // sources.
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
                    // A failed setup quits the loop at once, and run reports that failure instead
                    // of an exit code.
                    gtk_main_quit();
                }
            }
            return G_SOURCE_REMOVE;
        },
        &start, nullptr);
    // Signal handling lasts exactly as long as the loop, since end_signals is destroyed when run
    // returns.
    const EndSignals end_signals(*core);
    gtk_main();
    if (start.failure) {
        return std::unexpected("setup failed: " + *start.failure);
    }
    return finish_run(*core);
}

}  // namespace quorvel::shell
