/*
 * Copies an unusable preferences file aside only once. It opens the source as a regular file and
 * scans the folder for an earlier "<stem>.invalid-<digits>" copy with equal bytes. Only when none
 * exists does it create the backup exclusively, copy into it, and sync both the file and the
 * folder. The same source descriptor serves both the comparison and the copy.
 */
#include "app/preferences_backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/file_io.hpp"

namespace quorvel::app {
namespace {

using shell::FileDescriptor;
using shell::private_file_mode;
using shell::retry_interrupted;

constexpr std::size_t chunk_bytes = 64 * 1024;

// A regular file opened for reading, without blocking on a FIFO and without
// following a symbolic link, with its size.
struct OpenedFile {
    FileDescriptor fd;
    std::uintmax_t size = 0;
};

std::optional<OpenedFile> open_regular(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO from waiting for a writer, and O_NOFOLLOW makes a symbolic link fail
    // to open; fstat then checks the opened object itself.
    OpenedFile file{
        FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC))};
    struct stat info {};
    if (file.fd.get() < 0 || ::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    file.size = static_cast<std::uintmax_t>(info.st_size);
    return file;
}

bool read_at(int fd, char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        // pread leaves the descriptor's position alone, so copy_bytes can later read the same
        // source from its start.
        const ssize_t n = retry_interrupted([&] { return ::pread(fd, data, size, offset); });
        // Zero means the file ended before size bytes were read, which counts as a failure.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool same_content(const OpenedFile& a, const OpenedFile& b) {
    if (a.size != b.size) {
        return false;
    }
    std::vector<char> left(chunk_bytes);
    std::vector<char> right(chunk_bytes);
    for (std::uintmax_t at = 0; at < a.size; at += chunk_bytes) {
        // The last chunk is shorter: a 150000-byte file is compared as 65536, 65536 and 18928
        // bytes.
        const auto n = static_cast<std::size_t>(std::min<std::uintmax_t>(chunk_bytes, a.size - at));
        const auto offset = static_cast<off_t>(at);
        if (!read_at(a.fd.get(), left.data(), n, offset) ||
            !read_at(b.fd.get(), right.data(), n, offset) ||
            std::memcmp(left.data(), right.data(), n) != 0) {
            return false;
        }
    }
    return true;
}

bool is_backup_name(std::string_view name, std::string_view prefix) {
    // At least one digit must follow: "preferences.invalid-" alone, or followed by anything other
    // than digits, is not a backup.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return false;
    }
    name.remove_prefix(prefix.size());
    return name.find_first_not_of("0123456789") == std::string_view::npos;
}

bool already_kept(const std::filesystem::path& path, const OpenedFile& source) {
    const std::string prefix = path.stem().string() + ".invalid-";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path.parent_path(), error), end;
         !error && entry != end; entry.increment(error)) {
        if (!is_backup_name(entry->path().filename().string(), prefix)) {
            continue;
        }
        if (const auto copy = open_regular(entry->path()); copy && same_content(source, *copy)) {
            return true;
        }
    }
    return false;
}

std::expected<void, std::string> copy_bytes(int from, int to) {
    std::vector<char> buffer(chunk_bytes);
    while (true) {
        const ssize_t n =
            retry_interrupted([&] { return ::read(from, buffer.data(), buffer.size()); });
        if (n < 0) {
            return std::unexpected(shell::system_error_text(errno));
        }
        if (n == 0) {
            return {};
        }
        if (auto written = shell::write_all(to, {buffer.data(), static_cast<std::size_t>(n)});
            !written) {
            return written;
        }
    }
}

}  // namespace

bool keep_aside(const std::filesystem::path& path, const std::filesystem::path& backup) {
    const auto source = open_regular(path);
    if (!source) {
        return false;
    }
    // Finding an existing copy counts as success, so nothing new is created.
    if (already_kept(path, *source)) {
        return true;
    }
    // The user's alone, whatever the mode of the file it keeps.
    FileDescriptor target(
        ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file_mode));
    if (target.get() < 0) {
        return false;
    }
    // Durable before any save can replace the file that it keeps.
    const bool copied =
        copy_bytes(source->fd.get(), target.get()) && ::fsync(target.get()) == 0 && target.close();
    if (!copied) {
        ::unlink(backup.c_str());
        return false;
    }
    shell::flush_folder(backup.parent_path());
    return true;
}

}  // namespace quorvel::app
