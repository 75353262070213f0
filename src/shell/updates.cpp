// The update component's wiring into the shell, and the restart that follows
// an installed update: the orderly shutdown closes every window, the event
// loop ends, and the installed program file starts in place of this process.
#include <fstream>
#include <string>
#include <vector>

#include "shell/app_core.hpp"
#include "shell/paths.hpp"
#include "shell/updater/updater.hpp"

namespace quorvel::shell {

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

void prepare_updates(Core& core) {
    std::error_code program_error;
    core.program_file = std::filesystem::canonical("/proc/self/exe", program_error);
    auto data = app_local_data_dir(core.context.identifier);
    if (!data) {
        core.updates_unavailable = data.error();
        return;
    }
    std::weak_ptr<Core> weak = core.self;
    core.updates = std::make_unique<UpdateCommands>(core.context, *data / "updates",
                                                    core.program_file, [weak] {
                                                        if (auto target = weak.lock()) {
                                                            target->restart = true;
                                                            request_close_of_all_windows(*target);
                                                        }
                                                    });
}

std::expected<int, std::string> finish_run(Core& core) {
    if (core.restart) {
        return std::unexpected(updater::exec_program(core.program_file, own_arguments()));
    }
    return core.exit_code.load();
}

}  // namespace quorvel::shell
