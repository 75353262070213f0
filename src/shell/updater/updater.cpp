/*
 * Implements Updater in three steps. check fetches and decodes the manifest and registers a newer
 * offer under a new handle. download fetches that offer's package into an unlinked private file
 * and verifies its minisign signature against a BLAKE2b hash of the stored bytes. install copies
 * those bytes beside the program file and renames the copy over it. Offers live in entries_,
 * guarded by mutex_, as shared Entry objects, and each Entry's own mutex serializes download and
 * install on one handle. install fails until a download of that handle has succeeded.
 */
#include "shell/updater/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "shell/file_io.hpp"
#include "shell/updater/https_fetch.hpp"
#include "shell/updater/minisign.hpp"

namespace quorvel::shell::updater {

// Holds an offer's manifest and, after a successful download, its verified package. Shared
// ownership lets a running download or install keep it alive after release or the destructor drops
// it from the map.
struct Updater::Entry {
    UpdateManifest manifest;
    std::mutex mutex;     // one download or install of this handle at a time
    int package_fd = -1;  // verified package, unlinked: only this descriptor reaches it
    ~Entry() { free_package(); }
    // The handle stays known; only a new download brings a package back.
    void free_package() {
        // Resetting to -1 after closing makes repeated calls harmless, and install then finds no
        // package.
        if (package_fd >= 0) {
            ::close(package_fd);
            package_fd = -1;
        }
    }
};

namespace {

using shell::FileDescriptor;

// Reads the whole descriptor from the start, handing each block to `sink`.
template <typename Sink>
bool read_all(int fd, Sink&& sink) {
    // Reads in blocks of 64 KiB held on the stack.
    std::array<char, 64 * 1024> buffer;
    off_t offset = 0;
    while (true) {
        // pread at an explicit offset neither uses nor moves the descriptor's file position, which
        // the download's writes have left at the end; reading from 0 needs no seek.
        const ssize_t n = shell::retry_interrupted(
            [&] { return ::pread(fd, buffer.data(), buffer.size(), offset); });
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!sink(buffer.data(), static_cast<std::size_t>(n))) {
            return false;
        }
        offset += n;
    }
}

// Creates the folder if needed and accepts it only as a real directory owned by the effective
// user. lstat does not follow a symbolic link, so a link at that path fails the S_ISDIR check.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    if (ec || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid()) {
        return std::unexpected("Cannot prepare the update download folder");
    }
    // Permissions are changed only when they differ from owner-only, so an existing 0700 folder
    // needs no chmod.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return std::unexpected("Cannot prepare the update download folder");
    }
    return {};
}

// A file in `folder` that no other process can reach by name: created
// exclusively, then unlinked, so only the returned descriptor refers to it.
std::expected<FileDescriptor, std::string> private_file(const std::filesystem::path& folder) {
    if (auto ready = ensure_private_folder(folder); !ready) {
        return std::unexpected(ready.error());
    }
    std::string pattern = (folder / "package-XXXXXX").string();
    // mkostemp replaces the six X's with a unique suffix and creates the file exclusively with
    // owner-only permissions; O_CLOEXEC keeps the descriptor out of programs started by exec.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected("Cannot store the update download");
    }
    ::unlink(pattern.c_str());
    return FileDescriptor(fd);
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// rescanned; with "v{version}" and "2.1.0" the result is "v2.1.0".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {
    // libcurl's global setup runs once per Updater and is paired with the cleanup in the
    // destructor.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

Updater::~Updater() {
    // Entries are dropped first, which closes the package descriptors that no running download or
    // install still holds.
    entries_.clear();
    curl_global_cleanup();
}

// Returns a copy of the shared pointer, so the entry outlives a concurrent release while the
// caller uses it.
std::expected<std::shared_ptr<Updater::Entry>, std::string> Updater::find(std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end()) {
        return std::unexpected("Unknown update");
    }
    return it->second;
}

void Updater::free_earlier_packages() {
    // The pointers are copied under mutex_, which is then released, so no entry mutex is taken
    // while mutex_ is held; busy entries are skipped, not waited on.
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, entry] : entries_) {
            entries.push_back(entry);
        }
    }
    for (const auto& entry : entries) {
        // A download or install under way keeps its package.
        if (std::unique_lock busy(entry->mutex, std::try_to_lock); busy) {
            entry->free_package();
        }
    }
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(
    std::chrono::milliseconds limit) {
    // A new check replaces the offers before it: their verified packages (up to
    // the package limit each) are not kept open for an install that will not come.
    free_earlier_packages();
    std::string body;
    FetchHandlers handlers;
    // The whole body is collected in memory; its size is bounded by max_manifest_bytes, which is
    // passed to the fetch.
    handlers.on_chunk = [&body](std::string_view chunk) {
        body.append(chunk);
        return true;
    };
    if (auto fetched = https_get(settings_.endpoint, limit, settings_.max_manifest_bytes, handlers);
        !fetched) {
        return std::unexpected(fetched.error());
    }
    auto manifest = decode_update_manifest(body, settings_.platform, settings_.current_version);
    if (!manifest) {
        return std::unexpected(manifest.error());
    }
    // A manifest that offers nothing newer registers no entry and returns no handle.
    if (!*manifest) {
        return std::optional<UpdateOffer>{};
    }
    auto entry = std::make_shared<Entry>();
    entry->manifest = std::move(**manifest);
    UpdateOffer offer;
    offer.version = entry->manifest.version;
    offer.current_version = settings_.current_version;
    offer.date = entry->manifest.date;
    offer.notes = entry->manifest.notes;
    offer.raw_json = entry->manifest.raw_json;
    std::lock_guard lock(mutex_);
    // Handles start at 1 and only grow, so 0, the default of UpdateOffer::handle, is never issued
    // and a released handle is not reused.
    offer.handle = next_handle_++;
    entries_.emplace(offer.handle, std::move(entry));
    return std::optional<UpdateOffer>{std::move(offer)};
}

std::expected<void, std::string> Updater::download(
    std::uint64_t handle, const std::function<void(const DownloadEvent&)>& events,
    std::chrono::milliseconds limit) {
    auto found = find(handle);
    if (!found) {
        return std::unexpected(found.error());
    }
    Entry& entry = **found;
    // Held for the whole download and verification, so an install or a second download of this
    // handle waits until it ends.
    std::lock_guard entry_lock(entry.mutex);

    // The public key is parsed on each download, so a malformed key in the settings surfaces here,
    // not in check.
    auto key = parse_minisign_public_key(settings_.pubkey);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto signature = parse_minisign_signature(entry.manifest.signature);
    if (!signature) {
        return std::unexpected(signature.error());
    }
    // With the format "version {version}" and the offered version "2.1.0", the trusted comment
    // must be exactly "version 2.1.0". The comment itself is authenticated only later, by the
    // global signature in verify_minisign.
    if (settings_.require_signed_version &&
        signature->trusted_comment !=
            replace_all(settings_.trusted_comment_format, "{version}", entry.manifest.version)) {
        return std::unexpected("Update signature does not name the offered version");
    }

    auto file = private_file(settings_.download_folder);
    if (!file) {
        return std::unexpected(file.error());
    }
    FetchHandlers handlers;
    handlers.on_start = [&events](std::optional<std::uint64_t> size) {
        events({DownloadEvent::Kind::Started, size, 0});
    };
    // A failed write answers false, which aborts the transfer; each written chunk is reported with
    // its size.
    handlers.on_chunk = [&events, fd = file->get()](std::string_view chunk) {
        if (!shell::write_all(fd, chunk)) {
            return false;
        }
        events({DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
        return true;
    };
    if (auto fetched =
            https_get(entry.manifest.package_url, limit, settings_.max_package_bytes, handlers);
        !fetched) {
        return std::unexpected(fetched.error());
    }
    events({DownloadEvent::Kind::Finished, std::nullopt, 0});

    // Hash what the descriptor holds: the bytes that install will copy.
    crypto_generichash_state state;
    std::array<std::uint8_t, 64> hash{};
    // BLAKE2b with no key and a 64-byte output, the hash that prehashed minisign signatures cover.
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    bool read = read_all(file->get(), [&state](const char* data, std::size_t size) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data), size);
        return true;
    });
    crypto_generichash_final(&state, hash.data(), hash.size());
    if (!read) {
        return std::unexpected("Cannot read the update download");
    }
    if (auto verified = verify_minisign(*key, *signature, hash); !verified) {
        return std::unexpected(verified.error());
    }
    // Any earlier package of this handle is closed only now that the new one has verified; a
    // failed download leaves the earlier package in place.
    entry.free_package();
    // release hands the descriptor over to the entry, which closes it in free_package.
    entry.package_fd = file->release();
    return {};
}

std::expected<void, std::string> Updater::install(std::uint64_t handle) {
    auto found = find(handle);
    if (!found) {
        return std::unexpected(found.error());
    }
    Entry& entry = **found;
    std::lock_guard entry_lock(entry.mutex);
    // Below zero when no download has verified, or after a new check or a failed install freed the
    // package.
    if (entry.package_fd < 0) {
        return std::unexpected("The update has not been downloaded and verified");
    }
    auto installed = install_package(entry.package_fd);
    if (!installed) {
        // A failed install needs a new check to try again: nothing keeps the package.
        entry.free_package();
    }
    return installed;
}

std::expected<void, std::string> Updater::install_package(int package_fd) {
    const std::filesystem::path& target = settings_.program_file;
    struct stat current {};
    if (::stat(target.c_str(), &current) != 0) {
        return std::unexpected("Cannot find the installed program");
    }
    std::filesystem::path folder = target.parent_path();
    // The temporary file is created in the program's own folder, so the rename below stays within
    // one file system and replaces the target in a single step.
    std::string pattern = (folder / ".quorvel-update-XXXXXX").string();
    FileDescriptor temp(::mkostemp(pattern.data(), O_CLOEXEC));
    if (temp.get() < 0) {
        return std::unexpected("Cannot write the update next to the installed program");
    }
    // Removes the temporary file by name before reporting, so a failed install leaves no partial
    // copy beside the program.
    auto fail = [&pattern](std::string text) {
        ::unlink(pattern.c_str());
        return std::unexpected(std::move(text));
    };
    bool copied = read_all(package_fd, [fd = temp.get()](const char* data, std::size_t size) {
        return shell::write_all(fd, {data, size}).has_value();
    });
    // The copy takes the installed program's permission bits, including the set-id and sticky
    // bits, and is flushed to disk before the rename makes it visible under the program's name.
    if (!copied || ::fchmod(temp.get(), current.st_mode & 07777) != 0 || ::fsync(temp.get()) != 0) {
        return fail("Cannot write the update next to the installed program");
    }
    // rename replaces the target atomically: any process opening the path sees either the old file
    // or the new one, never a partly written one.
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        return fail("Cannot replace the installed program");
    }
    shell::flush_folder(folder);
    return {};
}

void Updater::release(std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    // Erasing drops only the map's reference; the entry and its package close when any running
    // download or install lets go of it.
    entries_.erase(handle);
}

std::string exec_program(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
    // argv points into the strings of `args`, which stay alive across the call; execv needs a
    // null-terminated array of non-const pointers.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // execv returns only on failure, and errno then describes why.
    return std::string("Cannot restart Quorvel: ") + std::strerror(errno);
}

}  // namespace quorvel::shell::updater
