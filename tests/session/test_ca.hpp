#pragma once

#include <filesystem>

namespace quorvel::session::testing {

// A CA made once per test process with openssl, trusted through SSL_CERT_FILE, and two
// server certificates signed by it: one for localhost/127.0.0.1/::1, one for another name.
struct TestCa {
    std::filesystem::path dir;
    std::filesystem::path ca;
    std::filesystem::path localhost_cert;
    std::filesystem::path localhost_key;
    std::filesystem::path other_cert;
    std::filesystem::path other_key;
};

// Creates the files on first use and points SSL_CERT_FILE at the CA.
const TestCa& test_ca();

}  // namespace quorvel::session::testing
