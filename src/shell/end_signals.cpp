// The end signals: what a desktop session sends at logout (SIGTERM), a
// terminal's interrupt (SIGINT) and hang-up (SIGHUP) close the windows as
// their close buttons would, so that the application's listener runs its
// orderly shutdown instead of the process dying on the spot. GLib notes the
// signal in its handler and calls these sources from the event loop, so
// nothing here runs inside a signal handler.
#include <glib-unix.h>

#include <csignal>

#include "shell/app_core.hpp"

namespace quorvel::shell {

namespace {

gboolean on_end_signal(gpointer data) {
    Core& core = *static_cast<Core*>(data);
    if (core.windows.empty()) {
        // No window yet whose close could end the process: end the loop itself.
        gtk_main_quit();
        return G_SOURCE_CONTINUE;
    }
    for (const auto& window : core.windows) {
        static_cast<void>(Window(window).close());
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

EndSignals::EndSignals(Core& core) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sources_.push_back(g_unix_signal_add(signal, on_end_signal, &core));
    }
}

EndSignals::~EndSignals() {
    for (const guint source : sources_) {
        g_source_remove(source);
    }
}

}  // namespace quorvel::shell
