// SPDX-License-Identifier: GPL-3.0-or-later
// The "Debug Log File" option: a copy of the console conversation, appended
// to one file, a line per line: ">> " and the line for each line the engine
// received (console input), "<< " and the line for each line it wrote on
// standard output, in the order they passed.
//
// Standard output is caught by replacing `stdout` (and std::cout's buffer) with
// an unbuffered stream that passes every byte on to file descriptor 1 at once
// and copies whole lines to the log; it stays in place once a log was opened.
#pragma once

#include <string>

// Appends to `path` from now on (a regular file, made when missing), instead
// of the log before; an empty path ends logging. Returns an empty string, or
// why nothing is logged now (the file cannot be opened, or is no regular file).
std::string set_debug_log(const std::string& path);
