// SPDX-License-Identifier: GPL-3.0-or-later
// The values the fuzz sets EvalFile to: every network of a folder, the
// compiled-in one, and broken files written into a scratch folder (empty,
// short, one byte short, random bytes, a network with random feature weights,
// one with extreme weights), a missing file and the folder itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ucifuzz {

class EvalFiles {
public:
    // Writes the broken files (their bytes from `seed`); fails with a message when it cannot.
    EvalFiles(const std::filesystem::path& networks, unsigned seed);
    ~EvalFiles();  // removes the scratch folder
    EvalFiles(const EvalFiles&) = delete;
    EvalFiles& operator=(const EvalFiles&) = delete;

    const std::vector<std::string>& values() const { return values_; }
    size_t networks() const { return networks_; }

private:
    std::filesystem::path scratch_;
    std::vector<std::string> values_;
    size_t networks_ = 0;
};

}  // namespace ucifuzz
