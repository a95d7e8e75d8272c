// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "regular_file.h"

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

namespace {

// The file holds four short lines: a longer one is none of ours, and the read stops there.
constexpr size_t max_settings_bytes = 4096;

// The number a line starts with (blanks before it and text after it are
// ignored); none when it starts with none. strtoll saturates out-of-range
// values, so they stay out of range.
std::optional<long long> leading_number(const std::string& line) {
    const char* start = line.c_str();
    char* end = nullptr;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start) return std::nullopt;
    return value;
}

}  // namespace

void load_settings() {
    auto dir = get_cfg_dir();
    if (!dir) return;
    const std::string path = *dir + "/settings.dat";
    std::string error;
    const unique_file fh = open_regular_file(path, error);
    if (!fh) {
        if (errno != ENOENT)
            fprintf(stderr, "Cannot read settings file %s: %s\n", path.c_str(), error.c_str());
        return;
    }
    std::string text(max_settings_bytes + 1, '\0');
    text.resize(fread(text.data(), 1, text.size(), fh.get()));
    if (text.size() > max_settings_bytes) {
        fprintf(stderr, "Settings file %s is longer than %zu bytes; ignored\n", path.c_str(),
                max_settings_bytes);
        return;
    }
    std::istringstream file(text);

    // One whole line per field, however long; a missing line or one without a
    // number leaves its field as it is and is named in one message at the end.
    std::string unreadable;
    std::string line;
    auto next_value = [&](const char* field) -> std::optional<long long> {
        std::optional<long long> value;
        if (std::getline(file, line)) value = leading_number(line);
        if (!value) unreadable += std::string(unreadable.empty() ? "" : ", ") + field;
        return value;
    };
    if (const auto v = next_value("colors")) colors = *v != 0;
    if (const auto v = next_value("trace")) default_trace = *v != 0;
    if (const auto ms = next_value("think time")) {
        if (*ms < 0)
            fprintf(stderr, "Ignoring negative think time %s in settings\n", line.c_str());
        else if (*ms > INT_MAX)
            fprintf(stderr, "Ignoring think time %s in settings: more than %d ms\n", line.c_str(), INT_MAX);
        else
            think_time = int(*ms);
    }
    if (const auto v = next_value("ponder")) do_ponder = *v != 0;
    if (!unreadable.empty())
        fprintf(stderr, "Settings file %s: cannot read %s; kept as before\n", path.c_str(), unreadable.c_str());
}

void write_settings() {
    auto dir = get_cfg_dir();
    if (!dir) return;
    std::error_code ignored;  // a folder that cannot be made shows when the file cannot be opened
    std::filesystem::create_directories(*dir, ignored);  // ~/.config too, on a fresh account
    const std::string path = *dir + "/settings.dat";
    FILE* fh = fopen(path.c_str(), "w");
    if (!fh) {
        fprintf(stderr, "Cannot write settings file %s: %s\n", path.c_str(), strerror(errno));
        return;
    }
    fprintf(fh, "%d\n%d\n%d\n%d\n", colors, default_trace, think_time, do_ponder);
    fclose(fh);
}
