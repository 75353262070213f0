// Feedback as an ordinary e-mail: the category and message become a mailto:
// link that the user's own mail program opens. The program sends nothing.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvel::app {

// RFC 3986 percent-encoding of every byte outside A-Z a-z 0-9 - . _ ~.
std::string percent_encode(std::string_view text);

// The message with every line break (CR LF, LF or CR) written as CR LF.
std::string mail_body(std::string_view message);

// The checked link "mailto:<address>?subject=...&body=...".
std::expected<std::string, std::string> feedback_link(std::string_view address,
                                                      std::string_view category,
                                                      std::string_view message);

// Opens the link with the default handler of mailto: links.
std::expected<void, std::string> open_feedback_mail(std::string_view category,
                                                    std::string_view message);

}  // namespace quorvel::app
