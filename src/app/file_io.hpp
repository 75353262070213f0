#pragma once

// The POSIX file operations that the preferences' saves and backups share.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::app {

// The mode of every file created in the data folder, whatever the umask: only
// the user may read them, as the preferences hold the user's nickname.
inline constexpr mode_t private_file_mode = 0600;

std::string system_error_text(int error);

// Closes the descriptor on every path out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }

    // Closes now and reports the error that close gives.
    std::expected<void, std::string> close();

  private:
    int fd_;
};

// Writes all of `bytes`, or answers the system's error.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Makes a rename or a creation in the folder durable. Done once the change has
// been made, so a failure here cannot undo it and is not reported.
void flush_folder(const std::filesystem::path& folder);

}  // namespace quorvel::app
