/*
 * Fetches an HTTPS address with libcurl and streams the body to the caller's handlers. write_chunk
 * counts bytes against max_bytes and passes each chunk on. start_once reports the announced length
 * exactly once, before the first chunk or, for an empty body, after success. Transfer holds the
 * state these callbacks share with https_get, which turns the flags they set into specific errors
 * once curl stops.
 */
#include "shell/updater/https_fetch.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <memory>

namespace quorvel::shell::updater {
namespace {

struct Transfer {
    CURL* curl = nullptr;
    const FetchHandlers* handlers = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool started = false;
    bool too_large = false;
    bool aborted = false;
};

void start_once(Transfer& t) {
    if (t.started) {
        return;
    }
    t.started = true;
    std::optional<std::uint64_t> size;
    // The -1 remains when curl knows no length, as for a chunked response, and on_start then gets
    // no size.
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        size = static_cast<std::uint64_t>(length);
    }
    if (t.handlers->on_start) {
        t.handlers->on_start(size);
    }
}

std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    start_once(t);
    t.received += n;
    // Going over by one byte fails. With max_bytes 100, chunks of 60 and 50 bring received to 110,
    // and returning 0 makes curl stop with a write error.
    if (t.received > t.max_bytes) {
        t.too_large = true;
        return 0;
    }
    // A handler that returns false stops the transfer the same way, and the transfer is marked
    // aborted.
    if (t.handlers->on_chunk && !t.handlers->on_chunk(std::string_view(data, n))) {
        t.aborted = true;
        return 0;
    }
    return n;
}

CURLcode use_system_trust(CURL*, void* ssl_ctx, void*) {
    // Loads OpenSSL's default certificate locations into the TLS context, so the peer is checked
    // against the system store.
    return SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx)) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

std::expected<void, std::string> https_get(const std::string& url, std::chrono::milliseconds limit,
                                           std::uint64_t max_bytes, const FetchHandlers& handlers) {
    if (!url.starts_with("https://")) {
        return std::unexpected("Update addresses must use HTTPS");
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return std::unexpected("Cannot start the update transfer");
    }
    Transfer t{curl.get(), &handlers, max_bytes};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Both the first request and every redirect are limited to HTTPS, with at most five redirects.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for timeouts, which matters because the update commands run it
    // off the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // HTTP statuses of 400 and above fail the transfer instead of being delivered as body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, use_system_trust);
    // curl reads 0 as no limit at all; a limit of 0 is the smallest one.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max(limit, std::chrono::milliseconds(1)).count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Quorvel updater");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_chunk);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) {
        // An empty body never calls write_chunk, so on_start is raised here. start_once ignores
        // this call if a chunk came first.
        start_once(t);
        return {};
    }
    // The flags are checked before curl's code because both kinds of stop surface from curl as a
    // plain write error.
    if (t.too_large) {
        return std::unexpected("Update download is too large");
    }
    if (t.aborted) {
        return std::unexpected("Update download could not be stored");
    }
    return std::unexpected(std::string("Update transfer failed: ") + curl_easy_strerror(code));
}

}  // namespace quorvel::shell::updater
