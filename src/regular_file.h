// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the files the engine reads (networks, settings, EPD suites, the
// opening book, Syzygy tables) or appends to (the debug log): regular files
// only, and never waiting. A FIFO
// would hold the command loop until some writer came; a device may never end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct file_closer {
    void operator()(FILE* fh) const { std::fclose(fh); }
};
using unique_file = std::unique_ptr<FILE, file_closer>;

// `path` (symbolic links followed) opened for reading in binary mode when it
// is a regular file, with its size then in `size` when given. Otherwise null,
// with `error` saying why: the system's reason ("No such file or directory",
// "Is a directory", ...) or "not a regular file"; errno is then the open's
// error, or 0 for a file that opened but is not regular.
unique_file open_regular_file(const std::string& path, std::string& error, uint64_t* size = nullptr);
// The same for appending (the file made, mode 0644, when missing): for logs,
// which a FIFO without a reader would also hold.
unique_file open_regular_file_to_append(const std::string& path, std::string& error);
