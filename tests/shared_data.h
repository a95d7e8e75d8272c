// Reading the data files of the shared folder (VEK_SHARED_DIR/data).
#pragma once

#include <fstream>
#include <string>
#include <vector>

// The lines of data/<name>, without blank lines and '#' comment lines; none
// when the file cannot be read.
inline std::vector<std::string> shared_data_lines(const std::string& name) {
    std::ifstream in(VEK_SHARED_DIR "/data/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}
