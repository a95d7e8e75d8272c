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

}  // namespace

unique_file open_regular_file(const std::string& path, std::string& error, uint64_t* size) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // reads of a regular file never wait anyway
    FILE* fh = fdopen(fd, "rb");
    if (!fh) {
        const int open_error = errno;
        close(fd);
        error = reason(errno = open_error);
        return nullptr;
    }
    if (size) *size = uint64_t(st.st_size);
    return unique_file(fh);
}
