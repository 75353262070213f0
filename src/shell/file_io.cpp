/*
 * Small POSIX helpers: a descriptor owner that closes on destruction unless released or closed
 * first, a write loop that retries interrupted and partial writes, and a folder fsync whose
 * failure is dropped.
 */
#include "shell/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvel::shell {

std::string system_error_text(int error) {
    return std::system_category().message(error);
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<void, std::string> FileDescriptor::close() {
    const int fd = fd_;
    // Cleared before the close, so the destructor never closes it a second time after a failed
    // close; on a descriptor already released, close(-1) fails and its error text is returned.
    fd_ = -1;
    if (::close(fd) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n =
            retry_interrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n < 0) {
            return std::unexpected(system_error_text(errno));
        }
        // A write that moves nothing would never end the loop.
        if (n == 0) {
            return std::unexpected(system_error_text(EIO));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void flush_folder(const std::filesystem::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

}  // namespace quorvel::shell
