/*
 * Turns a feedback category and message into a mailto: link and opens it. feedback_link checks the
 * category against the contract's list, the message's size, NUL bytes and blankness; it then
 * percent-encodes a subject and the body, with the body's line breaks first written as CR LF.
 * open_feedback_mail uses the configured address and hands the link to GIO's default handler, and
 * any launch failure becomes one fixed text.
 */
#include "app/feedback_mail.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>

#include "protocol/text.hpp"
#include "quorvel/contract.hpp"
#include "quorvel/settings.hpp"

namespace quorvel::app {

namespace {

constexpr std::string_view invalid_feedback =
    "Choose a feedback category and enter a message within 2,000 UTF-8 bytes.";
constexpr std::string_view no_mail_program =
    "No working email application was opened. Copy the email details instead.";

constexpr auto& categories = contract::args::open_feedback_mail::category_one_of;

}  // namespace

// Works byte by byte, so multi-byte UTF-8 is encoded per byte: the en dash in the subject becomes
// "%E2%80%93" and a space becomes "%20". The reserve covers the worst case of three bytes out per
// byte in.
std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            out += c;
        } else {
            out += '%';
            // High nibble first, then low, in upper-case hex.
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

// For example, "a\rb\n" becomes "a\r\nb\r\n". A CR LF pair stays a single break because the LF is
// skipped after its CR.
std::string mail_body(std::string_view message) {
    std::string body;
    body.reserve(message.size() + message.size() / 8);
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\r') {
            if (i + 1 < message.size() && message[i + 1] == '\n') {
                ++i;
            }
            body += "\r\n";
        } else if (message[i] == '\n') {
            body += "\r\n";
        } else {
            body += message[i];
        }
    }
    return body;
}

std::expected<std::string, std::string> feedback_link(std::string_view address,
                                                      std::string_view category,
                                                      std::string_view message) {
    const bool known = std::ranges::find(categories, category) != categories.end();
    // Every failure gives the same user-facing text. The size limit applies to the message before
    // CR LF conversion, so the encoded body may be longer.
    if (!known || message.size() > contract::args::open_feedback_mail::message_most_bytes ||
        message.find('\0') != std::string_view::npos || protocol::is_blank(message)) {
        return std::unexpected(std::string(invalid_feedback));
    }
    const std::string subject = "Quorvel \u2013 " + std::string(category);
    return "mailto:" + std::string(address) + "?subject=" + percent_encode(subject) +
           "&body=" + percent_encode(mail_body(message));
}

std::expected<void, std::string> open_feedback_mail(std::string_view category,
                                                    std::string_view message) {
    auto link = feedback_link(settings::feedback_address, category, message);
    if (!link) {
        return std::unexpected(link.error());
    }
    GError* error = nullptr;
    // The GError's own text is dropped, and the user sees only the fixed hint.
    if (!g_app_info_launch_default_for_uri(link->c_str(), nullptr, &error)) {
        g_clear_error(&error);
        return std::unexpected(std::string(no_mail_program));
    }
    return {};
}

}  // namespace quorvel::app
