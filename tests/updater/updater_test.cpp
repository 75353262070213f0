/*
 * Tests the updater: the ordering and parsing of semantic versions, the strict decoding of update
 * manifests, and the whole check, download, install and restart flow against local HTTPS servers.
 * SetUpTestSuite makes a temporary folder with a test CA, certificates for localhost and
 * other.example, and two minisign key pairs. It then starts one Python HTTPS server per
 * certificate, both serving the same www folder. Each test gets a fresh fake program from SetUp,
 * publishes a package, its signature and a manifest with publish, and drives an Updater built from
 * settings(). Failing cases must leave the program exactly as it was. The static folder, ports and
 * keys are shared by every test, and url() and settings() depend on the ports set during suite
 * setup.
 */
#include "shell/updater/updater.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/updater/semver.hpp"
#include "shell/updater/update_manifest.hpp"

namespace fs = std::filesystem;
using namespace quorvel::shell::updater;
using namespace std::chrono_literals;

namespace {

// Reads the whole file as bytes, so the signature and package compare exactly with what was
// written.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file is truncated and written first, and only then given its mode, because permissions need
// an existing path; the default is owner read and write only.
void write_file(const fs::path& path, std::string_view text,
                fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// Descriptors of this process that reach a downloaded package (unlinked, in
// the download folder).
int open_packages() {
    int count = 0;
    // Each entry in /proc/self/fd is a link to what the descriptor refers to, so an unlinked
    // package still shows its old path there; the error_code overload turns a link that cannot be
    // read into an empty path that counts as no match.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += fs::read_symlink(fd.path(), error).string().find("/updates/package-") !=
                 std::string::npos;
    }
    return count;
}

// A failed ASSERT here returns only from run, not from the calling test, so the caller keeps going
// after a failed command.
void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(SemanticVersion, OrdersByPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.2.0", "1.2.0", 0},
        {"1.3.0", "1.2.0", 1},
        {"1.10.0", "1.9.9", 1},
        {"2.0.0", "1.99.99", 1},
        {"1.3.0-beta", "1.3.0", -1},
        {"1.3.0-alpha", "1.3.0-beta", -1},
        {"1.3.0-alpha.2", "1.3.0-alpha.10", -1},
        {"1.3.0-1", "1.3.0-alpha", -1},
        {"1.3.0-alpha", "1.3.0-alpha.1", -1},
        {"1.2.0+build.5", "1.2.0", 0},
    };
    for (const Case& c : cases) {
        auto a = parse_semantic_version(c.a);
        auto b = parse_semantic_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        auto order = compare_versions(*a, *b);
        // compare_versions is only read for its sign, so any negative or positive result is folded
        // to -1 or 1 before comparing.
        int got = order < 0 ? -1 : (order > 0 ? 1 : 0);
        EXPECT_EQ(got, c.expected) << c.a << " vs " << c.b;
    }
    // These are rejected: an empty text, too few or too many numbers, a leading zero, a
    // non-numeric part, an empty pre-release, a numeric pre-release with a leading zero, and a "v"
    // prefix.
    for (const char* bad :
         {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "v1.2.3"}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    }
}

// The manifest comes from the network: it is read as strictly as any record
// that comes in, so one text cannot state two things.
TEST(UpdateManifest, ReadStrictly) {
    // The extra text goes just before "platforms" and must end with its own comma, as nested()
    // does.
    const auto manifest = [](const std::string& version, const std::string& entry,
                             const std::string& extra = "") {
        return "{\"version\":\"" + version + "\",\"notes\":null," + extra +
               "\"platforms\":{\"linux-x86_64\":{" + entry + "}}}";
    };
    const std::string entry = "\"url\":\"https://u.example/p\",\"signature\":\"s\"";
    // "1.3.0-" is 6 bytes, so 58 more make exactly 64, the length the cases treat as the largest
    // accepted.
    const std::string long_version = "1.3.0-" + std::string(58, 'a');  // 64 bytes
    // Builds depth opening brackets followed by depth closing ones as the value of "extra", inside
    // the top-level object.
    const auto nested = [](std::size_t depth) {
        return "\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + ",";
    };
    struct Case {
        std::string name;
        std::string json;
        std::string outcome;  // the offered version, or the error
    };
    const std::vector<Case> cases{
        {"plain", manifest("1.3.0", entry), "1.3.0"},
        {"two versions", "{\"version\":\"1.3.0\"," + manifest("9.0.0", entry).substr(1),
         "Invalid update manifest"},
        {"two addresses", manifest("1.3.0", entry + ",\"url\":\"https://elsewhere.example/p\""),
         "Invalid update manifest"},
        {"a 64-byte version", manifest(long_version, entry), long_version},
        {"a 65-byte version", manifest(long_version + "a", entry), "Invalid update manifest"},
        {"a 300 KB version", manifest("1.3.0-" + std::string(300 * 1024, 'a'), entry),
         "Invalid update manifest"},
        {"nested 63 levels below the top", manifest("1.3.0", entry, nested(63)), "1.3.0"},
        {"nested 64 levels below the top", manifest("1.3.0", entry, nested(64)),
         "Invalid update manifest"},
        {"a byte-order mark", "\xEF\xBB\xBF" + manifest("1.3.0", entry), "Invalid update manifest"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_update_manifest(c.json, "linux-x86_64", "1.2.0");
        // Every case offers a version above 1.2.0, so a successful decode must hold an offer and
        // not an empty one.
        ASSERT_TRUE(!decoded || *decoded) << c.name;
        // On success the case's outcome is the offered version; on failure it is the error text.
        EXPECT_EQ(decoded ? (*decoded)->version : decoded.error(), c.outcome) << c.name;
    }
}

// A local HTTPS server with a certificate from a CA made for the test, a
// minisign key pair, and a fake installed program.
class UpdaterTest : public ::testing::Test {
  protected:
    // These statics are filled once by SetUpTestSuite and read by every test in the suite.
    static inline fs::path root;
    static inline fs::path www;
    static inline pid_t server = -1;
    static inline pid_t other_server = -1;
    static inline int port = 0;
    static inline int other_port = 0;
    static inline std::string pubkey;
    static inline std::string other_pubkey;

    static pid_t start_server(const std::string& cert, const std::string& key,
                              const fs::path& port_file, int& bound) {
        pid_t pid = fork();
        if (pid == 0) {
            // The server goes with the test process, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The server is given the shared www folder and writes its bound port to port_file,
            // which the parent waits for below.
            execlp("python3", "python3", QUORVEL_HTTPS_SERVER, "--root", www.c_str(), "--cert",
                   cert.c_str(), "--key", key.c_str(), "--port-file", port_file.c_str(), nullptr);
            // Reached only if exec fails; _exit skips the parent's exit handlers and buffered
            // output copied into the child.
            _exit(127);
        }
        // A loaded machine may take a while to start Python; a server that never
        // comes up must fail the run loudly rather than skip the suite.
        for (int i = 0; i < 1200 && !fs::exists(port_file); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        if (!fs::exists(port_file)) {
            std::fprintf(stderr, "the test HTTPS server did not start\n");
            std::abort();
        }
        // The port file holds the port the server actually bound, which url() then uses.
        bound = std::stoi(read_file(port_file));
        return pid;
    }

    static void SetUpTestSuite() {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/quorvel-updater-XXXXXX";
        root = mkdtemp(pattern);
        www = root / "www";
        fs::create_directories(www);
        std::string r = root.string();
        auto sh = [](const std::string& c) { ASSERT_EQ(std::system(c.c_str()), 0) << c; };
        // Makes a CA certificate with CA:TRUE, then for each of localhost and other.example a key,
        // a request, a subjectAltName file and a certificate signed by that CA; "|| exit 1" stops
        // the loop at the first failure, since a shell loop otherwise reports only its last pass.
        // The two minisign key pairs are made without a password (-W).
        sh("cd " + r +
           " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
           "-subj '/CN=Updater Test CA' "
           "-keyout ca.key -out ca.pem -addext basicConstraints=critical,CA:TRUE 2>/dev/null"
           " && for name in localhost other.example; do"
           " openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=$name "
           "-keyout $name.key -out $name.csr"
           " 2>/dev/null && printf 'subjectAltName=DNS:%s\\n' $name > $name.ext &&"
           " openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
           " -extfile $name.ext -out $name.pem 2>/dev/null || exit 1; done"
           " && minisign -G -W -p key.pub -s key.sec >/dev/null"
           " && minisign -G -W -p other.pub -s other.sec >/dev/null");
        // Points TLS trust at the test CA for this process, for libraries that read this variable,
        // so both servers' certificates chain to a trusted root.
        setenv("SSL_CERT_FILE", (root / "ca.pem").c_str(), 1);
        pubkey = read_file(root / "key.pub");
        other_pubkey = read_file(root / "other.pub");
        // The second server presents the other.example certificate, so reaching it as localhost
        // fails host-name checking in CheckFailures.
        server = start_server(r + "/localhost.pem", r + "/localhost.key", root / "port", port);
        other_server = start_server(r + "/other.example.pem", r + "/other.example.key",
                                    root / "other-port", other_port);
    }

    static void TearDownTestSuite() {
        for (pid_t pid : {server, other_server}) {
            // Skips a server that was never started; waitpid reaps the killed child so no zombie
            // is left.
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        // Removes the CA, keys, served files, program and download folder in one step.
        fs::remove_all(root);
    }

    fs::path program = root / "bin" / "quorvel";
    // The fake program writes "old" into the file named by its first argument.
    std::string old_program = "#!/bin/sh\necho old > \"$1\"\n";

    // Rewritten with mode 0755 before every test, so a package installed by an earlier test never
    // carries over.
    void SetUp() override {
        fs::create_directories(root / "bin");
        write_file(program, old_program,
                   fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec);
    }

    std::string url(const std::string& path, int at = 0) const {
        // An at of 0 means the main server's port.
        return "https://localhost:" + std::to_string(at ? at : port) + "/" + path;
    }

    UpdaterSettings settings(const std::string& manifest_name) const {
        UpdaterSettings s;
        s.endpoint = url(manifest_name);
        s.pubkey = pubkey;
        // publish signs with trusted comments of the form "version:X", so a correct package names
        // its own version in that comment.
        s.trusted_comment_format = "version:{version}";
        s.platform = "linux-x86_64";
        // 1.2.0 is the installed version; every offer in these tests is 1.3.0 or compared against
        // it.
        s.current_version = "1.2.0";
        s.download_folder = root / "data" / "updates";
        s.program_file = program;
        return s;
    }

    // Publishes a package and a manifest offering it; returns the manifest's name.
    std::string publish(const std::string& name, const std::string& version,
                        const std::string& package, const std::string& comment,
                        const std::string& sign_flags = "", const std::string& key = "key.sec",
                        const std::string& package_path = "") {
        // The package is served from www, while the signature is written under root and reaches
        // the updater only inside the manifest.
        write_file(www / name, package);
        fs::path sig = root / (name + ".minisig");
        run("minisign -S " + sign_flags + " -s " + (root / key).string() + " -m " +
            (www / name).string() + " -x " + sig.string() + " -t '" + comment + "' >/dev/null");
        // A non-empty package_path replaces the package address, which lets tests offer an http
        // address or a stalled one.
        write_manifest(name, version, read_file(sig),
                       package_path.empty() ? url(name) : package_path);
        return name + ".json";
    }

    void write_manifest(const std::string& name, const std::string& version,
                        const std::string& signature, const std::string& package_url) {
        std::string escaped;
        // Newlines in the minisign signature file become JSON \n escapes so the signature fits in
        // one JSON string.
        for (char c : signature) {
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        write_file(www / (name + ".json"),
                   "{\"version\":\"" + version +
                       "\",\"pub_date\":\"2026-12-01T12:00:00Z\",\"notes\":\"Fixes.\","
                       "\"platforms\":{\"linux-x86_64\":{\"url\":\"" +
                       package_url + "\",\"signature\":\"" + escaped + "\"}}}");
    }

    // Besides the content, no other file may be left in the bin folder, such as a half-written
    // replacement.
    void expect_program_untouched() {
        EXPECT_EQ(read_file(program), old_program);
        int leftovers = 0;
        for (const auto& entry : fs::directory_iterator(root / "bin")) {
            leftovers += entry.path() != program;
        }
        EXPECT_EQ(leftovers, 0);
    }
};

TEST_F(UpdaterTest, OffersNothingWhenNotNewer) {
    // An equal version, an older one and a pre-release of the same version are all not newer than
    // 1.2.0, so check succeeds with no offer.
    for (const char* version : {"1.2.0", "1.1.9", "1.2.0-rc.1"}) {
        std::string manifest = publish(std::string("same-") + version, version, "x",
                                       std::string("version:") + version);
        Updater updater(settings(manifest));
        auto offer = updater.check(15s);
        ASSERT_TRUE(offer) << offer.error();
        EXPECT_FALSE(*offer) << version;
    }
}

TEST_F(UpdaterTest, DownloadsVerifiesInstallsAndRestarts) {
    // The padding line starts with #, a shell comment, so the package still runs as a script; the
    // script writes "new:" and its second argument.
    std::string package = "#!/bin/sh\necho new:$2 > \"$1\"\n" + std::string(200000, '#') + "\n";
    std::string manifest = publish("good", "1.3.0", package, "version:1.3.0");
    Updater updater(settings(manifest));
    auto offer = updater.check(15s);
    ASSERT_TRUE(offer && *offer) << (offer ? "no offer" : offer.error());
    EXPECT_EQ((*offer)->version, "1.3.0");
    EXPECT_EQ((*offer)->current_version, "1.2.0");
    EXPECT_EQ((*offer)->notes, "Fixes.");

    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    std::vector<DownloadEvent::Kind> kinds;
    auto done = updater.download((*offer)->handle,
                                 [&](const DownloadEvent& e) {
                                     // Runs of the same kind are collapsed, so any number of
                                     // Progress events appear once in kinds.
                                     if (kinds.empty() || kinds.back() != e.kind) {
                                         kinds.push_back(e.kind);
                                     }
                                     if (e.kind == DownloadEvent::Kind::Started) {
                                         announced = e.content_length;
                                     }
                                     received += e.chunk_length;
                                 },
                                 120s);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(kinds, (std::vector{DownloadEvent::Kind::Started, DownloadEvent::Kind::Progress,
                                  DownloadEvent::Kind::Finished}));
    EXPECT_EQ(announced, package.size());
    EXPECT_EQ(received, package.size());
    // The download is not reachable by name anywhere in the data folder.
    EXPECT_TRUE(fs::is_empty(root / "data" / "updates"));
    // The download folder is private to its owner: mode 0700 and nothing else.
    EXPECT_EQ(fs::status(root / "data" / "updates").permissions() & fs::perms::all,
              fs::perms::owner_all);

    // Install replaces the program with the package and keeps it executable.
    ASSERT_TRUE(updater.install((*offer)->handle));
    EXPECT_EQ(read_file(program), package);
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    fs::path marker = root / "marker";
    // The child runs the installed program through exec_program, as a restart would; _exit(126) is
    // reached only if that returns.
    pid_t child = fork();
    if (child == 0) {
        exec_program(program, {program.string(), marker.string(), "again"});
        _exit(126);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The marker names the file the script writes, and "again" becomes its $2.
    EXPECT_EQ(read_file(marker), "new:again\n");
}

TEST_F(UpdaterTest, RefusesBadPackagesAndInstallsNothing) {
    struct Case {
        const char* name;
        std::string version;
        std::string comment;
        std::string flags;
        std::string key;
        bool tamper;
        std::string error;
    } cases[] = {
        {"wrong-key", "1.3.0", "version:1.3.0", "", "other.sec", false,
         "Signature made with another key"},
        {"tampered", "1.3.0", "version:1.3.0", "", "key.sec", true,
         "Signature does not match the package"},
        {"legacy", "1.3.0", "version:1.3.0", "-l", "key.sec", false,
         "Unsupported signature algorithm"},
        {"other-version", "1.3.0", "version:1.1.0", "", "key.sec", false,
         "Update signature does not name the offered version"},
        {"unversioned", "1.3.0", "timestamp:1765000000", "", "key.sec", false,
         "Update signature does not name the offered version"},
    };
    for (const Case& c : cases) {
        std::string manifest =
            publish(c.name, c.version, "#!/bin/sh\necho evil\n", c.comment, c.flags, c.key);
        // The package is replaced after signing, so the signature no longer matches what is
        // served.
        if (c.tamper) {
            write_file(www / c.name, "#!/bin/sh\necho evil!\n");
        }
        Updater updater(settings(manifest));
        auto offer = updater.check(15s);
        ASSERT_TRUE(offer && *offer) << c.name;
        auto done = updater.download((*offer)->handle, [](const DownloadEvent&) {}, 120s);
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error(), c.error) << c.name;
        // A refused download leaves nothing to install.
        EXPECT_FALSE(updater.install((*offer)->handle)) << c.name;
        expect_program_untouched();
    }
}

TEST_F(UpdaterTest, CheckFailures) {
    write_file(www / "garbage.json", "<html>not json</html>");
    std::string http_manifest =
        publish("plain", "1.3.0", "x", "version:1.3.0", "", "key.sec", "http://localhost/plain");
    struct Case {
        std::string endpoint;
        std::string error;
    } cases[] = {
        {url("garbage.json"), "Invalid update manifest"},
        {url("missing.json"), "Update transfer failed: "},
        {url(http_manifest), "Update package address must use HTTPS"},
        {url(publish("elsewhere", "1.3.0", "x", "version:1.3.0"), other_port),
         "Update transfer failed: "},
        {"http://localhost:" + std::to_string(port) + "/elsewhere.json",
         "Update addresses must use HTTPS"},
    };
    for (const Case& c : cases) {
        UpdaterSettings s = settings("unused");
        s.endpoint = c.endpoint;
        Updater updater(s);
        auto offer = updater.check(15s);
        ASSERT_FALSE(offer) << c.endpoint;
        // rfind from position 0 is a prefix test, since transfer errors add a detail after the
        // colon.
        EXPECT_EQ(offer.error().rfind(c.error, 0), 0u) << offer.error();
    }
}

TEST_F(UpdaterTest, DownloadThatDoesNotFinishInTimeFails) {
    // The package address is under stall/, which this test expects not to finish within the 500 ms
    // limit.
    std::string manifest =
        publish("slow", "1.3.0", "x", "version:1.3.0", "", "key.sec", url("stall/slow"));
    Updater updater(settings(manifest));
    auto offer = updater.check(15s);
    ASSERT_TRUE(offer && *offer);
    auto done = updater.download((*offer)->handle, [](const DownloadEvent&) {}, 500ms);
    ASSERT_FALSE(done);
    EXPECT_FALSE(updater.install((*offer)->handle));
    expect_program_untouched();
}

TEST_F(UpdaterTest, ALimitOfZeroIsTheSmallestLimitNotNone) {
    std::string manifest =
        publish("zero", "1.3.0", "x", "version:1.3.0", "", "key.sec", url("stall/zero"));
    UpdaterSettings stalled = settings("unused");
    stalled.endpoint = url("stall/manifest.json");
    // A limit of 0 ms still fails with a timeout instead of waiting without end, for both check
    // and download.
    auto check = Updater(stalled).check(0ms);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error(), "Update transfer failed: Timeout was reached");

    Updater updater(settings(manifest));
    auto offer = updater.check(15s);
    ASSERT_TRUE(offer && *offer);
    auto done = updater.download((*offer)->handle, [](const DownloadEvent&) {}, 0ms);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Update transfer failed: Timeout was reached");
}

TEST_F(UpdaterTest, ANewCheckOrAFailedInstallFreesTheDownloadedPackage) {
    const std::string not_downloaded = "The update has not been downloaded and verified";
    std::string manifest = publish("freed", "1.3.0", std::string(100000, '#'), "version:1.3.0");
    Updater updater(settings(manifest));
    auto first = updater.check(15s);
    ASSERT_TRUE(first && *first);
    ASSERT_TRUE(updater.download((*first)->handle, [](const DownloadEvent&) {}, 120s));
    // After download the package is still held open, though the folder shows no file for it.
    EXPECT_EQ(open_packages(), 1);

    // The next check frees the earlier offer's package; its handle stays known.
    auto second = updater.check(15s);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(open_packages(), 0);
    // The first handle is still recognised, but its package is gone, so install reports it as not
    // downloaded.
    EXPECT_EQ(updater.install((*first)->handle).error(), not_downloaded);
    expect_program_untouched();

    ASSERT_TRUE(updater.download((*second)->handle, [](const DownloadEvent&) {}, 120s));
    EXPECT_EQ(open_packages(), 1);
    // The installed program is gone: the install fails and keeps nothing.
    const fs::path away = program.string() + ".away";
    // Moving the program away makes install fail; the package is freed all the same, and it is
    // moved back before the final check.
    fs::rename(program, away);
    EXPECT_EQ(updater.install((*second)->handle).error(), "Cannot find the installed program");
    EXPECT_EQ(open_packages(), 0);
    EXPECT_EQ(updater.install((*second)->handle).error(), not_downloaded);
    fs::rename(away, program);
    expect_program_untouched();
}

TEST_F(UpdaterTest, ReleasedHandlesAreForgotten) {
    std::string manifest = publish("released", "1.3.0", "x", "version:1.3.0");
    Updater updater(settings(manifest));
    auto offer = updater.check(15s);
    ASSERT_TRUE(offer && *offer);
    // After release, download with that handle fails.
    updater.release((*offer)->handle);
    EXPECT_FALSE(updater.download((*offer)->handle, [](const DownloadEvent&) {}, 120s));
}

}  // namespace
