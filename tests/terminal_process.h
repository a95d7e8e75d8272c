// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real engine binary on a pseudo-terminal, as a person at a terminal
// does: keys typed go to the terminal (which echoes them, as a real one does),
// and everything the screen would show is collected.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

class TerminalProcess {
public:
    // Starts VEK_BINARY with `args` in `dir` on a new pseudo-terminal; `env`
    // entries are added to (or replace in) the environment.
    TerminalProcess(const std::string& dir, const std::map<std::string, std::string>& env,
                    const std::vector<std::string>& args = {});
    ~TerminalProcess();  // kills the process if it still runs
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // Types `line` and the Enter key.
    void type_line(const std::string& line);
    // Reads until the screen text from offset `from` on contains `text`; the
    // offset just past it, or npos on timeout or end of output.
    size_t wait_for(const std::string& text, size_t from, std::chrono::milliseconds timeout);
    const std::string& screen() const { return screen_; }
    // Waits for exit; the exit status, or -1 on timeout (the process is then killed).
    int wait_exit(std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    int master_ = -1;
    std::string screen_;
    bool exited_ = false;
};
