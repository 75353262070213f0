// The page's update operations (`updater:*`): each runs the blocking update
// component on a thread of its own and answers through the call's responder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "quorvel/contract.hpp"
#include "shell/context.hpp"
#include "shell/ipc.hpp"

namespace quorvel::shell {

struct Invoke;

class UpdateCommands {
  public:
    // `request_restart` runs once an update is installed: it starts the
    // orderly shutdown after which the shell starts the new program.
    UpdateCommands(const Context& context, std::filesystem::path data_folder,
                   std::filesystem::path program_file, std::function<void()> request_restart);
    ~UpdateCommands();

    // Answers one update operation; any other shell operation is refused as unknown.
    void answer(contract::ShellCommand command, Invoke& invoke);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quorvel::shell
