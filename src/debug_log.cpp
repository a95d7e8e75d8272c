// SPDX-License-Identifier: GPL-3.0-or-later
#include "debug_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "inbuf.h"
#include "regular_file.h"

namespace {

const char* const received_mark = ">> ";
const char* const sent_mark = "<< ";

// The open log and the lines of each direction begun and not yet ended.
struct debug_log_t {
    std::mutex lock;  // taken inside stdout's own lock, never the other way round
    FILE* file = nullptr;
    std::string received, sent;
};
debug_log_t debug_log;

// Adds `text` to the direction's unfinished line, writing each line it ends.
void log_text(std::string& pending, const char* mark, const char* text, const size_t size) {
    std::lock_guard<std::mutex> guard(debug_log.lock);
    if (!debug_log.file) return;
    for (size_t k = 0; k < size; k++) {
        if (text[k] != '\n') {
            pending += text[k];
            continue;
        }
        if (!pending.empty() && pending.back() == '\r') pending.pop_back();
        fprintf(debug_log.file, "%s%s\n", mark, pending.c_str());
        pending.clear();
    }
    fflush(debug_log.file);
}

void log_received(const char c) {
    log_text(debug_log.received, received_mark, &c, 1);
}

// The write function of the stream that takes stdout's place.
ssize_t write_and_log(void*, const char* data, const size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(STDOUT_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    log_text(debug_log.sent, sent_mark, data, done);
    return done ? ssize_t(done) : -1;
}

// std::cout's buffer once stdout is replaced: every character straight into
// the stream stdout names, so that both ways of printing keep their order.
class stdout_buffer : public std::streambuf {
protected:
    int_type overflow(const int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return fputc(c, stdout) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* text, const std::streamsize n) override {
        return std::streamsize(fwrite(text, 1, size_t(n), stdout));
    }
    int sync() override { return fflush(stdout); }
};

// Puts the logging stream in stdout's place, once: output printed from any
// thread passes through it from then on.
bool catch_standard_output() {
    static FILE* const logging_stdout = [] {
        FILE* stream = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, write_and_log, nullptr, nullptr});
        if (!stream) return stream;
        setvbuf(stream, nullptr, _IONBF, 0);
        fflush(stdout);
        stdout = stream;
        // Never destroyed: std::cout is flushed at exit, after the static objects are gone.
        std::cout.rdbuf(new stdout_buffer);
        i.set_observer(log_received);
        return stream;
    }();
    return logging_stdout != nullptr;
}

}  // namespace

std::string set_debug_log(const std::string& path) {
    FILE* file = nullptr;
    std::string refusal;
    if (!path.empty()) {
        file = open_regular_file_to_append(path, refusal).release();
        if (file && !catch_standard_output()) {
            refusal = "cannot catch standard output";
            fclose(file);
            file = nullptr;
        }
    }
    std::lock_guard<std::mutex> guard(debug_log.lock);
    if (debug_log.file) fclose(debug_log.file);
    debug_log.file = file;
    debug_log.received.clear();
    debug_log.sent.clear();
    if (refusal.empty()) return "";
    return "Debug Log File: cannot log to " + path + " (" + refusal + "), not logging";
}
