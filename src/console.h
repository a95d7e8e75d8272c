// SPDX-License-Identifier: GPL-3.0-or-later
// Process-wide console services: the trace log, plain printing, the
// microsecond clock and threads (naming, running a task on its own thread).
// Console input is in inbuf.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// my_trace_file is set before any thread starts; trace_enabled may be switched
// while searches trace.
extern std::string my_trace_file;      // empty: no file tracing
extern std::atomic_bool trace_enabled;  // also print trace messages on standard output

// printf-style; printed on standard output when trace_enabled, and appended
// with a "[pid] yyyy-mm-dd hh:mm:ss.uuuuuu " prefix to my_trace_file when set.
void my_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style print on standard output.
void my_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Wall-clock microseconds since the Unix epoch.
uint64_t esp_timer_get_time();
// Names the calling thread (cut to 15 characters).
void set_thread_name(std::string name);
// Runs `task` on a thread of its own and joins it; on the calling thread when
// the system gives no thread.
void run_on_own_thread(void (*task)());
