/*
 * Turns the page's update commands into updater calls. answer maps the command to an Operation and
 * reads the handle, event channel and timeout from the call's arguments, refusing a bad one at
 * once. It then runs the updater on a detached thread, which answers through the call's responder.
 * A successful install resolves the call and only then requests the restart.
 */
#include "shell/update_commands.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "shell/arguments.hpp"
#include "shell/shell.hpp"
#include "shell/updater/updater.hpp"

namespace quorvel::shell {

// Held by shared_ptr so that each worker thread keeps the updater and the restart callback alive,
// even after UpdateCommands is destroyed.
struct UpdateCommands::State {
    updater::Updater updater;
    std::function<void()> request_restart;
};

namespace {

using nlohmann::json;

// The page's time limit when it gives one, within the operation's own.
std::chrono::milliseconds limit_of(const Arguments& arguments, std::string_view key,
                                   std::chrono::milliseconds ceiling) {
    // The page can only shorten the limit. For a download, 3000 ms stays 3000, while 500000 ms
    // becomes the 120000 ceiling; without a value the ceiling applies.
    const auto timeout = arguments.u64(key);
    return timeout ? std::min(std::chrono::milliseconds(*timeout), ceiling) : ceiling;
}

// What one update operation does, and the keys it reads.
struct Operation {
    // check is set alone, and download and install set together make download-and-install.
    bool check = false;
    bool download = false;
    bool install = false;
    // A key left empty names a value that the operation does not read.
    std::string_view handle_key = {};
    std::string_view events_key = {};
    std::string_view timeout_key = {};
};

json offer_json(const updater::UpdateOffer& offer) {
    // Parsed without exceptions, so text that is not JSON goes out as rawJson null instead of
    // failing the whole offer.
    json raw = json::parse(offer.raw_json, nullptr, false);
    return json{
        {"handle", offer.handle},
        {"version", offer.version},
        {"currentVersion", offer.current_version},
        {"date", offer.date ? json(*offer.date) : json(nullptr)},
        {"body", offer.notes ? json(*offer.notes) : json(nullptr)},
        {"rawJson", raw.is_discarded() ? json(nullptr) : raw},
    };
}

json event_json(const updater::DownloadEvent& event) {
    switch (event.kind) {
        case updater::DownloadEvent::Kind::Started:
            return json{{"event", "Started"},
                        {"data",
                         {{"contentLength",
                           event.content_length ? json(*event.content_length) : json(nullptr)}}}};
        case updater::DownloadEvent::Kind::Progress:
            return json{{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
        case updater::DownloadEvent::Kind::Finished:
            break;
    }
    // Finished carries no data and is reached when the switch breaks out for it.
    return json{{"event", "Finished"}};
}

}  // namespace

UpdateCommands::UpdateCommands(const Context& context, std::filesystem::path data_folder,
                               std::filesystem::path program_file,
                               std::function<void()> request_restart) {
    updater::UpdaterSettings settings;
    // Only the first configured endpoint is used, and with none the endpoint is an empty string.
    settings.endpoint = context.updater.endpoints.empty() ? "" : context.updater.endpoints.front();
    settings.pubkey = context.updater.pubkey;
    settings.require_signed_version = context.updater.require_signed_version;
    settings.trusted_comment_format = context.updater.trusted_comment_format;
    settings.platform = context.updater.platform;
    settings.current_version = context.version;
    settings.download_folder = std::move(data_folder);
    settings.program_file = std::move(program_file);
    state_ = std::shared_ptr<State>(
        new State{updater::Updater(std::move(settings)), std::move(request_restart)});
}

UpdateCommands::~UpdateCommands() = default;

void UpdateCommands::answer(contract::ShellCommand command, Invoke& invoke) {
    namespace keys = contract::args;
    using contract::ShellCommand;
    Operation operation;
    switch (command) {
        case ShellCommand::updater_check:
            operation = {.check = true, .timeout_key = keys::updater_check::timeout};
            break;
        case ShellCommand::updater_download:
            operation = {.download = true,
                         .handle_key = keys::updater_download::handle,
                         .events_key = keys::updater_download::onEvent,
                         .timeout_key = keys::updater_download::timeout};
            break;
        case ShellCommand::updater_download_and_install:
            operation = {.download = true,
                         .install = true,
                         .handle_key = keys::updater_download_and_install::handle,
                         .events_key = keys::updater_download_and_install::onEvent,
                         .timeout_key = keys::updater_download_and_install::timeout};
            break;
        case ShellCommand::updater_install:
            operation = {.install = true, .handle_key = keys::updater_install::handle};
            break;
        case ShellCommand::app_version:
            // app_version is a shell command but not an update operation, so it is refused here as
            // unknown.
            invoke.responder.reject("Command " + invoke.command + " not found");
            return;
    }

    const Arguments arguments = Arguments::parse(invoke.command, invoke.args);
    std::uint64_t handle = 0;
    // Every operation except check needs a handle, so a missing or invalid one refuses the call
    // before any thread starts.
    if (!operation.check) {
        auto value = arguments.u64(operation.handle_key);
        if (!value) {
            invoke.responder.reject(value.error());
            return;
        }
        handle = *value;
    }
    std::optional<Channel> events;
    if (operation.download) {
        auto reference = arguments.value(operation.events_key);
        if (!reference) {
            invoke.responder.reject(reference.error());
            return;
        }
        // The channel must be one the page created and passed in this same call. The refusal names
        // the argument key.
        auto channel = invoke.channel(**reference);
        if (!channel) {
            invoke.responder.reject(arguments.refusal(operation.events_key, channel.error()));
            return;
        }
        events = *channel;
    }
    // Check defaults to 15 s and transfers to 120 s.
    const auto limit = limit_of(
        arguments, operation.timeout_key,
        operation.check ? std::chrono::milliseconds(15000) : std::chrono::milliseconds(120000));

    // Transfers block for seconds: keep them off the main thread.
    std::thread([state = state_, responder = invoke.responder, operation, handle, events, limit] {
        updater::Updater& updater = state->updater;
        if (operation.check) {
            auto offer = updater.check(limit);
            if (!offer) {
                responder.reject(offer.error());
            } else {
                // An empty result (no update) resolves as JSON null, and an offer resolves as its
                // JSON object.
                responder.resolve(*offer ? offer_json(**offer).dump() : "null");
            }
            return;
        }
        if (operation.download) {
            // Events are sent to the page's channel from this thread as they arrive. events is
            // always set when download is.
            auto done = updater.download(
                handle,
                [&](const updater::DownloadEvent& e) { events->send(event_json(e).dump()); },
                limit);
            if (!done) {
                responder.reject(done.error());
                return;
            }
        }
        if (operation.install) {
            // For download-and-install, install runs only after the download succeeded, with the
            // same handle.
            if (auto installed = updater.install(handle); !installed) {
                responder.reject(installed.error());
                return;
            }
            // The call is resolved before the restart is requested, so the page's answer is sent
            // first.
            responder.resolve("null");
            state->request_restart();
            return;
        }
        responder.resolve("null");
    }).detach();
}

}  // namespace quorvel::shell
