// SPDX-License-Identifier: GPL-3.0-or-later
// Perft counts of the suite in tests/data/perft.epd (one test per position), and the perft printout.
#include "perft.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "libchess/position.h"
#include "perft_suite.h"

namespace {

// Runs every depth whose count stays within max_nodes (all depths when 0).
void check_counts(const PerftCase& c, uint64_t max_nodes) {
    // One position serves all depths, so a move that do_perft failed to take back would also spoil
    // the deeper counts.
    libchess::Position pos(c.fen);
    for (size_t d = 1; d <= c.counts.size(); d++) {
        // The loop ends at the first count over the limit, so deeper entries are not run either.
        if (max_nodes && c.counts[d - 1] > max_nodes) break;
        EXPECT_EQ(do_perft(pos, int(d)), c.counts[d - 1]) << label_of(c.line) << ": " << c.fen << " depth " << d;
    }
    // Both sides are written by fen(), so a different spelling of the same position in the suite
    // cannot cause a failure.
    EXPECT_EQ(pos.fen(), libchess::Position(c.fen).fen()) << "position not restored";
}

// Test names must be unique and free of punctuation, which rules out the FEN; each case has its
// own line number.
std::string case_name(const testing::TestParamInfo<PerftCase>& info) {
    return "line" + std::to_string(info.param.line);
}

// Two fixtures over the same cases let the limited and the full run be selected separately.
class PerftSuite : public testing::TestWithParam<PerftCase> {};
class PerftDeepSuite : public testing::TestWithParam<PerftCase> {};

// About 21e9 leaves in all: under two minutes of one core in a Release build.
TEST_P(PerftSuite, CountsUpToFourBillionLeaves) {
    check_counts(GetParam(), 4000000000);
}

TEST_P(PerftDeepSuite, CountsAtAllDepths) {
    // getenv gives null when the variable is unset, so that is tested before a string is built
    // from it.
    const char* deep = std::getenv("VEK_DEEP");
    if (!deep || std::string(deep) != "1") GTEST_SKIP() << "set VEK_DEEP=1";
    check_counts(GetParam(), 0);
}

// load_suite runs while tests are being registered, before any test body.
INSTANTIATE_TEST_SUITE_P(Epd, PerftSuite, testing::ValuesIn(load_suite()), case_name);
INSTANTIATE_TEST_SUITE_P(Epd, PerftDeepSuite, testing::ValuesIn(load_suite()), case_name);

TEST(Perft, SuiteHasEveryPositionLabelled) {
    const std::vector<PerftCase> suite = load_suite();
    // A suite file that cannot be read yields no cases, and this count then fails.
    EXPECT_EQ(suite.size(), 49u);
    for (const PerftCase& c : suite) EXPECT_NE(label_of(c.line), "unlabelled") << "line " << c.line;
}

TEST(Perft, PrintsOneLinePerDepth) {
    libchess::Position pos;
    testing::internal::CaptureStdout();
    perft(pos, 4);
    perft(pos, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The FEN goes into the pattern unescaped, which works because the start position's text has
    // no character special to a regex here.
    const std::string header = "Perft for fen: " + libchess::constants::STARTPOS_FEN + "\n";
    const std::regex expected(header +
                              "1: 20 \\(\\d+\\.\\d{3} nps, \\d+\\.\\d{2} seconds\\)\n"
                              "2: 400 \\(\\d+\\.\\d{3} nps, \\d+\\.\\d{2} seconds\\)\n"
                              "3: 8902 \\(\\d+\\.\\d{3} nps, \\d+\\.\\d{2} seconds\\)\n"
                              "4: 197281 \\(\\d+\\.\\d{3} nps, \\d+\\.\\d{2} seconds\\)\n" +
                              header);
    // regex_match must cover the whole output, so extra text fails too. Depth 0 adds just the
    // second header.
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
    EXPECT_EQ(pos.fen(), libchess::constants::STARTPOS_FEN);
}

}  // namespace
