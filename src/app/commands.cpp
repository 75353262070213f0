/*
 * Decodes and routes the page's native commands. dispatch_command maps the call's name to a
 * contract Command. It then either answers on the main thread before it returns, or spawns a
 * detached coroutine on the session runtime that decodes the arguments, sends a session command
 * and answers once that command completes. Session commands use the Session state held by the app,
 * subscribe and acknowledge reach that session's snapshot store, and the preference commands go
 * through SettingsStore. A success resolves with null, except get_preferences, which resolves with
 * the serialized preferences; every failure rejects with an error text.
 */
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
#include "quorvel/contract.hpp"
#include "session/session.hpp"
#include "session/snapshot_store.hpp"
#include "session/snapshot_subscriber.hpp"
#include "shell/arguments.hpp"

namespace quorvel::app {

namespace {

using contract::Command;
using shell::Arguments;
using shell::Invoke;
namespace keys = contract::args;
using CommandAnswer = std::expected<void, std::string>;

// Success resolves with the JSON text null; failure rejects with the error text unchanged.
void answer(const Invoke& invoke, const CommandAnswer& result) {
    if (result) {
        invoke.responder.resolve("null");
    } else {
        invoke.responder.reject(result.error());
    }
}

// For example, connect with "Session" gives "state not managed for field `state` on command
// `connect`: Session is not registered".
std::string missing_state(const Invoke& invoke, std::string_view type) {
    return "state not managed for field `state` on command `" + invoke.command +
           "`: " + std::string(type) + " is not registered";
}

// Builds the command that one session call asks for, after its decoding and checks.
using SessionDecoder = std::expected<session::SessionCommand, std::string> (*)(const Arguments&);

// The nickname must decode as a string and pass validate_nickname; the first error found is the
// one returned.
std::expected<session::SessionCommand, std::string> connect_command(const Arguments& arguments) {
    auto nickname = arguments.string(keys::connect::nickname);
    if (!nickname) {
        return std::unexpected(nickname.error());
    }
    if (auto valid = protocol::validate_nickname(*nickname); !valid) {
        return std::unexpected(valid.error());
    }
    return session::Connect{std::move(*nickname)};
}

std::expected<session::SessionCommand, std::string> disconnect_command(const Arguments&) {
    return session::Disconnect{};
}

// input is decoded before target, so a call missing both reports input; both must decode before
// check_execute runs.
std::expected<session::SessionCommand, std::string> execute_command(const Arguments& arguments) {
    auto input = arguments.string(keys::execute::input);
    if (!input) {
        return std::unexpected(input.error());
    }
    auto target = arguments.string(keys::execute::target);
    if (!target) {
        return std::unexpected(target.error());
    }
    if (auto checked = check_execute(*input, *target); !checked) {
        return std::unexpected(checked.error());
    }
    return session::Execute{std::move(*input), std::move(*target)};
}

std::expected<session::SessionCommand, std::string> close_view_command(const Arguments& arguments) {
    auto view_id = arguments.string(keys::close_view::viewId);
    if (!view_id) {
        return std::unexpected(view_id.error());
    }
    return session::CloseView{std::move(*view_id)};
}

std::expected<session::SessionCommand, std::string> clear_view_command(const Arguments& arguments) {
    auto view_id = arguments.string(keys::clear_view::viewId);
    if (!view_id) {
        return std::unexpected(view_id.error());
    }
    return session::ClearView{std::move(*view_id)};
}

// The session pointer is looked up by the handler, but the null check, the decoding and the answer
// all happen inside the task on the runtime's executor.
asio::awaitable<void> session_task(std::shared_ptr<session::Session> session, Invoke invoke,
                                   SessionDecoder decode) {
    if (!session) {
        invoke.responder.reject(missing_state(invoke, "Session"));
        co_return;
    }
    auto command = decode(Arguments::parse(invoke.command, invoke.args));
    if (!command) {
        invoke.responder.reject(command.error());
        co_return;
    }
    // The answer waits until the session has finished with the command.
    answer(invoke, co_await session::send_command(*session, std::move(*command)));
}

// A session command: decoded, checked and sent from a task of its own.
template <Command command>
bool in_session_task(session::Runtime& runtime, const shell::App& app, Invoke& invoke,
                     SessionDecoder decode) {
    // A contract that lists this command as main-thread makes this a compile error.
    static_assert(contract::runs_as_task(command), "the contract runs it on the main thread");
    // invoke is moved into the coroutine, so the handler's object is left moved-from; detached
    // means nothing waits for the task or sees its result.
    asio::co_spawn(runtime.executor(),
                   session_task(app.state<session::Session>(), std::move(invoke), decode),
                   asio::detached);
    // True means the call was taken; the answer comes later from the task.
    return true;
}

// A main-thread command: answered before the handler returns.
template <Command command, class Run>
bool on_main_thread(Run run) {
    // The mirror of the task check: a command that the contract runs as a task cannot be run here.
    static_assert(!contract::runs_as_task(command), "the contract runs it as a task");
    run();
    return true;
}

// The page's push channel as the snapshot store's subscriber. Sends only queue
// the text for the main thread, so they never wait for it.
class ChannelSubscriber final : public session::SnapshotSubscriber {
  public:
    // Owns the channel; the subscriber takes it over when constructed.
    explicit ChannelSubscriber(shell::Channel channel) : channel_(std::move(channel)) {}
    // Always reports success, so the store never sees a failure from this subscriber.
    std::expected<void, std::string> send(std::string json) override {
        channel_.send(std::move(json));
        return {};
    }

  private:
    shell::Channel channel_;
};

// A missing Session and a Session with a null store both give the same missing-state text for
// "Session".
std::expected<std::shared_ptr<session::SnapshotStore>, std::string> snapshot_store(
    const shell::App& app, const Invoke& invoke) {
    const auto session = app.state<session::Session>();
    if (!session || !session->store) {
        return std::unexpected(missing_state(invoke, "Session"));
    }
    return session->store;
}

// Checks run in order: the store first, then the channel argument, then the lookup of the channel
// it refers to; a lookup failure is wrapped by refusal with the argument's key.
CommandAnswer run_subscribe(const shell::App& app, const Invoke& invoke) {
    auto store = snapshot_store(app, invoke);
    if (!store) {
        return std::unexpected(store.error());
    }
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    auto reference = arguments.value(keys::subscribe::channel);
    if (!reference) {
        return std::unexpected(reference.error());
    }
    auto channel = invoke.channel(**reference);
    if (!channel) {
        return std::unexpected(arguments.refusal(keys::subscribe::channel, channel.error()));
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
    // The revision must decode as an unsigned 64-bit number before the store is told.
    auto revision = arguments.u64(keys::acknowledge::revision);
    if (!revision) {
        return std::unexpected(revision.error());
    }
    (*store)->acknowledge_snapshot(*revision);
    return {};
}

CommandAnswer run_window_action(const Invoke& invoke) {
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    auto request = arguments.value(keys::window_action::request);
    if (!request) {
        return std::unexpected(request.error());
    }
    // A request that does not decode is reported through refusal with the request key and the
    // decoder's text.
    auto action = decode_window_action(**request);
    if (!action) {
        return std::unexpected(arguments.refusal(keys::window_action::request, action.error()));
    }
    return window_action(invoke.window, *action);
}

// A lock failure is returned as its text; otherwise the preferences are read through the lock into
// a copy and serialized.
std::expected<std::string, std::string> get_preferences(SettingsStore& store) {
    auto lock = store.lock();
    if (!lock) {
        return std::unexpected(lock.error());
    }
    const Preferences copy = lock->current();
    return serialize_preferences(copy);
}

// Answers through the responder itself, because success carries the preferences JSON rather than
// null.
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
    auto value = arguments.value(keys::save_preferences::preferences);
    if (!value) {
        return std::unexpected(value.error());
    }
    // The raw value is converted to Preferences; a failure is wrapped by refusal with the
    // preferences key.
    auto preferences = preferences_argument(**value);
    if (!preferences) {
        return std::unexpected(
            arguments.refusal(keys::save_preferences::preferences, preferences.error()));
    }
    return save_preferences(*store, std::move(*preferences));
}

// Only decodes the two strings; open_feedback_mail checks the category and the message.
CommandAnswer run_feedback_mail(const Invoke& invoke) {
    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    auto category = arguments.string(keys::open_feedback_mail::category);
    if (!category) {
        return std::unexpected(category.error());
    }
    auto message = arguments.string(keys::open_feedback_mail::message);
    if (!message) {
        return std::unexpected(message.error());
    }
    return open_feedback_mail(*category, *message);
}

}  // namespace

// The explicit length of 3 keeps the NUL in the searched set; without it the literal would end at
// its first byte and be empty.
std::expected<void, std::string> check_execute(std::string_view input, std::string_view target) {
    if (input.size() > keys::execute::input_most_bytes ||
        input.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
        return std::unexpected("Input contains unsafe characters or is too long");
    }
    if (target.size() > protocol::max_target_bytes) {
        return std::unexpected("Invalid conversation target");
    }
    return {};
}

// False means the name is not a contract command, and the call is left untouched.
bool dispatch_command(session::Runtime& runtime, shell::App& app, shell::Invoke& invoke) {
    const auto command = contract::command_named(invoke.command);
    if (!command) {
        return false;
    }
    // Every command of the contract has its case: one added there fails this switch.
    switch (*command) {
        case Command::subscribe:
            return on_main_thread<Command::subscribe>(
                [&] { answer(invoke, run_subscribe(app, invoke)); });
        case Command::acknowledge:
            return on_main_thread<Command::acknowledge>(
                [&] { answer(invoke, run_acknowledge(app, invoke)); });
        case Command::connect:
            return in_session_task<Command::connect>(runtime, app, invoke, connect_command);
        case Command::disconnect:
            return in_session_task<Command::disconnect>(runtime, app, invoke, disconnect_command);
        case Command::execute:
            return in_session_task<Command::execute>(runtime, app, invoke, execute_command);
        case Command::close_view:
            return in_session_task<Command::close_view>(runtime, app, invoke, close_view_command);
        case Command::clear_view:
            return in_session_task<Command::clear_view>(runtime, app, invoke, clear_view_command);
        case Command::get_preferences:
            return on_main_thread<Command::get_preferences>(
                [&] { run_get_preferences(app, invoke); });
        case Command::save_preferences:
            return on_main_thread<Command::save_preferences>(
                [&] { answer(invoke, run_save_preferences(app, invoke)); });
        case Command::window_action:
            return on_main_thread<Command::window_action>(
                [&] { answer(invoke, run_window_action(invoke)); });
        case Command::open_feedback_mail:
            return on_main_thread<Command::open_feedback_mail>(
                [&] { answer(invoke, run_feedback_mail(invoke)); });
    }
    // Reached only when the command holds a value outside the listed enumerators.
    return false;
}

}  // namespace quorvel::app
