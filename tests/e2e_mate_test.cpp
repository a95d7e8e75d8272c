// SPDX-License-Identifier: GPL-3.0-or-later
// "go mate N" over pipes: the mate is proven and answered as soon as it is
// found, and every "score mate N" line carries a line that mates in N.
#include <gtest/gtest.h>

#include "test_data.h"
#include "uci_session.h"

namespace {

struct mate_case {
    std::string fen;
    int moves;  // the shortest mate
    std::string bestmove;  // the only first move that mates in time; empty when several do
};

// Mates that a reduced move hides: counted in depth instead of moves they looked
// longer than they are, and "go mate N" ran out its time.
const std::vector<mate_case> hidden_mates = {
    {"3B4/8/4k1p1/p1pnp3/P1p5/2P5/5r1p/1b2K3 b - - 1 2", 2, ""},  // ...Rg2 or ...Ra2, then ...h1=Q#
    {"3B4/8/4k1p1/p1pnp3/P1p5/2P5/3K1Prp/1b6 b - - 0 1", 3, "g2f2"},                   // mates.044
    {"Q1bk3r/2pPbppp/p7/2P5/2p5/2N1B3/PPn1NPqP/3R1RK1 w - - 0 1", 4, "g1g2"},          // mates.052
    {"5r1k/pp3r2/4Q1p1/P7/2Pp2R1/P6P/4B2P/3R2K1 w - - 0 1", 4, "e6g6"},                // mates.056
    {"3Bkb1r/pQ3p1p/2p1bnp1/3pp3/2PP4/2N1PN2/PP3PPP/R3KB1R w KQk - 0 1", 4, "d8f6"},  // mates.057
};

// Tablebase roots: their probe gives a distance to a zeroing move, not a mate,
// so "go mate N" searches them.
const std::vector<mate_case> tablebase_mates = {
    {"7k/8/5K2/8/8/8/8/1Q6 w - - 0 1", 3, ""},
    {"1q6/8/8/8/8/5k2/8/7K b - - 0 1", 3, ""},
};

// Every position of the mate suite; the moves of "bm" are in SAN, so none here.
std::vector<mate_case> mate_suite() {
    std::vector<mate_case> out;
    for (const epd_mate& mate : load_mates()) out.push_back({mate.fen, mate.moves, ""});
    return out;
}

class GoMate : public UciEngineTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        start();
        engine->send("setoption name Threads value " + std::to_string(GetParam()));
    }

    // "go mate N" answers within the time with a mate in N or fewer (the
    // suite's N is the shortest) and its move, and every mate line on the way
    // agrees with its PV.
    void expect_solved(const mate_case& c, const std::chrono::milliseconds within) {
        SCOPED_TRACE(c.fen);
        engine->send("ucinewgame");
        engine->send("position fen " + c.fen);
        engine->send("go mate " + std::to_string(c.moves));
        std::vector<std::string> seen;
        const auto bestmove = engine->wait_for("bestmove", within, &seen);
        if (!bestmove) {
            engine->send("stop");
            engine->wait_for("bestmove", 10s);
        }
        ASSERT_TRUE(bestmove) << "mate in " << c.moves << " not found in time";
        if (!c.bestmove.empty()) {
            EXPECT_EQ(*bestmove, "bestmove " + c.bestmove);
        }
        std::string last_mate;
        for (const std::string& line : seen) {
            expect_pv_mates_in_its_distance(c.fen, line);
            if (std::regex_match(line, mate_line)) last_mate = line;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(last_mate, m, mate_line)) << "no mate line";
        EXPECT_GE(std::stoi(m[1]), 1) << last_mate;
        EXPECT_LE(std::stoi(m[1]), c.moves) << last_mate;
    }
};

// Each takes well under a second in a release build; the margin is for sanitizers.
constexpr std::chrono::seconds generous = 90s;

TEST_P(GoMate, MatesBehindReductionsAreProvenAtTheirDistance) {
    for (const mate_case& c : hidden_mates) expect_solved(c, generous);
}

TEST_P(GoMate, TablebaseRootsAreSearchedForTheMate) {
    engine->send("setoption name SyzygyPath value " VEK_TEST_DATA_DIR "/syzygy");
    for (const mate_case& c : tablebase_mates) expect_solved(c, generous);
}

TEST_P(GoMate, DeepWholeMateSuiteWithinFifteenSeconds) {
    if (!getenv("VEK_DEEP") || std::string(getenv("VEK_DEEP")) != "1") GTEST_SKIP() << "set VEK_DEEP=1";
    const auto suite = mate_suite();
    ASSERT_EQ(suite.size(), 60u);
    for (const mate_case& c : suite) expect_solved(c, 15s);
}

// Only the one on several threads is a concurrency test (tests/tests.cmake names them).
INSTANTIATE_TEST_SUITE_P(Search, GoMate, testing::Values(1, 8), [](const testing::TestParamInfo<int>& threads) {
    return threads.param == 1 ? std::string("OneThread") : "EightThreads";
});

}  // namespace
