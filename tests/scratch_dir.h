// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh directory for one test, removed with all it holds when the test
// ends, and the whole text of a file the code under test wrote.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

class scratch_dir {
public:
    // Creates /tmp/<prefix>-XXXXXX.
    explicit scratch_dir(const std::string& prefix) {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed for " + name);
        path_ = name;
    }
    ~scratch_dir() { std::filesystem::remove_all(path_); }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Empty when the file cannot be read.
inline std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
