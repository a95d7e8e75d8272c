// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include "fuzz.h"

// Names scratch files after the process id, so harness processes running side by side keep apart,
// and writes a fuzz input to such a file in full.
std::string fuzz_temp_path(const std::string& what) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vek-fuzz-" + std::to_string(getpid()) + "-" + what;
}

void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* fh = fopen(path.c_str(), "wb");
    FUZZ_CHECK(fh);
    if (size) FUZZ_CHECK(fwrite(data, 1, size, fh) == size);  // data may be null when empty
    FUZZ_CHECK(fclose(fh) == 0);
}
