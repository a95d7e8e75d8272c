// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs a child program with its standard streams on pipes and holds a line-based conversation with
// it. The constructor forks and keeps the parent's three pipe ends. Output arrives in raw chunks
// through fill(), which appends them to buffer_; the line and raw readers take from that buffer,
// so what one leaves behind goes to the next. eof_ records that output has ended, and status_ that
// the child has been reaped, which the destructor checks before killing.
EngineProcess::EngineProcess(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, bool separate_stderr,
                             const std::string& binary) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    // Writing to a pipe whose reader has exited raises SIGPIPE, which would end the whole test
    // process. Ignored, it becomes a failed write() that send() can handle. The setting is
    // process-wide.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; e++) {
        std::string entry(*e);
        std::string key = entry.substr(0, entry.find('='));
        // An inherited entry that env overrides is left out, so A=1 in the environment and A=2 in
        // env do not both reach the child.
        if (!env.count(key)) env_strings.push_back(entry);
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(separate_stderr ? err_pipe[1] : out_pipe[1], 2);
        // The numbered copies must go too: a child still holding in_pipe[1] would never see the
        // end of its own input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(binary.c_str(), argv.data(), envp.data());
        // Reached only when execve() fails. _exit() skips the exit handlers and stdio buffers
        // copied from the parent; wait_exit() then reports 127.
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held this write end, reads from out_fd_ could never reach end of output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
}

EngineProcess::~EngineProcess() {
    if (in_fd_ >= 0) close(in_fd_);
    // Once reaped, the pid may belong to another process, so the signal is sent only while status_
    // is empty.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

void EngineProcess::send(const std::string& line) {
    std::string data = line + "\n";
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(in_fd_, p, left);
        if (n <= 0) return;  // the engine has gone; reads will show it
        p += n;
        left -= size_t(n);
    }
}

void EngineProcess::close_input() {
    // The child sees end of input; the -1 below keeps the destructor from closing the descriptor
    // again.
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

// Makes at most one poll and one read. True means bytes were added; on false, eof_ tells the end
// of output from a timeout.
bool EngineProcess::fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_) return false;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll() wait forever.
    if (left.count() <= 0) return false;
    pollfd pfd{out_fd_, POLLIN, 0};
    int r = poll(&pfd, 1, int(left.count()));
    if (r <= 0) return false;
    char chunk[4096];
    ssize_t n = read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(chunk, size_t(n));
    return true;
}

std::optional<std::string> EngineProcess::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before filling, so "a\nb" yields "a" at once and "b" stays. After
        // a timeout a partial line also stays for the next call.
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (!fill(deadline)) {
            // Text without a final newline counts as a line only once no more can follow.
            if (eof_ && !buffer_.empty()) {
                std::string line = buffer_;
                buffer_.clear();
                return line;
            }
            return std::nullopt;
        }
    }
}

std::optional<std::string> EngineProcess::wait_for(const std::string& prefix,
                                                   std::chrono::milliseconds timeout,
                                                   std::vector<std::string>* seen) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // Each read gets only the time left, so a stream of non-matching lines cannot extend the
        // total timeout.
        auto line = read_line(left);
        if (!line) return std::nullopt;
        if (seen) seen->push_back(*line);
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

std::vector<std::string> EngineProcess::read_all(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        auto line = read_line(left);
        if (!line) break;
        lines.push_back(*line);
    }
    return lines;
}

std::string EngineProcess::read_all_raw(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    std::string out = buffer_;
    buffer_.clear();
    return out;
}

int EngineProcess::wait_exit(std::chrono::milliseconds timeout) {
    // A reaped child cannot be waited for twice, so later calls return the stored result.
    if (status_) return *status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Death by SIGKILL (9), for example, gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return *status_;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Blocks until every write end is closed, with no deadline. With merged streams the child closed
// its copy, so the result is empty.
std::string EngineProcess::stderr_text() {
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = read(err_fd_, chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
    return out;
}

std::chrono::milliseconds EngineProcess::cpu_time() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // After the command name in parentheses: eleven fields (state ... cmajflt), then utime and stime.
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) throw std::runtime_error("no /proc stat for the engine");
    std::istringstream fields(text.substr(name_end + 1));
    std::string skipped;
    for (int i = 0; i < 11; i++) fields >> skipped;
    unsigned long long user_ticks = 0, system_ticks = 0;
    fields >> user_ticks >> system_ticks;
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    // Multiplying first keeps fractions of a second: 150 ticks at 100 per second give 1500 ms.
    return std::chrono::milliseconds((user_ticks + system_ticks) * 1000 / ticks_per_second);
}
