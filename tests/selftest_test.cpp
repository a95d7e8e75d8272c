// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in unit tests (-U, "test") and the mate finder (-Q) through the binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine_process.h"
#include "scratch_dir.h"
#include "selftest_cases.h"
#include "uci_session.h"

namespace {

// The lines from `first` on, without the search threads' start and finish lines.
std::vector<std::string> from_line(const std::vector<std::string>& lines, const std::string& first) {
    static const std::regex thread_line("Thread [0-9]+ (started|finished)");
    std::vector<std::string> out;
    bool on = false;
    for (const auto& l : lines) {
        // The flag stays set once `first` is seen, so `first` itself is kept too. When it never
        // appears the result is empty.
        on = on || l == first;
        // regex_match wants the whole line to fit, so a line that only contains such text is kept.
        if (on && !std::regex_match(l, thread_line)) out.push_back(l);
    }
    return out;
}

// Builds the expected output step by step from the case tables and compares it with the start of
// the real output. Lines printed after the last expected one are not compared.
TEST(SelfTest, UnitTestsPrintTheirStepsAndExitWithZero) {
    // The variable that once broke the first check: the shipped binary ignores it.
    EngineProcess engine({"-U"}, {{"VEK_SELFTEST_BREAK", "1"}});
    const auto lines = engine.read_all(std::chrono::seconds(60));
    EXPECT_EQ(engine.wait_exit(), 0);

    std::vector<std::string> expected{"Size of int must be 32 bit", "Ok"};
    for (const auto& row : selftest::mate_in_1)
        expected.push_back("Testing \"" + row.first + "\" for mate-in-1");
    // The mate-in-1 positions share this single "Ok", while each underpromotion below has its own.
    expected.push_back("Ok");
    for (const auto& row : selftest::underpromotions) {
        expected.push_back("Testing \"" + row.first + "\" for underpromotions");
        expected.push_back("Ok");
    }
    for (const char* heading : {"move sorting & generation test", "tt test",
                                "is_insufficient_material_draw test", "SAN parsing test"}) {
        expected.push_back(heading);
        expected.push_back("Ok");
    }
    auto seen = from_line(lines, expected[0]);
    // Must stop the test here: on a shorter list, resize would pad with empty strings and blur the
    // real difference.
    ASSERT_GE(seen.size(), expected.size());
    seen.resize(expected.size());
    EXPECT_EQ(seen, expected);
}

// vek_selftest_break: the engine built with its first self-test check failing.
TEST(SelfTest, FailedCheckReportsAndEndsTheProcess) {
    EngineProcess engine({"-U"}, {}, true, VEK_SELFTEST_BREAK_BINARY);
    const auto lines = engine.read_all(std::chrono::seconds(60));
    EXPECT_EQ(engine.wait_exit(std::chrono::seconds(10)), 1) << "no hanging search thread";
    const std::string err = engine.stderr_text();
    // The match covers all of stderr, so a second message or other noise would fail it as well.
    EXPECT_TRUE(std::regex_match(err, std::regex("assert fail at line [0-9]+ \\(tests\\) in .*test\\.cpp\n")))
        << err;

    const auto after =
        from_line(lines, "Testing \"" + selftest::underpromotions[0].first + "\" for underpromotions");
    // The one line left is the heading itself: neither its "Ok" nor the next heading followed.
    EXPECT_EQ(after.size(), 1u) << "nothing after the failed check runs";
    // Counted in the unfiltered lines, as from_line drops exactly these.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Thread 0 finished"), 1) << "the pool was ended";
}

class MateFinder : public testing::Test {
protected:
    // Runs one engine process on the file. Starting from_line at the first line keeps everything
    // but the thread lines; the empty check avoids reading lines[0] of no output. A wrong status
    // is recorded, yet the lines are still returned.
    std::vector<std::string> run(const std::string& file, const int status = 0) {
        EngineProcess engine({"-Q", "matefinder:" + file + ":200"});
        auto lines = engine.read_all(std::chrono::seconds(60));
        EXPECT_EQ(engine.wait_exit(), status) << file;
        return from_line(lines, lines.empty() ? "" : lines[0]);
    }

    // Declared before dir, which is bound to its path while the fixture is built.
    const scratch_dir scratch{"vek-matefinder"};
    const std::string& dir = scratch.path();
};

TEST_F(MateFinder, CountsMateScores) {
    const std::string file = dir + "/fixture.epd";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // engine starts.
    std::ofstream(file) << "6k1/R7/6K1/8/8/8/8/8 w - - bm Ra8#; id \"mate 1\";\n"
                           "8/8/8/8/8/6k1/r7/6K1 b - - bm Ra1#;\n"
                           "6k1/4R3/6K1/q7/8/8/8/8 w - - am Re8#;\n"  // not a "bm" line
                           "k7/6R1/5R1P/8/8/8/8/K7 w - - bm Rf8#\n"   // no ';'
                           "8/8/8 w - -\n"                            // too short
                           "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e4;\r\n";
    const auto lines = run(file);
    EXPECT_TRUE(has_line(lines, "Loaded 4 tests"));
    // The three mates out of four loaded tests give 75.00 percent; the start position is the one
    // without a mate.
    EXPECT_TRUE(has_line(lines, "3 75.00 4"));
}

TEST_F(MateFinder, UnreadableFileFailsWithStatusOne) {
    const std::string fifo = dir + "/fifo.epd";  // nobody writes to it: reading would wait for ever
    // Without the pipe the third case would only repeat the missing file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string file, message;
    } cases[] = {
        {dir + "/missing.epd", "Cannot open " + dir + "/missing.epd: No such file or directory"},
        {dir, "Cannot open " + dir + ": Is a directory"},
        {fifo, "Cannot open " + fifo + ": not a regular file"},
    };
    for (const auto& c : cases) {
        const auto lines = run(c.file, 1);
        EXPECT_TRUE(has_line(lines, c.message)) << c.file;
        EXPECT_FALSE(has_prefix(lines, "Loaded ")) << c.file;
    }
}

TEST(SelfTest, UciWorksAfterTestAtTheModePrompt) {
    EngineProcess engine;
    engine.send("test");
    // Waits for the last heading the first test expects, so the self-test has got that far before
    // "uci" is sent to the same process.
    EXPECT_TRUE(engine.wait_for("SAN parsing test", std::chrono::seconds(60)));
    engine.send("uci");
    EXPECT_TRUE(engine.wait_for("uciok", std::chrono::seconds(20)));
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

}  // namespace
