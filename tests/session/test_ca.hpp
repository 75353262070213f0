#pragma once

#include <filesystem>

namespace quorvel::session::testing {

// A CA made once per test process with openssl, trusted through SSL_CERT_FILE, and server
// certificates: signed by it for localhost/127.0.0.1/::1 and for another name; and, all for
// localhost with the localhost key, a self-signed one, one that has expired, one not yet
// valid, and one from a CA that is not trusted.
struct TestCa {
    std::filesystem::path dir;
    std::filesystem::path ca;
    std::filesystem::path localhost_cert;
    std::filesystem::path localhost_key;
    std::filesystem::path other_cert;
    std::filesystem::path other_key;
    std::filesystem::path self_signed_cert;
    std::filesystem::path expired_cert;
    std::filesystem::path not_yet_valid_cert;
    std::filesystem::path unknown_issuer_cert;
};

// Creates the files on first use and points SSL_CERT_FILE at the CA.
const TestCa& test_ca();

}  // namespace quorvel::session::testing
