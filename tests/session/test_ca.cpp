#include "test_ca.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvel::session::testing {
namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("test CA command failed: " + command);
    }
}

void make_server_cert(const TestCa& ca, const std::string& name, const std::string& san) {
    const std::string d = ca.dir.string() + "/";
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + d + name +
        ".key -out " + d + name + ".csr");
    std::ofstream(d + name + ".ext") << "subjectAltName=" << san
                                     << "\nbasicConstraints=CA:FALSE\n"
                                        "extendedKeyUsage=serverAuth\n";
    run("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d +
        "ca.key -CAcreateserial -days 2 -extfile " + d + name + ".ext -out " + d + name + ".pem");
}

TestCa create() {
    TestCa ca;
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-ca-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    ca.dir = pattern;
    ca.ca = ca.dir / "ca.pem";
    const std::string d = ca.dir.string() + "/";
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Quorvel Session Test CA' "
        "-keyout " +
        d + "ca.key -out " + d +
        "ca.pem "
        "-addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign");
    make_server_cert(ca, "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
    make_server_cert(ca, "other", "DNS:other.invalid");
    ca.localhost_cert = ca.dir / "localhost.pem";
    ca.localhost_key = ca.dir / "localhost.key";
    ca.other_cert = ca.dir / "other.pem";
    ca.other_key = ca.dir / "other.key";
    ::setenv("SSL_CERT_FILE", ca.ca.c_str(), 1);
    return ca;
}

// Removes the files when the test process ends.
struct OwnedCa {
    TestCa ca = create();
    ~OwnedCa() {
        std::error_code ignored;
        std::filesystem::remove_all(ca.dir, ignored);
    }
};

}  // namespace

const TestCa& test_ca() {
    static const OwnedCa owned;
    return owned.ca;
}

}  // namespace quorvel::session::testing
