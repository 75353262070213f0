#pragma once

// The one per-process holder of the preferences file's path and its current
// value, behind the settings lock. The value in memory always passed
// validate_preferences and, after start-up, changes only together with the
// file: every save replaces the file atomically and durably first.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/preferences.hpp"

namespace quorvel::app {

inline constexpr std::uintmax_t max_preferences_file_bytes = 32768;

class SettingsStore {
  public:
    // The settings lock, held: the only way to reach the current value.
    class Lock {
      public:
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&&) = delete;
        ~Lock();

        const Preferences& current() const { return store_->current_; }
        SettingsStore& store() const { return *store_; }

      private:
        friend class SettingsStore;
        explicit Lock(SettingsStore& store);

        SettingsStore* store_;
        std::unique_lock<std::mutex> guard_;
        int exceptions_on_entry_;
    };

    // `refusal` is the answer of every save when the file found at start-up must stay as it is;
    // `stored`: the file holds `current`, as when it was read from there.
    SettingsStore(std::filesystem::path path, Preferences current,
                  std::optional<std::string> refusal, bool stored);

    const std::filesystem::path& path() const { return path_; }
    bool writable() const { return !refusal_; }
    const std::optional<std::string>& refusal() const { return refusal_; }

    // "Settings unavailable" once a holder has left the lock by an exception.
    std::expected<Lock, std::string> lock();

  private:
    friend std::expected<void, std::string> write_preferences(Lock& lock,
                                                              const Preferences& preferences);
    friend std::expected<void, std::string> save_preferences(SettingsStore& store,
                                                             Preferences preferences);

    const std::filesystem::path path_;
    const std::optional<std::string> refusal_;
    std::mutex mutex_;
    bool poisoned_ = false;
    Preferences current_;
    // The file holds current_ (read from it or written last), so the same value again needs
    // no write.
    bool stored_;
    // Numbers the temporary files; the store is the process's only one.
    std::atomic<std::uint64_t> pending_counter_ = 0;
};

// Reads, decodes and checks the file at `path`. Never fails: a missing or
// unusable file gives the defaults, and an unusable one is first copied aside
// to "preferences.invalid-<nanoseconds>" (once for the same content, which
// stays in place); when that copy fails (as for anything but a regular file)
// the store refuses every save. A symbolic link at `path` is never followed:
// it is left as it is, and every save is refused with a text of its own. First
// removes the "preferences.pending-<pid>-<n>" files whose process is gone.
std::shared_ptr<SettingsStore> load_preferences(std::filesystem::path path);

// Checks the value, writes the indented form to a fresh temporary file and
// renames it over the file, then replaces the current value.
std::expected<void, std::string> write_preferences(SettingsStore::Lock& lock,
                                                   const Preferences& preferences);

// The durable part of a replacement: writes all of `bytes` to `file` (an open
// descriptor, closed here in every case), flushes it to the disk, renames
// `temporary` over `target` and flushes the folder. Answers the system's error.
std::expected<void, std::string> commit_settings_file(int file, std::string_view bytes,
                                                      const std::filesystem::path& temporary,
                                                      const std::filesystem::path& target);

// The body of the page's save: the remembered nickname is kept as stored, so
// the page can neither set nor clear it. Writes nothing when the file already
// holds the same value.
std::expected<void, std::string> save_preferences(SettingsStore& store, Preferences preferences);

// Records a nickname that the server confirmed; writes nothing when it is
// already the stored one.
std::expected<void, std::string> save_last_nickname(SettingsStore& store,
                                                    std::string_view nickname);

}  // namespace quorvel::app
