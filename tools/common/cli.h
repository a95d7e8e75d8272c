// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line helpers shared by the developer tools: one error exit and one
// range-checked number reader, so every tool reports bad arguments alike.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vekcli {

// "<program>: <message>" on standard error, then exit status 1.
[[noreturn]] inline void fail(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(1);
}

// The whole of `text` read as a number within low..high, or fail().
inline double parse_number(const char* program, const std::string& option, const char* text, double low,
                           double high) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end || !(v >= low && v <= high))
        fail(program, option + ": expected a number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", got \"" + text + "\"");
    return v;
}

}  // namespace vekcli
