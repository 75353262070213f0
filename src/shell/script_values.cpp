#include "shell/script_values.hpp"

namespace quorvel::shell {

ScriptValueContext::~ScriptValueContext() {
    if (held_ != nullptr) {
        g_object_unref(held_);
    }
}

void ScriptValueContext::keep(JSCContext* context) {
    if (context == held_) {
        return;
    }
    JSCContext* old = held_;
    held_ = JSC_CONTEXT(g_object_ref(context));
    if (old != nullptr) {
        // Not from within the handler of the value that arrived, where the engine is still
        // reading it: from the main loop, as the engine drops its own.
        g_idle_add(
            [](gpointer data) -> gboolean {
                g_object_unref(data);
                return G_SOURCE_REMOVE;
            },
            old);
    }
}

}  // namespace quorvel::shell
