#include "app/settings_store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "app/preferences_backup.hpp"
#include "app/preferences_json.hpp"
#include "protocol/name_checks.hpp"
#include "shell/file_io.hpp"

namespace quorvel::app {
namespace {

using shell::FileDescriptor;
using shell::system_error_text;

constexpr std::string_view not_backed_up =
    "Invalid preferences could not be backed up; original file preserved";
constexpr std::string_view link_refused =
    "Preferences file is a symbolic link; link left as it is, settings not saved";

// What is at the path itself, a symbolic link included, without following it.
std::optional<struct stat> entry_metadata(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// The file's bytes, or nothing when it cannot be read or has grown past the
// limit since its size was asked. Only a regular file is read, and a symbolic
// link is not followed: a link, a FIFO, a device, a socket or a folder at the
// path is unusable. It is opened without blocking, as opening a FIFO to read
// would wait for a writer.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string bytes(max_preferences_file_bytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = shell::retry_interrupted(
            [&] { return ::read(file.get(), bytes.data() + filled, bytes.size() - filled); });
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled > max_preferences_file_bytes) {
        return std::nullopt;
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<Preferences> read_usable_preferences(const std::filesystem::path& path) {
    const auto found = entry_metadata(path);
    if (!found || static_cast<std::uintmax_t>(found->st_size) > max_preferences_file_bytes) {
        return std::nullopt;
    }
    const auto bytes = read_small_file(path);
    if (!bytes) {
        return std::nullopt;
    }
    auto decoded = read_preferences_json(*bytes);
    if (!decoded || !validate_preferences(*decoded)) {
        return std::nullopt;
    }
    return std::move(*decoded);
}

// The process id of a temporary file's name "<stem>.pending-<pid>-<n>", or
// none for any other name.
std::optional<pid_t> pending_file_process(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digits(name.substr(0, dash)) ||
        !digits(name.substr(dash + 1))) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const auto end = name.data() + dash;
    const auto [stop, failure] = std::from_chars(name.data(), end, pid);
    if (failure != std::errc() || stop != end || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// Removes the temporary files that saves of earlier processes left behind
// when they were killed. A file of a process that still runs may be a save in
// progress and stays. This process has not saved yet, so a file under its own
// id is an earlier process's, which had the same id.
void remove_stale_pending_files(const std::filesystem::path& path) {
    const std::string prefix = path.stem().string() + ".pending-";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path.parent_path(), error), end;
         !error && entry != end; entry.increment(error)) {
        const auto pid = pending_file_process(entry->path().filename().string(), prefix);
        if (pid && (*pid == ::getpid() || (::kill(*pid, 0) != 0 && errno == ESRCH))) {
            ::unlink(entry->path().c_str());
        }
    }
}

std::filesystem::path companion_path(const std::filesystem::path& path,
                                     const std::string& extension) {
    std::filesystem::path companion = path;
    companion.replace_extension(extension);
    return companion;
}

std::uint64_t wall_clock_nanos() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

}  // namespace

SettingsStore::Lock::Lock(SettingsStore& store)
    : store_(&store), guard_(store.mutex_), exceptions_on_entry_(std::uncaught_exceptions()) {}

SettingsStore::Lock::Lock(Lock&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)),
      guard_(std::move(other.guard_)),
      exceptions_on_entry_(other.exceptions_on_entry_) {}

SettingsStore::Lock::~Lock() {
    // A holder that leaves by an exception may have left the value half
    // changed: nobody may use it after that.
    if (store_ != nullptr && std::uncaught_exceptions() > exceptions_on_entry_) {
        store_->poisoned_ = true;
    }
}

SettingsStore::SettingsStore(std::filesystem::path path, Preferences current,
                             std::optional<std::string> refusal, bool stored)
    : path_(std::move(path)),
      refusal_(std::move(refusal)),
      current_(std::move(current)),
      stored_(stored) {}

std::expected<SettingsStore::Lock, std::string> SettingsStore::lock() {
    Lock held(*this);
    if (poisoned_) {
        return std::unexpected("Settings unavailable");
    }
    return held;
}

std::shared_ptr<SettingsStore> load_preferences(std::filesystem::path path) {
    remove_stale_pending_files(path);
    std::optional<Preferences> loaded = read_usable_preferences(path);
    std::optional<std::string> refusal;
    if (const auto found = entry_metadata(path); !loaded && found) {
        // Keep what the user had before anything can replace it; what cannot
        // be kept refuses every save. A link is not the user's file but a way
        // to it, which a save would replace: it stays untouched.
        if (S_ISLNK(found->st_mode)) {
            refusal = std::string(link_refused);
        } else if (!keep_aside(path, companion_path(
                                         path, "invalid-" + std::to_string(wall_clock_nanos())))) {
            refusal = std::string(not_backed_up);
        }
    }
    const bool stored = loaded.has_value();
    return std::make_shared<SettingsStore>(std::move(path),
                                           loaded ? std::move(*loaded) : default_preferences(),
                                           std::move(refusal), stored);
}

std::expected<void, std::string> commit_settings_file(int file, std::string_view bytes,
                                                      const std::filesystem::path& temporary,
                                                      const std::filesystem::path& target) {
    FileDescriptor fd(file);
    if (auto written = shell::write_all(fd.get(), bytes); !written) {
        return written;
    }
    if (::fsync(fd.get()) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    if (auto closed = fd.close(); !closed) {
        return closed;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    shell::flush_folder(target.parent_path());
    return {};
}

std::expected<void, std::string> write_preferences(SettingsStore::Lock& lock,
                                                   const Preferences& preferences) {
    if (auto valid = validate_preferences(preferences); !valid) {
        return valid;
    }
    SettingsStore& store = lock.store();
    if (store.refusal_) {
        return std::unexpected(*store.refusal_);
    }
    const std::filesystem::path folder = store.path_.parent_path();
    if (folder.empty()) {
        return std::unexpected("Invalid settings directory");
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected("Cannot create settings directory");
    }
    const auto bytes = serialize_preferences_file(preferences);
    if (!bytes) {
        return std::unexpected("Cannot encode settings");
    }
    const std::uint64_t n = store.pending_counter_.fetch_add(1);
    const auto temporary = companion_path(
        store.path_, "pending-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            shell::private_file_mode);
    if (file < 0) {
        return std::unexpected("Cannot create independent settings replacement");
    }
    if (!commit_settings_file(file, *bytes, temporary, store.path_)) {
        ::unlink(temporary.c_str());
        return std::unexpected("Cannot atomically replace settings");
    }
    store.current_ = preferences;
    store.stored_ = true;
    return {};
}

std::expected<void, std::string> save_preferences(SettingsStore& store, Preferences preferences) {
    auto lock = store.lock();
    if (!lock) {
        return std::unexpected(lock.error());
    }
    preferences.last_nickname = lock->current().last_nickname;
    if (store.stored_ && preferences == lock->current()) {
        return {};
    }
    return write_preferences(*lock, preferences);
}

std::expected<void, std::string> save_last_nickname(SettingsStore& store,
                                                    std::string_view nickname) {
    if (auto valid = protocol::validate_nickname(nickname); !valid) {
        return valid;
    }
    auto lock = store.lock();
    if (!lock) {
        return std::unexpected(lock.error());
    }
    if (lock->current().last_nickname == nickname) {
        return {};
    }
    Preferences updated = lock->current();
    updated.last_nickname = std::string(nickname);
    return write_preferences(*lock, updated);
}

}  // namespace quorvel::app
