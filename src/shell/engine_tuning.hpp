// The web engine's settings that live in the environment: JavaScriptCore reads its options there
// in each web process, which inherits the application's environment when the engine starts it.
#pragma once

namespace quorvel::shell {

// Sets them, leaving any that the user set. Call before any thread starts, since the environment
// is shared and not safe to change while others read it.
void tune_web_engine();

}  // namespace quorvel::shell
