// SPDX-License-Identifier: GPL-3.0-or-later
#include "console.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>

// Sends trace messages to standard output, a log file or both, supplies the microsecond clock that
// stamps them, and names or starts threads. The two trace destinations are switched independently.
// Nothing here locks my_trace_file, so it has to be set before other threads trace.
std::string my_trace_file;
std::atomic_bool trace_enabled{false};

void my_trace(const char* fmt, ...) {
    va_list args;
    if (trace_enabled) {
        // args is started afresh for each destination, since vprintf leaves it unusable for a
        // second pass.
        va_start(args, fmt);
        vprintf(fmt, args);
        va_end(args);
    }
    if (my_trace_file.empty()) return;

    // Opening in append mode and closing again for each message flushes the text before the call
    // returns.
    FILE* fh = fopen(my_trace_file.c_str(), "a+");
    if (!fh) {
        // strerror is not thread-safe; the category message is.
        const std::string reason = std::generic_category().message(errno);
        fprintf(stderr, "Cannot access %s: %s\n", my_trace_file.c_str(), reason.c_str());
        return;
    }
    const uint64_t now = esp_timer_get_time();
    const time_t seconds = now / 1000000;
    const int micros = now % 1000000;
    tm local{};
    localtime_r(&seconds, &local);
    fprintf(fh, "[%d] %04d-%02d-%02d %02d:%02d:%02d.%06d ", int(getpid()), local.tm_year + 1900,
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros);
    va_start(args, fmt);
    vfprintf(fh, fmt, args);
    va_end(args);
    fclose(fh);
}

void my_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
}

uint64_t esp_timer_get_time() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000 + uint64_t(tv.tv_usec);
}

void set_thread_name(std::string name) {
    // Linux accepts 16 bytes including the terminating null; a longer name would be refused whole,
    // not cut.
    if (name.size() > 15) name.resize(15);
    pthread_setname_np(pthread_self(), name.c_str());
}

void run_on_own_thread(void (*task)()) {
    std::thread thread;
    try {
        // A failed start throws before task has run, so the fallback below cannot run it twice.
        thread = std::thread(task);
    } catch (const std::system_error& e) {
        my_printf("# no thread (%s): running here\n", e.what());
        task();
        return;
    }
    thread.join();
}
