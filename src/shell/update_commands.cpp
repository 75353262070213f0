#include "shell/update_commands.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "shell/shell.hpp"
#include "shell/updater/updater.hpp"

namespace quorvel::shell {

struct UpdateCommands::State {
    updater::Updater updater;
    std::function<void()> request_restart;
};

namespace {

using nlohmann::json;

// The page's time limit, with the component's own ceiling.
std::chrono::milliseconds limit_of(const json& args, std::chrono::milliseconds fallback) {
    auto it = args.find("timeout");
    if (it == args.end() || !it->is_number_unsigned()) {
        return fallback;
    }
    return std::min(std::chrono::milliseconds(it->get<std::uint64_t>()), fallback);
}

std::optional<std::uint64_t> handle_of(const json& args) {
    auto it = args.find("handle");
    if (it == args.end() || !it->is_number_unsigned()) {
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

json offer_json(const updater::UpdateOffer& offer) {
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
    return json{{"event", "Finished"}};
}

}  // namespace

UpdateCommands::UpdateCommands(const Context& context, std::filesystem::path data_folder,
                               std::filesystem::path program_file,
                               std::function<void()> request_restart) {
    updater::UpdaterSettings settings;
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

void UpdateCommands::answer(Invoke& invoke) {
    json args = json::parse(invoke.args, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
        invoke.responder.reject("Command " + invoke.command + ": arguments must be a JSON object");
        return;
    }
    const std::string& command = invoke.command;
    const bool download = command == "updater:download";
    const bool download_and_install = command == "updater:download_and_install";
    const bool install = command == "updater:install";
    if (command != "updater:check" && !download && !download_and_install && !install) {
        invoke.responder.reject("Command " + command + " not found");
        return;
    }

    std::optional<Channel> events;
    std::optional<std::uint64_t> handle;
    if (command != "updater:check") {
        handle = handle_of(args);
        if (!handle) {
            invoke.responder.reject("Command " + command + ": invalid args `handle`");
            return;
        }
    }
    if (download || download_and_install) {
        auto reference = args.find("onEvent");
        auto channel = reference == args.end()
                           ? std::expected<Channel, std::string>(std::unexpected("missing"))
                           : invoke.channel(*reference);
        if (!channel) {
            invoke.responder.reject("Command " + command +
                                    ": invalid args `onEvent`: " + channel.error());
            return;
        }
        events = *channel;
    }

    // Transfers block for seconds: keep them off the main thread.
    std::thread([state = state_, responder = invoke.responder, command, handle, events,
                 check_limit = limit_of(args, std::chrono::milliseconds(15000)),
                 download_limit = limit_of(args, std::chrono::milliseconds(120000)), download,
                 download_and_install, install] {
        updater::Updater& updater = state->updater;
        if (!handle) {
            auto offer = updater.check(check_limit);
            if (!offer) {
                responder.reject(offer.error());
            } else {
                responder.resolve(*offer ? offer_json(**offer).dump() : "null");
            }
            return;
        }
        if (download || download_and_install) {
            auto done = updater.download(
                *handle,
                [&](const updater::DownloadEvent& e) { events->send(event_json(e).dump()); },
                download_limit);
            if (!done) {
                responder.reject(done.error());
                return;
            }
        }
        if (install || download_and_install) {
            if (auto installed = updater.install(*handle); !installed) {
                responder.reject(installed.error());
                return;
            }
            responder.resolve("null");
            state->request_restart();
            return;
        }
        responder.resolve("null");
    }).detach();
}

}  // namespace quorvel::shell
