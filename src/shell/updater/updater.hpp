// The shell's update component: check the update manifest, download the
// package with progress into a private file, verify its minisign signature,
// and install it by atomic replacement of the program file.
//
// Operations block; the shell runs them off the main thread. Handles are
// safe to use from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/updater/update_manifest.hpp"

namespace quorvel::shell::updater {

struct UpdaterSettings {
    std::string endpoint;                // https address of the update manifest
    std::string pubkey;                  // minisign public key (as in the application manifest)
    bool require_signed_version = true;  // the trusted comment must name the offered version
    std::string trusted_comment_format;  // "{version}" stands for the offered version
    std::string platform;                // key of the manifest's platform entry
    std::string current_version;
    std::filesystem::path download_folder;  // created private (0700) when needed
    std::filesystem::path program_file;     // the file that an install replaces
    std::uint64_t max_manifest_bytes = 1 << 20;
    std::uint64_t max_package_bytes = 512ull << 20;
};

struct UpdateOffer {
    std::uint64_t handle = 0;
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
    std::string raw_json;
};

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::optional<std::uint64_t> content_length;  // Started
    std::uint64_t chunk_length = 0;               // Progress
};

class Updater {
  public:
    explicit Updater(UpdaterSettings settings);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // None when the endpoint offers nothing newer than the running version.
    // Frees the downloaded packages of earlier offers, whose handles stay known.
    std::expected<std::optional<UpdateOffer>, std::string> check(std::chrono::milliseconds limit);

    // Resolves only once the package's signature is verified; the verified
    // bytes stay with the handle for `install`.
    std::expected<void, std::string> download(
        std::uint64_t handle, const std::function<void(const DownloadEvent&)>& events,
        std::chrono::milliseconds limit);

    // Replaces the program file with the verified package. On failure the
    // installed program is left exactly as it was and the package is freed.
    std::expected<void, std::string> install(std::uint64_t handle);

    // Forgets the offer and frees its downloaded file.
    void release(std::uint64_t handle);

    const UpdaterSettings& settings() const { return settings_; }

  private:
    struct Entry;
    std::expected<std::shared_ptr<Entry>, std::string> find(std::uint64_t handle);
    void free_earlier_packages();
    std::expected<void, std::string> install_package(int package_fd);

    UpdaterSettings settings_;
    std::mutex mutex_;
    std::uint64_t next_handle_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Entry>> entries_;
};

// Replaces the process image with `program` and the given arguments (argv[0]
// included). Returns only on failure.
std::string exec_program(const std::filesystem::path& program,
                         const std::vector<std::string>& args);

}  // namespace quorvel::shell::updater
