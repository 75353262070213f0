// Command admission: every call the page posts is read, checked against the
// grant for the calling window and origin, and only then answered by the
// shell (its own operations) or handed to the application's handler. The
// calls and the page's standing request travel on the shell's IPC scheme.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "quorvel/contract.hpp"
#include "shell/app_core.hpp"
#include "shell/grant.hpp"
#include "shell/page_road.hpp"

namespace quorvel::shell {

namespace {

// The shell's own operations: the version query and the update component.
void answer_shell_command(Core& core, Invoke& invoke) {
    const auto command = contract::shell_command_named(invoke.command);
    if (!command) {
        invoke.responder.reject("Command " + invoke.command + " not found");
        return;
    }
    if (*command == contract::ShellCommand::app_version) {
        invoke.responder.resolve(
            nlohmann::json(core.context.version)
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else if (core.updates) {
        core.updates->answer(*command, invoke);
    } else {
        invoke.responder.reject(core.updates_unavailable);
    }
}

// Admits a call of a page of `origin`. A page of the application's own has its answer on its
// road; the refusal of another page's call is returned, as it has no road to be answered on.
std::expected<void, std::string> admit_call(const std::shared_ptr<WindowImpl>& window,
                                            std::string_view text, const std::string& origin,
                                            bool own) {
    Core& core = *window->core;
    auto parsed = parse_request(text);
    if (!parsed) {
        return {};
    }
    const std::uint64_t page = window->outbox->page();
    if (!parsed->request) {
        if (!own) {
            return std::unexpected(parsed->request.error());
        }
        Responder(window->outbox, page, parsed->id, "").reject(parsed->request.error());
        return {};
    }
    Request& request = *parsed->request;
    Responder responder(window->outbox, page, request.id, request.command);
    const auto admitted =
        admit(core.context.grant, core.own_origins, request.command, window->label, origin);
    if (!admitted && !own) {
        return std::unexpected(admitted.error());
    }
    if (!admitted) {
        responder.reject(admitted.error());
        return {};
    }
    Invoke invoke{std::move(request.command), std::move(request.args), Window(window),
                  std::move(responder),       window->outbox,          page,
                  std::move(request.channels)};
    if (invoke.command.find(':') != std::string::npos) {
        answer_shell_command(core, invoke);
        return {};
    }
    App app = core.app();
    if (!core.handler || !core.handler(app, invoke)) {
        invoke.responder.reject("Command " + invoke.command + " not found");
    }
    return {};
}

// The whole body of a request, which the engine hands over in memory.
std::string request_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) {
        return body;
    }
    char buffer[16384];
    for (;;) {
        const gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) {
            break;
        }
        body.append(buffer, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
    return body;
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
    Core& core = *static_cast<Core*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const auto window = std::ranges::find_if(
        core.windows, [view](const auto& impl) { return view != nullptr && impl->view == view; });
    if (window == core.windows.end()) {
        refuse_road_request(request, "Not a window of the application");
        return;
    }
    std::string origin = page_origin(**window);
    const bool own =
        !origin.empty() && std::ranges::find(core.own_origins, origin) != core.own_origins.end();
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (method == nullptr || std::string_view(method) != "POST") {
        refuse_road_request(request, "Not found");
    } else if (uri == ipc_next_uri && own) {
        (*window)->road.stand(request, std::move(origin));
    } else if (uri == ipc_call_uri) {
        const std::string body = request_body(request);
        const std::shared_ptr<WindowImpl> impl = *window;
        if (!own) {
            // Whatever page it is, it may read why: the refusal names only its own command.
            auto admitted = admit_call(impl, body, origin, false);
            finish_road_request(request, admitted ? std::string() : std::move(admitted.error()),
                                "*", admitted ? 200 : 403);
            return;
        }
        // What the call lets out, its own answer at least, goes back on the call's answer.
        impl->road.hold();
        static_cast<void>(admit_call(impl, body, origin, true));
        impl->outbox->flush();
        finish_road_request(request, impl->road.take(), origin);
    } else {
        refuse_road_request(request, "Not the application's page");
    }
}

}  // namespace

std::string page_origin(const WindowImpl& window) {
    const char* uri = window.view != nullptr ? webkit_web_view_get_uri(window.view) : nullptr;
    return origin_of(uri != nullptr ? uri : "");
}

void register_ipc_scheme(WebKitWebContext* context, Core& core) {
    const std::string scheme(ipc_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_ipc, &core, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // The page's origin is the asset scheme's: its fetches here are cross-origin, in CORS mode.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Not marked local: a page of another origin must reach the handler, which refuses each of
    // its calls with the reason and gives it no standing request.
}

}  // namespace quorvel::shell
