// The engine's context of the page's script values in this process. The engine makes one when
// a page's message or a script's result first needs it, and drops it 10 s after its last use;
// dropping it destroys a whole script machine, a spike that lands in the middle of the quiet
// spell that follows any traffic. Held here from one message to the next, the old one goes
// just after a message arrives in a new one, while the machine is busy with that message.
#pragma once

#include <jsc/jsc.h>

namespace quorvel::shell {

class ScriptValueContext {
  public:
    ScriptValueContext() = default;
    ScriptValueContext(const ScriptValueContext&) = delete;
    ScriptValueContext& operator=(const ScriptValueContext&) = delete;
    ~ScriptValueContext();

    // Holds `context`, the context of a value that has just arrived. Main thread only.
    void keep(JSCContext* context);

  private:
    JSCContext* held_ = nullptr;
};

}  // namespace quorvel::shell
