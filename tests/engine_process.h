// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real engine binary over pipes, as a GUI does: write command
// lines to its standard input, read its standard output line by line with a
// deadline, and collect its exit status.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class EngineProcess {
public:
    // Starts VEK_BINARY (or `binary`) with `args`; `env` entries are added to
    // (or replace in) the environment. Standard error is merged into standard
    // output unless separate_stderr is set (then read it with stderr_text()).
    explicit EngineProcess(const std::vector<std::string>& args = {},
                           const std::map<std::string, std::string>& env = {}, bool separate_stderr = false,
                           const std::string& binary = VEK_BINARY);
    ~EngineProcess();  // kills the process if it still runs
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    void send(const std::string& line);  // adds "\n"
    void close_input();

    // The next output line (without "\n"), or no value at end of output or timeout.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one starts with `prefix`; returns it (no value on timeout/EOF).
    // Every line read on the way is appended to `seen` when given.
    std::optional<std::string> wait_for(const std::string& prefix,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                        std::vector<std::string>* seen = nullptr);
    // Everything up to the end of output (bounded by timeout).
    std::vector<std::string> read_all(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Raw bytes up to the end of output (bounded by timeout), for byte-exact checks.
    std::string read_all_raw(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Waits for exit; the exit status, or -1 on timeout (the process is then killed)
    // or 128 + signal when killed by a signal.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::string stderr_text();  // only with separate_stderr; reads to EOF
    // The processor time (user and system, every thread) the running process has used so far.
    std::chrono::milliseconds cpu_time() const;

private:
    int pid_ = -1;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
    std::optional<int> status_;
    bool fill(std::chrono::steady_clock::time_point deadline);
};
