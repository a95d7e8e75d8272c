// SPDX-License-Identifier: GPL-3.0-or-later
#include "console.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "inbuf.h"
#include "scratch_dir.h"

namespace {

// Checks trace output, the microsecond clock, thread names and the input buffer. The trace tests
// steer my_trace through two globals, my_trace_file and trace_enabled, so the fixture resets both
// after a test and gives it a file path of its own. The input tests run an inbuf over an in-memory
// FILE, which makes refills, put-back and echo repeatable without a terminal.
class Trace : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep the paths apart when several test processes run at
        // once.
        path = std::filesystem::temp_directory_path() /
               ("vek-trace-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove(path);
    }
    void TearDown() override {
        my_trace_file.clear();
        trace_enabled = false;
        std::filesystem::remove(path);
    }
    std::filesystem::path path;
};

TEST_F(Trace, FileRecordsCarryPidAndLocalTimeWithMicroseconds) {
    my_trace_file = path.string();
    // Many records, so that a microsecond value below 100000 (needs zero padding) shows up.
    constexpr int records = 60;
    // Clock readings on both sides of the loop bound the stamp of each record.
    const uint64_t before = esp_timer_get_time();
    for (int n = 0; n < records; n++) my_trace("# record %d\n", n);
    const uint64_t after = esp_timer_get_time();

    std::istringstream lines(file_text(path));
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        int pid, year, month, day, hour, minute, second, micros, number, used = 0;
        // %n stores the number of characters consumed and does not count towards the result, hence
        // 9 for ten pointers. Comparing it with the line length shows that nothing follows the
        // number.
        ASSERT_EQ(sscanf(line.c_str(), "[%d] %d-%d-%d %d:%d:%d.%d # record %d%n", &pid, &year, &month, &day,
                         &hour, &minute, &second, &micros, &number, &used),
                  9)
            << line;
        EXPECT_EQ(size_t(used), line.size()) << line;
        // Printed again canonically: catches missing zero padding and field widths.
        char prefix[64];
        snprintf(prefix, sizeof prefix, "[%d] %04d-%02d-%02d %02d:%02d:%02d.%06d ", pid, year, month, day,
                 hour, minute, second, micros);
        EXPECT_TRUE(line.starts_with(prefix)) << line;
        EXPECT_EQ(pid, getpid());
        EXPECT_EQ(number, n);
        tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // With -1, mktime works out itself whether daylight saving applies; a fixed 0 would put
        // summer stamps an hour off and outside the bounds.
        local.tm_isdst = -1;
        const uint64_t stamp = uint64_t(mktime(&local)) * 1000000 + micros;
        EXPECT_GE(stamp, before) << line;
        EXPECT_LE(stamp, after) << line;
        n++;
    }
    EXPECT_EQ(n, records);
}

TEST_F(Trace, ScreenCopyOnlyWhenEnabledAndWithoutPrefix) {
    ::testing::internal::CaptureStdout();
    my_trace("# quiet %d\n", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    trace_enabled = true;
    my_trace_file = path.string();
    ::testing::internal::CaptureStdout();
    my_trace("# loud %s\n", "x");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "# loud x\n");
    const std::string text = file_text(path);
    EXPECT_EQ(text.front(), '[');
    EXPECT_TRUE(text.ends_with(" # loud x\n")) << text;
}

TEST_F(Trace, UnwritablePathReportedOnStderrPerMessage) {
    // The parent directory is missing, so the file cannot be created. Two messages must give two
    // reports.
    my_trace_file = "/nonexistent-vek-dir/trace.log";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    my_trace("# one\n");
    my_trace("# two\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cannot access /nonexistent-vek-dir/trace.log: No such file or directory\n"
              "Cannot access /nonexistent-vek-dir/trace.log: No such file or directory\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Console, ClockIsWallClockMicroseconds) {
    const auto system_us = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // The tolerance is one second in microseconds, and a double still holds present-day counts of
    // this size exactly.
    EXPECT_NEAR(double(esp_timer_get_time()), double(system_us), 1e6);
}

TEST(Console, ThreadNameCutTo15Characters) {
    for (const auto& [given, expected] :
         {std::pair<std::string, std::string>{"abcdefghijklmnopqrst", "abcdefghijklmno"},
          {"abcdefghijklmno", "abcdefghijklmno"},
          {"TUI", "TUI"}}) {
        std::string name;
        // Linux thread names hold 15 characters plus the terminating null. A separate thread
        // leaves the test runner's own name alone, and join() makes reading the result race-free.
        std::thread([&] {
            set_thread_name(given);
            char buffer[64] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
        }).join();
        EXPECT_EQ(name, expected);
    }
}

// An inbuf over an in-memory file.
class Input : public ::testing::Test {
protected:
    void open(const std::string& text) {
        data = text;
        // The stream works directly on the string's storage, so data is a member that must outlive
        // file and stay unmodified while it is open.
        file = fmemopen(data.data(), data.size(), "r");
        ASSERT_NE(file, nullptr);
        buf = std::make_unique<inbuf>(file);
    }
    void TearDown() override {
        // The buffer is destroyed before the FILE it reads from is closed.
        buf.reset();
        if (file) fclose(file);
    }
    std::string data;
    FILE* file = nullptr;
    std::unique_ptr<inbuf> buf;
};

TEST_F(Input, FourCharactersCanBePutBackAfterRefill) {
    open("abcdef");
    for (char c : std::string("abcde")) ASSERT_EQ(buf->sbumpc(), c);
    ASSERT_EQ(buf->sgetc(), 'f');  // refill moves b..e into the put-back zone
    for (char c : std::string("edcb")) EXPECT_EQ(buf->sungetc(), c);
    // Four characters are back, so the zone is used up and 'a' is out of reach.
    EXPECT_EQ(buf->sungetc(), std::char_traits<char>::eof());
    std::string rest;
    for (int n = 0; n < 5; n++) rest += char(buf->sbumpc());
    EXPECT_EQ(rest, "bcdef");
}

TEST_F(Input, EchoPrintsEachCharacterOnceWhenRead) {
    open("go\nx");
    std::istream in(buf.get());
    std::string line;
    ::testing::internal::CaptureStdout();
    buf->set_local_echo(true);
    std::getline(in, line);
    in.unget();  // the newline, taken again below without a second echo
    EXPECT_EQ(in.get(), '\n');
    // Echo goes off before 'x' is read, so the captured text ends at the newline.
    buf->set_local_echo(false);
    EXPECT_EQ(in.get(), 'x');
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "go\n");
    EXPECT_EQ(line, "go");
}

TEST_F(Input, ReadsNothingAhead) {
    open("uci\nisready\n");
    std::istream in(buf.get());
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // "uci" and its newline are 4 bytes; a larger offset would mean input taken from the FILE
    // before it was asked for.
    EXPECT_EQ(ftell(file), 4);
}

TEST_F(Input, EndOfInputFailsTheLineReader) {
    open("uci\nquit");
    std::istream in(buf.get());
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "uci");
    ASSERT_TRUE(std::getline(in, line));  // last line without newline
    EXPECT_EQ(line, "quit");
    EXPECT_FALSE(std::getline(in, line));
    // Without clear() the stream's end-of-file state would fail getline before it asked the buffer
    // again.
    in.clear();
    EXPECT_FALSE(std::getline(in, line));  // stays at the end, no hang
}

TEST(Console, GlobalStreamReadsThroughGlobalBuffer) {
    // Compares addresses, so another buffer of the same type would not pass.
    EXPECT_EQ(is.rdbuf(), &i);
}

}  // namespace
