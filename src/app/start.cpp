#include "app/start.hpp"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/nickname_saver.hpp"
#include "app/profile.hpp"
#include "app/settings_store.hpp"
#include "session/endpoint.hpp"
#include "session/session.hpp"
#include "shell/engine_tuning.hpp"

namespace quorvel::app {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// The desktop's colour in each look, shown by the window until the page draws its first frame.
std::string desktop_colour(SettingsStore& settings) {
    auto lock = settings.lock();
    return lock && lock->current().theme == "midnight" ? "#111a2a" : "#c0c0c0";
}

[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// Each snapshot is written, kept and carried in buffers of up to a few megabytes, many times a
// second. With the allocator's defaults such a buffer is mapped afresh, or its pages are handed
// back when it is freed, so every snapshot faults in and zeroes its pages again, and each unmap
// interrupts every core that runs a thread of the process. Kept in the heap, the pages of one
// snapshot serve the next.
void keep_large_buffers() {
    constexpr int mmap_threshold = 32 * 1024 * 1024;  // the largest the allocator takes
    constexpr int trim_threshold = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, mmap_threshold);
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
}

// Builds the manifest on a thread of its own with an 8 MiB stack.
std::expected<shell::Context, std::string> build_context_on_startup_thread() {
    struct Job {
        std::optional<std::expected<shell::Context, std::string>> result;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    const int failed = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->result = context_thread_body();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(failed)));
    }
    pthread_setname_np(thread, "quorvel-context");
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

}  // namespace

void process_main(std::vector<std::string> arguments) {
    keep_large_buffers();
    shell::tune_web_engine();
    const int status = run_app(std::move(arguments));
    // GTK and WebKit offer no orderly teardown, and the runtime's workers may
    // still hold the session: leave without running destructors.
    std::fflush(nullptr);
    std::_Exit(status);
}

int run_app(std::vector<std::string> arguments) {
    // One worker: every task on it waits without blocking (the nickname's disk writes have a
    // thread of their own), and a second one added only the hand-over of the session's wake-ups
    // from thread to thread, kernel time in a busy channel.
    session::Runtime runtime{1};
    shell::Builder builder;
    builder.setup([&](shell::App& app) { return setup_app(app, runtime, arguments); })
        .on_window_event([&](shell::App& app, shell::Window& window, shell::WindowEvent& event) {
            handle_window_event(runtime, app, window, event);
        })
        .invoke_handler([&](shell::App& app, shell::Invoke& invoke) {
            return dispatch_command(runtime, app, invoke);
        })
        .automation(std::ranges::find(arguments, automation_switch) != arguments.end());

    auto context = build_context_on_startup_thread();
    if (!context) {
        fatal("creating the application context failed: " + context.error());
    }
    auto status = builder.run(std::move(*context));
    if (!status) {
        fatal("Quorvel runtime failed: " + status.error());
    }
    return *status;
}

std::expected<void, std::string> setup_app(shell::App& app, session::Runtime& runtime,
                                           std::span<const std::string> arguments) {
    auto endpoint = session::load_server_endpoint();
    if (!endpoint) {
        return std::unexpected(endpoint.error());
    }
    auto profile = profile_from_arguments(arguments);
    if (!profile) {
        return std::unexpected(profile.error());
    }
    auto folder = app.app_local_data_dir();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    std::shared_ptr<SettingsStore> settings = load_preferences(preferences_path(*folder, *profile));
    auto nicknames = std::make_shared<NicknameSaver>(settings);
    auto session =
        std::make_shared<session::Session>(session::start_session(runtime, *endpoint, nicknames));
    app.manage(session);
    app.manage(settings);
    app.manage(nicknames);
    folder = app.app_local_data_dir();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    auto window = app.create_window({
        .label = "main",
        .title = "Quorvel \u2014 Kep Kep. Talk Talk.",
        .width = 1000,
        .height = 700,
        .min_width = 640,
        .min_height = 480,
        .data_directory = webview_data_path(*folder, *profile),
        .background = desktop_colour(*settings),
    });
    if (!window) {
        return std::unexpected(window.error());
    }
    return {};
}

void handle_window_event(session::Runtime& runtime, shell::App& app, shell::Window&,
                         shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::CloseRequested) {
        return;
    }
    event.prevent_close();
    const auto session = app.state<session::Session>();
    if (!session) {
        app.exit(0);
        return;
    }
    // The session is done before the exit: the nickname it confirmed last reaches the disk.
    session::spawn_shutdown(runtime, *session,
                            [app, nicknames = app.state<NicknameSaver>()](int status) {
                                if (nicknames) {
                                    nicknames->finish();
                                }
                                app.exit(status);
                            });
}

}  // namespace quorvel::app
