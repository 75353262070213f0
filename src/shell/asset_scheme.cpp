// Asset serving: the embedded asset table on the application's own scheme,
// each response carrying the page's content-security policy.
#include <string>

#include "shell/app_core.hpp"
#include "shell/assets.hpp"
#include "shell/grant.hpp"

namespace quorvel::shell {

namespace {

// Answers each request on the asset scheme. Only URIs with the application's own origin are looked
// up, so a URI of any other origin gets the same not-found error as a missing path.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* core = static_cast<Core*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const Asset* asset = nullptr;
    if (origin_of(uri) == own_origin) {
        asset = find_asset(core->context.assets, webkit_uri_scheme_request_get_path(request));
    }
    auto bytes =
        asset != nullptr
            ? unpack_asset(*asset)
            : std::expected<std::vector<std::uint8_t>, std::string>(std::unexpected("Not found"));
    // A missing asset and one that fails to unpack both finish the request with a not-found error
    // carrying the message.
    if (!bytes) {
        GError* error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = bytes->size();
    // g_bytes_new copies the vector's bytes, so the stream does not depend on this function's
    // locals. Each unref drops this function's reference once the next object holds its own.
    GBytes* body = g_bytes_new(bytes->data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    // asset is non-null here, because a null asset produced the error returned above.
    const std::string content_type(content_type_for(asset->path));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                core->context.content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // Lets CORS fetches from the application's own pages read the response. own_origin.data() ends
    // in a terminator because it views a string literal.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", own_origin.data());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

// The handler's data is the core itself, so the core must outlive the context's use of this
// scheme.
void register_asset_scheme(WebKitWebContext* context, Core& core) {
    const std::string scheme(asset_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, &core, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // The page's module script and style sheet are fetched in CORS mode.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Remote pages may neither load nor navigate to the application's pages.
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace quorvel::shell
