// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

// Runs a program on a pseudo-terminal so that a test can type to it and read what it prints. The
// constructor forks, and the parent keeps the child's pid and the master descriptor that the other
// methods share. Output reaches screen_ only while wait_for reads, which wait_exit also does
// through it. The offset wait_for returns can be passed as the next call's `from`, so that only
// later output matches.
TerminalProcess::TerminalProcess(const std::string& dir, const std::map<std::string, std::string>& env,
                                 const std::vector<std::string>& args) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; e++) {
        const std::string entry(*e);
        // An inherited entry whose name is in `env` is left out, so the child sees one value per
        // name.
        if (!env.count(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);

    winsize size{};
    size.ws_row = 50;
    size.ws_col = 120;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the parent; wait_exit
        // reports 126 for a failed chdir, 127 for a failed execve.
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> arg_strings{VEK_BINARY};
        arg_strings.insert(arg_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : arg_strings) argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(VEK_BINARY, argv.data(), envp.data());
        _exit(127);
    }
}

TerminalProcess::~TerminalProcess() {
    // Once wait_exit has reaped the child, its pid may belong to another process, so it must not
    // be signalled.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void TerminalProcess::type_line(const std::string& line) {
    const std::string keys = line + "\r";  // the Enter key
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size()))
        throw std::runtime_error("typing failed");
}

size_t TerminalProcess::wait_for(const std::string& text, size_t from, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Searching again from `from` after each read finds text split across two chunks.
        if (const size_t at = screen_.find(text, from); at != std::string::npos) return at + text.size();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::string::npos;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) return std::string::npos;
        char chunk[4096];
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0) return std::string::npos;  // the program has gone
        screen_.append(chunk, size_t(n));
    }
}

int TerminalProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // A death by signal maps above 128: SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Tested after waitpid, so even a zero timeout checks once; on -1 exited_ stays false and
        // the destructor does the killing.
        if (std::chrono::steady_clock::now() > deadline) return -1;
        // Keep the terminal drained so that the program never blocks writing.
        wait_for("\x01never\x01", screen_.size(), std::chrono::milliseconds(5));
    }
}
