// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

bool colors = false;
bool default_trace = false;
int think_time = 1000;
bool do_ponder = false;

std::optional<std::string> get_cfg_dir() {
    const char* home = getenv("HOME");
    if (!home) {
        fprintf(stderr, "$HOME not found\n");
        return {};
    }
    return std::string(home) + "/.config/Vek";
}

void load_settings() {
    auto dir = get_cfg_dir();
    if (!dir) return;
    std::ifstream file(*dir + "/settings.dat");
    if (!file) return;

    // Whole lines, however long. A missing line repeats the line before (none: 0).
    std::string line;
    auto next_value = [&] {
        std::string next;
        if (std::getline(file, next))
            line = next;
        else if (file.bad())
            line.clear();
        // The leading number; strtoll saturates out-of-range values, so they stay out of range.
        return std::strtoll(line.c_str(), nullptr, 10);
    };
    colors = next_value() != 0;
    default_trace = next_value() != 0;
    const long long ms = next_value();
    if (ms < 0)
        fprintf(stderr, "Ignoring negative think time %s in settings\n", line.c_str());
    else if (ms > INT_MAX)
        fprintf(stderr, "Ignoring think time %s in settings: more than %d ms\n", line.c_str(), INT_MAX);
    else
        think_time = int(ms);
    do_ponder = next_value() != 0;
}

void write_settings() {
    auto dir = get_cfg_dir();
    if (!dir) return;
    std::error_code ignored;  // a folder that cannot be made shows when the file cannot be opened
    std::filesystem::create_directories(*dir, ignored);  // ~/.config too, on a fresh account
    FILE* fh = fopen((*dir + "/settings.dat").c_str(), "w");
    if (!fh) {
        fprintf(stderr, "Cannot write settings: %s\n", strerror(errno));
        return;
    }
    fprintf(fh, "%d\n%d\n%d\n%d\n", colors, default_trace, think_time, do_ponder);
    fclose(fh);
}
