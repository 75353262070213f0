#include "app/commands.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <memory>
#include <utility>

#include "app/feedback_mail.hpp"
#include "app/preferences_json.hpp"
#include "app/settings_store.hpp"
#include "app/window_action.hpp"
#include "protocol/name_checks.hpp"
#include "session/session.hpp"
#include "session/snapshot_store.hpp"
#include "session/snapshot_subscriber.hpp"
#include "shell/arguments.hpp"

namespace quorvel::app {

namespace {

using shell::Arguments;
using shell::Invoke;
using CommandAnswer = std::expected<void, std::string>;

void answer(const Invoke& invoke, const CommandAnswer& result) {
    if (result) {
        invoke.responder.resolve("null");
    } else {
        invoke.responder.reject(result.error());
    }
}

std::string missing_state(const Invoke& invoke, std::string_view type) {
    return "state not managed for field `state` on command `" + invoke.command +
           "`: " + std::string(type) + " is not registered";
}

// The command that a session call asks for, after its decoding and checks.
std::expected<session::SessionCommand, std::string> session_command(const Invoke& invoke) {
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    if (invoke.command == "connect") {
        auto nickname = arguments.string("nickname");
        if (!nickname) {
            return std::unexpected(nickname.error());
        }
        if (auto valid = protocol::validate_nickname(*nickname); !valid) {
            return std::unexpected(valid.error());
        }
        return session::Connect{std::move(*nickname)};
    }
    if (invoke.command == "disconnect") {
        return session::Disconnect{};
    }
    if (invoke.command == "execute") {
        auto input = arguments.string("input");
        if (!input) {
            return std::unexpected(input.error());
        }
        auto target = arguments.string("target");
        if (!target) {
            return std::unexpected(target.error());
        }
        if (auto checked = check_execute(*input, *target); !checked) {
            return std::unexpected(checked.error());
        }
        return session::Execute{std::move(*input), std::move(*target)};
    }
    auto view_id = arguments.string("viewId");
    if (!view_id) {
        return std::unexpected(view_id.error());
    }
    if (invoke.command == "close_view") {
        return session::CloseView{std::move(*view_id)};
    }
    return session::ClearView{std::move(*view_id)};
}

asio::awaitable<void> session_task(std::shared_ptr<session::Session> session, Invoke invoke) {
    if (!session) {
        invoke.responder.reject(missing_state(invoke, "Session"));
        co_return;
    }
    auto command = session_command(invoke);
    if (!command) {
        invoke.responder.reject(command.error());
        co_return;
    }
    answer(invoke, co_await session::send_command(*session, std::move(*command)));
}

bool is_session_command(std::string_view command) {
    return command == "connect" || command == "disconnect" || command == "execute" ||
           command == "close_view" || command == "clear_view";
}

// The page's push channel as the snapshot store's subscriber. Sends only queue
// the text for the main thread, so they never wait for it.
class ChannelSubscriber final : public session::SnapshotSubscriber {
  public:
    explicit ChannelSubscriber(shell::Channel channel) : channel_(std::move(channel)) {}
    std::expected<void, std::string> send(std::string json) override {
        channel_.send(json);
        return {};
    }

  private:
    shell::Channel channel_;
};

std::expected<std::shared_ptr<session::SnapshotStore>, std::string> snapshot_store(
    const shell::App& app, const Invoke& invoke) {
    const auto session = app.state<session::Session>();
    if (!session || !session->store) {
        return std::unexpected(missing_state(invoke, "Session"));
    }
    return session->store;
}

CommandAnswer run_subscribe(const shell::App& app, const Invoke& invoke) {
    auto store = snapshot_store(app, invoke);
    if (!store) {
        return std::unexpected(store.error());
    }
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    auto reference = arguments.value("channel");
    if (!reference) {
        return std::unexpected(reference.error());
    }
    auto channel = invoke.channel(**reference);
    if (!channel) {
        return std::unexpected(arguments.refusal("channel", channel.error()));
    }
    (*store)->subscribe_snapshots(std::make_unique<ChannelSubscriber>(std::move(*channel)));
    return {};
}

CommandAnswer run_acknowledge(const shell::App& app, const Invoke& invoke) {
    auto store = snapshot_store(app, invoke);
    if (!store) {
        return std::unexpected(store.error());
    }
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    auto revision = arguments.u64("revision");
    if (!revision) {
        return std::unexpected(revision.error());
    }
    (*store)->acknowledge_snapshot(*revision);
    return {};
}

CommandAnswer run_window_action(const Invoke& invoke) {
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    auto request = arguments.value("request");
    if (!request) {
        return std::unexpected(request.error());
    }
    auto action = decode_window_action(**request);
    if (!action) {
        return std::unexpected(arguments.refusal("request", action.error()));
    }
    return window_action(invoke.window, *action);
}

std::expected<std::string, std::string> get_preferences(SettingsStore& store) {
    auto lock = store.lock();
    if (!lock) {
        return std::unexpected(lock.error());
    }
    const Preferences copy = lock->current();
    return serialize_preferences(copy);
}

void run_get_preferences(const shell::App& app, const Invoke& invoke) {
    const auto store = app.state<SettingsStore>();
    if (!store) {
        invoke.responder.reject(missing_state(invoke, "SettingsStore"));
        return;
    }
    auto preferences = get_preferences(*store);
    if (preferences) {
        invoke.responder.resolve(*preferences);
    } else {
        invoke.responder.reject(preferences.error());
    }
}

CommandAnswer run_save_preferences(const shell::App& app, const Invoke& invoke) {
    const auto store = app.state<SettingsStore>();
    if (!store) {
        return std::unexpected(missing_state(invoke, "SettingsStore"));
    }
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    auto value = arguments.value("preferences");
    if (!value) {
        return std::unexpected(value.error());
    }
    auto preferences = preferences_argument(**value);
    if (!preferences) {
        return std::unexpected(arguments.refusal("preferences", preferences.error()));
    }
    return save_preferences(*store, std::move(*preferences));
}

CommandAnswer run_feedback_mail(const Invoke& invoke) {
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    auto category = arguments.string("category");
    if (!category) {
        return std::unexpected(category.error());
    }
    auto message = arguments.string("message");
    if (!message) {
        return std::unexpected(message.error());
    }
    return open_feedback_mail(*category, *message);
}

}  // namespace

std::expected<void, std::string> check_execute(std::string_view input, std::string_view target) {
    if (input.size() > 2048 ||
        input.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
        return std::unexpected("Input contains unsafe characters or is too long");
    }
    if (target.size() > 100) {
        return std::unexpected("Invalid conversation target");
    }
    return {};
}

bool dispatch_command(session::Runtime& runtime, shell::App& app, shell::Invoke& invoke) {
    const std::string& command = invoke.command;
    if (is_session_command(command)) {
        asio::co_spawn(runtime.executor(),
                       session_task(app.state<session::Session>(), std::move(invoke)),
                       asio::detached);
        return true;
    }
    if (command == "subscribe") {
        answer(invoke, run_subscribe(app, invoke));
        return true;
    }
    if (command == "acknowledge") {
        answer(invoke, run_acknowledge(app, invoke));
        return true;
    }
    if (command == "get_preferences") {
        run_get_preferences(app, invoke);
        return true;
    }
    if (command == "save_preferences") {
        answer(invoke, run_save_preferences(app, invoke));
        return true;
    }
    if (command == "window_action") {
        answer(invoke, run_window_action(invoke));
        return true;
    }
    if (command == "open_feedback_mail") {
        answer(invoke, run_feedback_mail(invoke));
        return true;
    }
    return false;
}

}  // namespace quorvel::app
