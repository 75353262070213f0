#pragma once

// The POSIX file operations that the preferences' saves and backups and the
// updater's downloads share: one home for the retry of a call that a signal
// interrupted.

#include <sys/types.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::shell {

// The mode of every file the program creates in its data folder, whatever the
// umask: only the user may read them, as the preferences hold the user's nickname.
inline constexpr mode_t private_file_mode = 0600;

std::string system_error_text(int error);

// Closes the descriptor on every path out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    // Hands the descriptor over; nothing is closed here any more.
    int release() { return std::exchange(fd_, -1); }

    // Closes now and reports the error that close gives.
    std::expected<void, std::string> close();

  private:
    int fd_;
};

// Calls `call` (a read, a pread or a write) again for as long as a signal
// interrupts it before it has moved any byte; its result otherwise.
template <class Call>
auto retry_interrupted(Call call) {
    while (true) {
        const auto n = call();
        if (!(n < 0 && errno == EINTR)) {
            return n;
        }
    }
}

// Writes all of `bytes`, or answers the system's error.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Makes a rename or a creation in the folder durable. Done once the change has
// been made, so a failure here cannot undo it and is not reported.
void flush_folder(const std::filesystem::path& folder);

}  // namespace quorvel::shell
