// SPDX-License-Identifier: GPL-3.0-or-later
// The input as the mate finder's EPD file; every position it accepts is
// searched for a millisecond.
#include "fuzz.h"
#include "test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_temp_path("epd");
    fuzz_write_file(path, data, size);
    test_mate_finder(path, 1);
    remove(path.c_str());
    return 0;
}
