#include "shell/engine_tuning.hpp"

#include <glib.h>

namespace quorvel::shell {

void tune_web_engine() {
    // The page's code is small and runs in short bursts per snapshot. The engine's top compiler
    // tier kept compiling it again under a flood of lines (a compiler thread busy for 1 % of a
    // core in a busy channel) and gave it nothing measurable; the tier below it stays.
    g_setenv("JSC_useFTLJIT", "false", FALSE);
    // One thread marks the page's small heap: parallel markers, one per core, spent more time
    // waiting on each other (yielding in turns) than marking, several times the cost of one
    // collection.
    g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
}

}  // namespace quorvel::shell
