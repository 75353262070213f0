/*
 * Holds, on the main thread, the text waiting for one page and that page's single standing next
 * request. Whenever a request stands, text waits and no call holds the text, everything waiting
 * leaves as one numbered hand-over. send and stand both end in answer, which uses up the standing
 * request; hold and take instead route the waiting text onto a call's answer.
 */
#include "shell/page_road.hpp"

#include <utility>

namespace quorvel::shell {

PageRoad::~PageRoad() {
    // Clearing here ensures a standing request is refused and its reference dropped rather than
    // leaked.
    clear();
}

void PageRoad::send(std::string batch) {
    // Most hand-overs are one batch: taken whole, not copied.
    if (waiting_.empty()) {
        waiting_ = std::move(batch);
    } else {
        waiting_ += batch;
    }
    answer();
}

void PageRoad::stand(WebKitURISchemeRequest* request, std::string origin) {
    if (standing_ != nullptr) {
        // stand took its own reference, so the replaced request is refused and then released.
        refuse_road_request(standing_, "Replaced by a newer request");
        g_object_unref(standing_);
    }
    standing_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    origin_ = std::move(origin);
    answer();
}

void PageRoad::hold() {
    held_ = true;
}

std::string PageRoad::take() {
    held_ = false;
    // An empty result leaves the hand-over number unspent. The page ignores an empty answer text.
    return waiting_.empty() ? std::string() : hand_over();
}

std::string PageRoad::hand_over() {
    // The first hand-over after construction or clear reads "h 1\n".
    std::string text = "h " + std::to_string(++handed_) + "\n";
    text += waiting_;
    waiting_.clear();
    return text;
}

void PageRoad::clear() {
    waiting_.clear();
    // A new page counts its hand-overs from 1.
    handed_ = 0;
    held_ = false;
    if (standing_ != nullptr) {
        // A page that has gone had its request stopped by the engine, which ignores this.
        refuse_road_request(standing_, "The page has gone");
        g_clear_object(&standing_);
    }
}

void PageRoad::answer() {
    // While a call holds the text, it stays for that call's answer even if a request stands.
    if (standing_ == nullptr || waiting_.empty() || held_) {
        return;
    }
    // standing_ is cleared first so that it never names a request already finished.
    WebKitURISchemeRequest* request = std::exchange(standing_, nullptr);
    finish_road_request(request, hand_over(), origin_);
    g_object_unref(request);
}

void finish_road_request(WebKitURISchemeRequest* request, std::string body,
                         const std::string& origin, unsigned status) {
    const gsize size = body.size();
    // The text is handed over as it is, not copied: the stream frees it once read.
    auto* text = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    // Any status other than 200 gets the reason phrase "Forbidden".
    webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Forbidden");
    webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void refuse_road_request(WebKitURISchemeRequest* request, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace quorvel::shell
