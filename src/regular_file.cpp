// SPDX-License-Identifier: GPL-3.0-or-later
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// strerror is not thread-safe; the category's message is.
std::string reason(const int error_number) {
    return std::generic_category().message(error_number);
}

// `path` opened with `flags` (and `mode` for a file it makes) and as `stdio_mode`.
unique_file open_regular(const std::string& path, const int flags, const mode_t mode, const char* stdio_mode,
                         std::string& error, uint64_t* size) {
    // O_NONBLOCK: opening a FIFO without a writer (or reader) returns at once instead of waiting for one.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        error = reason(errno);
        return nullptr;
    }
    struct stat st {};
    const bool status_known = fstat(fd, &st) == 0;
    const int status_error = errno;
    if (!status_known || !S_ISREG(st.st_mode)) {
        close(fd);
        error = !status_known         ? reason(status_error)
                : S_ISDIR(st.st_mode) ? reason(EISDIR)
                                      : "not a regular file";
        errno = !status_known ? status_error : 0;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a regular file never waits anyway
    FILE* fh = fdopen(fd, stdio_mode);
    if (!fh) {
        const int open_error = errno;
        close(fd);
        error = reason(errno = open_error);
        return nullptr;
    }
    if (size) *size = uint64_t(st.st_size);
    return unique_file(fh);
}

}  // namespace

unique_file open_regular_file(const std::string& path, std::string& error, uint64_t* size) {
    return open_regular(path, O_RDONLY, 0, "rb", error, size);
}

unique_file open_regular_file_to_append(const std::string& path, std::string& error) {
    return open_regular(path, O_WRONLY | O_APPEND | O_CREAT, 0644, "a", error, nullptr);
}
