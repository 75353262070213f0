// Command admission: every call the page posts is read, checked against the
// grant for the calling window and origin, and only then answered by the
// shell (its own operations) or handed to the application's handler.
#include <string>

#include <nlohmann/json.hpp>

#include "quorvel/contract.hpp"
#include "shell/app_core.hpp"
#include "shell/grant.hpp"
#include "shell/page_script.hpp"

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

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    const std::shared_ptr<WindowImpl>& window = window_of(data);
    Core& core = *window->core;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    core.script_values.keep(jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        return;
    }
    gchar* text = jsc_value_to_string(value);
    auto parsed = parse_request(text);
    g_free(text);
    if (!parsed) {
        return;
    }
    const std::uint64_t page = window->outbox->page();
    if (!parsed->request) {
        Responder(window->outbox, page, parsed->id, "").reject(parsed->request.error());
        return;
    }
    Request& request = *parsed->request;
    Responder responder(window->outbox, page, request.id, request.command);
    const char* uri = window->view != nullptr ? webkit_web_view_get_uri(window->view) : nullptr;
    const auto admitted = admit(core.context.grant, core.own_origins, request.command,
                                window->label, origin_of(uri != nullptr ? uri : ""));
    if (!admitted) {
        responder.reject(admitted.error());
        return;
    }
    Invoke invoke{std::move(request.command), std::move(request.args), Window(window),
                  std::move(responder),       window->outbox,          page,
                  std::move(request.channels)};
    if (invoke.command.find(':') != std::string::npos) {
        answer_shell_command(core, invoke);
        return;
    }
    App app = core.app();
    if (!core.handler || !core.handler(app, invoke)) {
        invoke.responder.reject("Command " + invoke.command + " not found");
    }
}

}  // namespace

void connect_command_road(WebKitUserContentManager* content,
                          const std::shared_ptr<WindowImpl>& window) {
    const std::string signal = "script-message-received::" + std::string(message_handler_name);
    connect_window_signal(content, signal.c_str(), G_CALLBACK(on_script_message), window);
    webkit_user_content_manager_register_script_message_handler(
        content, std::string(message_handler_name).c_str());
}

}  // namespace quorvel::shell
