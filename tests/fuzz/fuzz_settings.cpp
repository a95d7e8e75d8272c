// SPDX-License-Identifier: GPL-3.0-or-later
// The input as the settings file under a temporary home directory.
#include <sys/stat.h>

#include <filesystem>

#include "fuzz.h"
#include "settings.h"

// The first call points HOME at a per-process directory tree that is deleted at exit; each call
// then rewrites settings.dat there, loads it and checks that think_time is not negative.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        const std::string home = fuzz_temp_path("home");
        mkdir(home.c_str(), 0700);
        mkdir((home + "/.config").c_str(), 0700);
        mkdir((home + "/.config/Vek").c_str(), 0700);
        setenv("HOME", home.c_str(), 1);
        atexit([] { std::filesystem::remove_all(fuzz_temp_path("home")); });
        return home + "/.config/Vek";
    }();
    FUZZ_CHECK(*get_cfg_dir() == dir);
    fuzz_write_file(dir + "/settings.dat", data, size);
    // This variable outlives the call, so without the reset one input's value would reach the
    // next.
    think_time = 1000;
    load_settings();
    FUZZ_CHECK(think_time >= 0);
    return 0;
}
