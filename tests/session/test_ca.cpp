/*
 * Builds a throwaway certificate authority and a set of server certificates with the openssl
 * command line, in a fresh temporary directory, once per test process. create() makes the CA
 * first, then has make_server_cert sign the localhost and other certificates, makes a self-signed
 * one, has make_dated_cert sign fixed past and future windows, and finally signs one from a second
 * CA that is never trusted. The steps depend on their order: ca.pem and ca.key must exist before
 * any signing, and localhost.key before the self-signed and dated certificates. test_ca() keeps
 * the result in a function-local static whose destructor deletes the directory.
 */
#include "test_ca.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvel::session::testing {
namespace {

// Throws on any nonzero exit status. Output is discarded, so the message carries only the command
// text. Commands pass through the shell, which is why subjects containing spaces are quoted by the
// callers.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("test CA command failed: " + command);
    }
}

// Makes name.key and name.csr, writes name.ext, then signs with ca.key; -CAcreateserial creates
// the serial file on first use. The result is name.pem, valid for two days.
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

// One SAN list shared by the localhost, self-signed and dated certificates, so they differ from
// the good one only in what each test checks.
const std::string localhost_names = "DNS:localhost,IP:127.0.0.1,IP:::1";

// A localhost certificate for the localhost key, signed by the given CA for the given dates,
// through `openssl ca`, the one command that takes dates in the past and the future.
void make_dated_cert(const TestCa& ca, const std::string& name, const std::string& ca_name,
                     const std::string& start, const std::string& end) {
    const std::string d = ca.dir.string() + "/";
    // Each dated certificate gets its own database directory, so the index and serial files of one
    // run never clash with another.
    const std::string db = d + name + "-db/";
    std::filesystem::create_directories(db);
    std::ofstream(db + "index.txt");
    std::ofstream(db + "serial") << "1000\n";
    // A minimal configuration for `openssl ca`: database, new_certs_dir, serial, digest, and a
    // policy that requires only a commonName.
    std::ofstream(db + "ca.cnf") << "[ca]\ndefault_ca = dated\n[dated]\ndatabase = " << db
                                 << "index.txt\nnew_certs_dir = " << db << "\nserial = " << db
                                 << "serial\ndefault_md = sha256\npolicy = any\n"
                                    "unique_subject = no\n[any]\ncommonName = supplied\n";
    std::ofstream(db + "ext") << "subjectAltName=" << localhost_names
                              << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    // Reuses localhost.key, so this must run after make_server_cert has made the localhost
    // certificate.
    run("openssl req -new -key " + d + "localhost.key -subj /CN=localhost -out " + db + "csr");
    run("openssl ca -batch -notext -config " + db + "ca.cnf -cert " + d + ca_name +
        ".pem -keyfile " + d + ca_name + ".key -in " + db + "csr -out " + d + name +
        ".pem -startdate " + start + " -enddate " + end + " -extfile " + db + "ext");
}

TestCa create() {
    TestCa ca;
    // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the name of the directory
    // it actually created.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-ca-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    ca.dir = pattern;
    ca.ca = ca.dir / "ca.pem";
    const std::string d = ca.dir.string() + "/";
    // The CA carries critical CA:TRUE and keyCertSign, which OpenSSL requires of an issuer when it
    // verifies the chain.
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Quorvel Session Test CA' "
        "-keyout " +
        d + "ca.key -out " + d +
        "ca.pem "
        "-addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign");
    make_server_cert(ca, "localhost", localhost_names);
    make_server_cert(ca, "other", "DNS:other.invalid");
    ca.localhost_cert = ca.dir / "localhost.pem";
    ca.localhost_key = ca.dir / "localhost.key";
    ca.other_cert = ca.dir / "other.pem";
    ca.other_key = ca.dir / "other.key";

    // Signed with its own localhost key rather than the CA, so verification reports it as
    // self-signed.
    run("openssl req -x509 -key " + d +
        "localhost.key -days 2 -subj /CN=localhost -addext "
        "subjectAltName=" +
        localhost_names + " -out " + d + "self-signed.pem");
    ca.self_signed_cert = ca.dir / "self-signed.pem";
    // Both dates lie in the past, so only expiry fails.
    make_dated_cert(ca, "expired", "ca", "20200101000000Z", "20200102000000Z");
    ca.expired_cert = ca.dir / "expired.pem";
    // Both dates lie in the future, so only the start of validity fails.
    make_dated_cert(ca, "not-yet-valid", "ca", "20990101000000Z", "20990102000000Z");
    ca.not_yet_valid_cert = ca.dir / "not-yet-valid.pem";
    // A second CA whose files sit beside the trusted one; SSL_CERT_FILE never points at it.
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Untrusted Test CA' "
        "-keyout " +
        d + "untrusted.key -out " + d +
        "untrusted.pem "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    // Formats a time in UTC as YYYYMMDDHHMMSSZ, the form `openssl ca` takes. The window runs from
    // a day ago to two days ahead, so the only fault left is the issuer.
    const auto now = std::chrono::system_clock::now();
    const auto stamp = [](std::chrono::system_clock::time_point at) {
        const std::time_t t = std::chrono::system_clock::to_time_t(at);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
        return std::string(text);
    };
    make_dated_cert(ca, "unknown-issuer", "untrusted", stamp(now - std::chrono::hours(24)),
                    stamp(now + std::chrono::hours(48)));
    ca.unknown_issuer_cert = ca.dir / "unknown-issuer.pem";
    ::setenv("SSL_CERT_FILE", ca.ca.c_str(), 1);
    return ca;
}

// Removes the files when the test process ends.
struct OwnedCa {
    // create() runs when the static below is first initialized; if it throws, the next call to
    // test_ca() tries again.
    TestCa ca = create();
    ~OwnedCa() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing at process exit.
        std::filesystem::remove_all(ca.dir, ignored);
    }
};

}  // namespace

const TestCa& test_ca() {
    // A function-local static is initialized once, in a thread-safe way, and destroyed when the
    // process exits.
    static const OwnedCa owned;
    return owned.ca;
}

}  // namespace quorvel::session::testing
