// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file of the text interface under a temporary HOME.
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Checks how the four global settings, colors, default_trace, think_time and do_ponder, travel to
// and from a text file with one value per line. The fixture points HOME at a scratch directory
// before each test, and puts HOME and the globals back afterwards. Tests set the globals, write
// the file through write_settings or by hand, call load_settings, and compare the globals and the
// captured stderr. Environment and globals belong to the whole process, so these tests cannot
// share it with others running at the same time.
class Settings : public testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("HOME");
        // Copied into a string because the setenv below may make the pointer from getenv invalid.
        if (old) old_home = old;
        setenv("HOME", home.c_str(), 1);
        saved = {colors, default_trace, think_time, do_ponder};
    }
    // Also runs after a failed assertion, so one broken test does not leave its HOME or settings
    // to the next.
    void TearDown() override {
        if (old_home)
            setenv("HOME", old_home->c_str(), 1);
        else
            unsetenv("HOME");
        // The order must be that of the tuple filled in SetUp; two of the bools swapped would
        // still compile.
        std::tie(colors, default_trace, think_time, do_ponder) = saved;
    }

    // Built from home and not from the variable, so it names the same file even while a test has
    // HOME unset.
    fs::path file() const { return fs::path(home) / ".config/Vek/settings.dat"; }

    void write_file(const std::string& content) const {
        fs::create_directories(file().parent_path());
        // Replaces earlier content, and the stream closes with the statement, so load_settings
        // sees the full text.
        std::ofstream(file()) << content;
    }

    std::string read_file() const { return file_text(file()); }

    const scratch_dir scratch{"vek-settings"};
    const std::string& home = scratch.path();
    // Empty when HOME was not set at all, which TearDown must tell apart from a HOME set to an
    // empty string.
    std::optional<std::string> old_home;
    std::tuple<bool, bool, int, bool> saved;
};

TEST_F(Settings, WriteCreatesTheDirectoryAndFourLines) {
    // Only the last folder is left to create here; a missing .config has its own test.
    fs::create_directory(fs::path(home) / ".config");
    std::tie(colors, default_trace, think_time, do_ponder) = std::make_tuple(true, false, 2500, true);
    write_settings();
    EXPECT_EQ(read_file(), "1\n0\n2500\n1\n");

    // Written again over the old file, and read back.
    std::tie(colors, default_trace, think_time, do_ponder) = std::make_tuple(false, true, 0, false);
    write_settings();
    // This text is 8 characters against 11 before, so leftovers of the old file would show at the
    // end.
    EXPECT_EQ(read_file(), "0\n1\n0\n0\n");
    // Now differs from the file, so the load has to bring false back.
    colors = true;
    load_settings();
    EXPECT_EQ(std::make_tuple(colors, default_trace, think_time, do_ponder),
              std::make_tuple(false, true, 0, false));
}

TEST_F(Settings, LoadReadsWhatIsThere) {
    struct Case {
        const char* content;
        bool colors, trace;
        int ms;
        bool ponder;
    };
    // A flag is true for numbers other than 1 too: 7 and 2 both load as true.
    const Case cases[] = {
        {"1\n0\n2500\n1\n", true, false, 2500, true},
        {"7\n0\n300 ms\n2\n", true, false, 300, true},  // text after the number is ignored
    };
    for (const auto& c : cases) {
        write_file(c.content);
        std::tie(colors, default_trace, think_time, do_ponder) = std::make_tuple(false, false, 1000, false);
        // Each capture must be ended before the next turn starts one, as gtest allows a single
        // stderr capture at a time.
        testing::internal::CaptureStderr();
        load_settings();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(std::make_tuple(colors, default_trace, think_time, do_ponder),
                  std::make_tuple(c.colors, c.trace, c.ms, c.ponder))
            << "file: \"" << c.content << "\"";
    }
}

TEST_F(Settings, TruncatedOrDamagedFieldsKeepTheirValuesAndAreNamedOnce) {
    struct Case {
        const char* content;
        bool colors, trace;
        int ms;
        bool ponder;
        // The fields left alone, in file order, as the message lists them.
        const char* unread;
    };
    // Fields go by line, not by the next number found: in the fourth case "x" and the blank line
    // leave trace and think time as they were, and the 1 after them still reaches ponder. A last
    // line without a newline counts, so 250 is taken.
    const Case cases[] = {
        {"1\n", true, false, 1000, false, "trace, think time, ponder"},  // not the 1 repeated
        {"", false, false, 1000, false, "colors, trace, think time, ponder"},
        {"1\n1\n", true, true, 1000, false, "think time, ponder"},
        {"1\nx\n\n1\n", true, false, 1000, true, "trace, think time"},  // no number on the line
        {"0\n0\n250", false, false, 250, false, "ponder"},               // cut in the last line
    };
    const std::string message = "Settings file " + file().string() + ": cannot read ";
    for (const auto& c : cases) {
        write_file(c.content);
        std::tie(colors, default_trace, think_time, do_ponder) = std::make_tuple(false, false, 1000, false);
        testing::internal::CaptureStderr();
        load_settings();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message + c.unread + "; kept as before\n")
            << "file: \"" << c.content << "\"";
        EXPECT_EQ(std::make_tuple(colors, default_trace, think_time, do_ponder),
                  std::make_tuple(c.colors, c.trace, c.ms, c.ponder))
            << "file: \"" << c.content << "\"";
    }
}

TEST_F(Settings, NegativeThinkTimeInTheFileIsRefused) {
    write_file("1\n1\n-5\n1\n");
    // A value that is not in the file, so that keeping it can be told from loading it.
    think_time = 777;
    testing::internal::CaptureStderr();
    load_settings();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(think_time, 777);
    // Only the think time is refused; the lines before and after it still load.
    EXPECT_TRUE(colors && default_trace && do_ponder);
    EXPECT_NE(err.find("negative think time"), std::string::npos) << err;
}

TEST_F(Settings, ThinkTimeBeyondAnIntIsRefused) {
    // 2147483648 is one more than a 32-bit int holds, and the 24-digit number is too big for 64
    // bits as well.
    for (const char* ms : {"99999999999", "2147483648", "999999999999999999999999"}) {
        write_file(std::string("0\n0\n") + ms + "\n0\n");
        think_time = 777;
        testing::internal::CaptureStderr();
        load_settings();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(think_time, 777) << ms;
        // The message repeats the digits as they stand in the file, even where no integer type
        // could hold them.
        EXPECT_NE(err.find(std::string("Ignoring think time ") + ms), std::string::npos) << err;
    }
}

TEST_F(Settings, LongLinesStayInTheirField) {
    // Each line longer than any small read buffer: its tail is not the next value.
    const std::string zeros(40, '0');
    write_file(zeros + "1\n" + zeros + "\n" + zeros + "2500\n" + std::string(40, ' ') + "0\n");
    // Each start value differs from the file's, so a field that was not read would show.
    std::tie(colors, default_trace, think_time, do_ponder) = std::make_tuple(false, true, 1000, true);
    load_settings();
    EXPECT_EQ(std::make_tuple(colors, default_trace, think_time, do_ponder),
              std::make_tuple(true, false, 2500, false));
}

TEST_F(Settings, NoFileKeepsTheValuesSilently) {
    std::tie(colors, default_trace, think_time, do_ponder) = std::make_tuple(true, false, 1234, true);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The scratch HOME is new, so there is no file. Unlike an empty file, which names all four
    // fields, this gives no message.
    load_settings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::make_tuple(colors, default_trace, think_time, do_ponder),
              std::make_tuple(true, false, 1234, true));
}

TEST_F(Settings, MissingConfigDirectoryIsCreated) {
    // A fresh account: no .config under HOME.
    think_time = 4321;
    testing::internal::CaptureStderr();
    write_settings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The zeros are the flags' values on entry, which this test does not set; it relies on them
    // being false.
    EXPECT_EQ(read_file(), "0\n0\n4321\n0\n");
}

TEST_F(Settings, UnwritableDirectoryIsReported) {
    // .config is a file: no folder can be made in it (whoever runs the test).
    std::ofstream(fs::path(home) / ".config") << "not a folder\n";
    think_time = 4321;
    testing::internal::CaptureStderr();
    write_settings();
    // The message names the settings file, although the obstacle is .config further up the path.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write settings file " + file().string() + ": Not a directory\n");
    EXPECT_EQ(think_time, 4321);
}

TEST_F(Settings, NoHome) {
    unsetenv("HOME");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(get_cfg_dir());
    think_time = 555;
    load_settings();
    write_settings();
    // One line for each of the three calls; load_settings and write_settings both stop without
    // touching the think time.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "$HOME not found\n$HOME not found\n$HOME not found\n");
    EXPECT_EQ(think_time, 555);

    setenv("HOME", "/somewhere", 1);
    // HOME is read again on each call, so the new value counts at once.
    EXPECT_EQ(get_cfg_dir(), "/somewhere/.config/Vek");
}

}  // namespace
