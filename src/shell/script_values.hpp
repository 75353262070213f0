// The engine's context of script values in this process. The engine makes one when the result
// of a script that the shell runs in the page first needs it (the caret's rest), and drops it
// 10 s after its last use; dropping it destroys a whole script machine, a spike in the middle of
// the quiet spell that follows. Held here from one result to the next, the old one goes just
// after a result arrives in a new one. The command road carries no script values at all.
#pragma once

#include <jsc/jsc.h>

namespace quorvel::shell {

class ScriptValueContext {
  public:
    ScriptValueContext() = default;
    ScriptValueContext(const ScriptValueContext&) = delete;
    ScriptValueContext& operator=(const ScriptValueContext&) = delete;
    ~ScriptValueContext();

    // Holds `context`, the context of a result that has just arrived. Main thread only.
    void keep(JSCContext* context);

  private:
    JSCContext* held_ = nullptr;
};

}  // namespace quorvel::shell
