#include "settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    FILE* fh = fopen((*dir + "/settings.dat").c_str(), "r");
    if (!fh) return;

    // At the end of the file fgets leaves the buffer as it was, so a missing
    // line repeats the line before; after a read error its contents are undefined.
    char buffer[16]{};
    auto next_value = [&] {
        if (!fgets(buffer, sizeof buffer, fh) && ferror(fh)) buffer[0] = 0;
        return atoi(buffer);
    };
    colors = next_value() != 0;
    default_trace = next_value() != 0;
    int ms = next_value();
    if (ms < 0)
        fprintf(stderr, "Ignoring negative think time %d in settings\n", ms);
    else
        think_time = ms;
    do_ponder = next_value() != 0;
    fclose(fh);
}

void write_settings() {
    auto dir = get_cfg_dir();
    if (!dir) return;
    mkdir(dir->c_str(), 0755);  // usually exists already
    FILE* fh = fopen((*dir + "/settings.dat").c_str(), "w");
    if (!fh) {
        fprintf(stderr, "Cannot write settings: %s\n", strerror(errno));
        return;
    }
    fprintf(fh, "%d\n%d\n%d\n%d\n", colors, default_trace, think_time, do_ponder);
    fclose(fh);
}
