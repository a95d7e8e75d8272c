// SPDX-License-Identifier: GPL-3.0-or-later
#include "syzygy.h"

#include <gtest/gtest.h>
#include <tbprobe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "placement.h"
#include "score.h"
#include "syzygy_check.h"
#include "test_data.h"

using libchess::Move;
using libchess::Position;

namespace {

const std::string tables = test_syzygy_dir();

// The tables of test_syzygy_dir(), loaded once per process (Fathom unmaps
// with errors when initialised again, and cannot start again after tb_free).
// Tests of other states run in a child process. SyzygyLarger's tests probe 4-
// and 5-piece endings.
class Syzygy : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (TB_LARGEST == test_syzygy_men()) return;
        testing::internal::CaptureStdout();
        fathom_init(tables);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(TB_LARGEST, test_syzygy_men());
    }
};

class SyzygyLarger : public Syzygy {
protected:
    void SetUp() override { SKIP_WITHOUT_LARGER_SYZYGY_TABLES(); }
};

// Runs body in a fresh child process with its standard output sent to
// standard error, so that EXPECT_EXIT can match what it prints.
template <typename Body>
void in_child(Body body) {
    std::fflush(stdout);
    dup2(2, 1);
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::exit(body() ? 0 : 1);
}

unsigned word(unsigned wdl, const char* move, unsigned dtz, unsigned promotes = TB_PROMOTES_NONE) {
    const unsigned from = (move[0] - 'a') + 8 * (move[1] - '1');
    const unsigned to = (move[2] - 'a') + 8 * (move[3] - '1');
    unsigned w = TB_SET_WDL(0u, wdl);
    w = TB_SET_FROM(w, from);
    w = TB_SET_TO(w, to);
    w = TB_SET_PROMOTES(w, promotes);
    return TB_SET_DTZ(w, dtz);
}

std::string text(const std::optional<std::pair<Move, int>>& r) {
    return r ? r->first.to_str() + " " + std::to_string(r->second) : "none";
}

}  // namespace

TEST(SyzygyBestDtz, SmallestDtzToWinOrDrawLargestWhenLosingFirstOfEquals) {
    const unsigned results[] = {
        word(TB_WIN, "a2a3", 5),           word(TB_WIN, "b2b3", 3),  word(TB_WIN, "c2c3", 3),
        word(TB_DRAW, "d2d3", 0),          word(TB_LOSS, "e2e3", 9), word(TB_LOSS, "f2f3", 4),
        word(TB_CURSED_WIN, "g2g3", 1000), TB_RESULT_FAILED,         word(TB_WIN, "h2h3", 1)};
    EXPECT_EQ(text(get_best_dtz_move(results, TB_WIN)), "b2b3 3");
    EXPECT_EQ(text(get_best_dtz_move(results, TB_DRAW)), "d2d3 0");
    EXPECT_EQ(text(get_best_dtz_move(results, TB_LOSS)), "e2e3 9");      // the longest resistance
    EXPECT_EQ(text(get_best_dtz_move(results, TB_CURSED_WIN)), "none");  // DTZ 1000 is never taken
    EXPECT_EQ(text(get_best_dtz_move(results, TB_BLESSED_LOSS)), "none");

    const unsigned blessed[] = {word(TB_BLESSED_LOSS, "a2a3", 101), word(TB_BLESSED_LOSS, "b2b3", 120),
                                word(TB_BLESSED_LOSS, "c2c3", 120), word(TB_BLESSED_LOSS, "d2d3", 1000),
                                TB_RESULT_FAILED};
    EXPECT_EQ(text(get_best_dtz_move(blessed, TB_BLESSED_LOSS)), "b2b3 120");

    const unsigned dtz999[] = {word(TB_WIN, "a7a8", 999), TB_RESULT_FAILED};
    EXPECT_EQ(text(get_best_dtz_move(dtz999, TB_WIN)), "a7a8 999");
    const unsigned failed[] = {TB_RESULT_FAILED, word(TB_WIN, "a2a3", 1), TB_RESULT_FAILED};
    EXPECT_EQ(text(get_best_dtz_move(failed, TB_WIN)), "none");
}

TEST(SyzygyBestDtz, PromotionValuesGivePromotionMoves) {
    const std::pair<unsigned, std::string> cases[] = {{TB_PROMOTES_QUEEN, "e7e8q"},
                                                      {TB_PROMOTES_ROOK, "e7e8r"},
                                                      {TB_PROMOTES_BISHOP, "e7e8b"},
                                                      {TB_PROMOTES_KNIGHT, "e7e8n"}};
    for (const auto& [promotes, expected] : cases) {
        const unsigned results[] = {word(TB_WIN, "e7e8", 1, promotes), TB_RESULT_FAILED};
        const auto best = get_best_dtz_move(results, TB_WIN);
        ASSERT_TRUE(best) << expected;
        EXPECT_EQ(best->first, *Move::from(expected));
        EXPECT_TRUE(best->first.promotion_piece_type());
    }
}

TEST_F(Syzygy, RootPicksClassThenBestDtz) {
    struct Case {
        const char* fen;
        const char* move;
        int score;
        const char* why;
    };
    const Case cases[] = {
        // Qg7# and Qa8# both have DTZ 1; Fathom lists g7 first.
        {"6k1/8/6K1/8/8/8/8/Q7 w - - 0 1", "a1g7", tb_root_win_score - 1, "win, tie keeps list order"},
        // e8=Q and e8=R win at once (DTZ 1: the pawn move zeroes the clock); e8=N and e8=B draw.
        {"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8q", tb_root_win_score - 1, "winning promotion"},
        {"8/8/8/8/8/2k5/8/KB6 w - - 0 1", "a1a2", 0, "all draws: the first"},
        // Losing, the longest resistance: Kd4 has DTZ 14, the other king moves 18 (Kf4 listed first).
        {"8/8/8/4k3/8/8/8/KQ6 b - - 0 1", "e5f4", 18 - tb_root_win_score, "loss: largest DTZ"},
        // Kd2 has DTZ 10, Kc4 and Kd4 hold 14.
        {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", "c3c4", 14 - tb_root_win_score, "loss: largest DTZ, first of equals"},
        // At 99 half-moves only the mates still win; the other queen moves are cursed.
        {"6k1/8/6K1/8/8/8/8/Q7 w - - 99 60", "a1g7", tb_root_win_score - 1, "win before cursed win"},
    };
    for (const auto& c : cases) {
        const auto r = probe_fathom_root(Position(c.fen));
        EXPECT_EQ(text(r), std::string(c.move) + " " + std::to_string(c.score)) << c.why << ": " << c.fen;
    }
}

// Syzygy50MoveRule on (the default): a cursed win or a blessed loss is a draw;
// off, a win or a loss. The move is the same either way.
class SyzygyFiftyMoveRule : public Syzygy {
protected:
    void TearDown() override { syzygy_fifty_move_rule = true; }
};

TEST_F(SyzygyFiftyMoveRule, RootScoresCursedWinsAndBlessedLosses) {
    struct Case {
        const char* fen;
        const char* move;
        int with_rule, without_rule;
    };
    // With 97 half-moves gone every win is cursed; still preferred to the drawing moves.
    const Case cases[] = {
        {"6k1/8/8/5K2/8/8/8/Q7 w - - 97 60", "f5f6", 0, tb_root_win_score - 5},  // cursed win
        {"8/8/8/4k3/8/8/8/KQ6 b - - 97 70", "e5f4", 0, 18 - tb_root_win_score},  // blessed loss
        {"6k1/8/6K1/8/8/8/8/Q7 w - - 99 60", "a1g7", tb_root_win_score - 1, tb_root_win_score - 1},  // a win
    };
    for (const bool rule : {true, false}) {
        syzygy_fifty_move_rule = rule;
        for (const auto& c : cases) {
            const int score = rule ? c.with_rule : c.without_rule;
            EXPECT_EQ(text(probe_fathom_root(Position(c.fen))), std::string(c.move) + " " + std::to_string(score))
                << c.fen << (rule ? " with the rule" : " without it");
        }
    }
}

TEST_F(SyzygyFiftyMoveRule, NonrootScoresCursedWinsAndBlessedLosses) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    // KRB v KR: White mates, but only in more than fifty moves.
    const Position cursed("8/7k/3R4/2B4K/8/8/1r6/8 w - - 0 1");
    const Position blessed("8/3R3k/8/2B4K/8/8/1r6/8 b - - 0 1");
    EXPECT_EQ(probe_fathom_nonroot(cursed), 0);
    EXPECT_EQ(probe_fathom_nonroot(blessed), 0);
    EXPECT_EQ(probe_fathom_outcome(cursed), 0);
    syzygy_fifty_move_rule = false;
    EXPECT_EQ(probe_fathom_nonroot(cursed), tb_win_score);
    EXPECT_EQ(probe_fathom_nonroot(blessed), -tb_win_score);
    EXPECT_EQ(probe_fathom_outcome(cursed), 0) << "datagen's adjudication keeps the rule";
}

TEST_F(SyzygyLarger, PromotionHoldsTheDrawAgainstTheQueen) {
    // King moves lose to the queen; e8=Q and e8=N hold the draw: the root prefers a draw to a loss.
    const Position kpkq("8/2k1P3/5q2/8/8/8/8/7K w - - 0 1");
    EXPECT_EQ(text(probe_fathom_root(kpkq)), "e7e8q 0");
    EXPECT_EQ(probe_fathom_nonroot(kpkq), 0);
}

TEST_F(Syzygy, RootMateInOneHasDtzOne) {
    for (const char* fen : {"6k1/8/6K1/8/8/8/8/Q7 w - - 0 1", "q7/8/8/8/8/6k1/8/6K1 b - - 0 1"}) {
        const auto r = probe_fathom_root(Position(fen));
        ASSERT_TRUE(r) << fen;
        EXPECT_EQ(r->second, tb_root_win_score - 1) << fen;
        Position after(fen);
        after.make_move(r->first);
        EXPECT_EQ(after.game_state(), libchess::GameState::CHECKMATE) << fen;
    }
}

TEST(SyzygyVerdict, RootScoresReportedBelowTheMateBand) {
    const std::pair<int, tb_root_verdict_t> cases[] = {
        {tb_root_win_score - 1, {1, tb_win_score - 1}},
        {tb_root_win_score - 999, {1, tb_win_score - 999}},
        {18 - tb_root_win_score, {-1, 18 - tb_win_score}},
        {0, {0, 0}},
        {-3, {0, 0}},  // a draw's DTZ
    };
    for (const auto& [root, verdict] : cases) {
        const tb_root_verdict_t v = tb_root_verdict(root);
        EXPECT_EQ(std::pair(v.outcome, v.score), std::pair(verdict.outcome, verdict.score)) << root;
        EXPECT_LE(std::abs(v.score), mate_threshold) << root;
    }
}

// The tables' line alternates the winner's quickest and the loser's longest
// moves down to the mate, silently; a draw's line stops at a repetition.
TEST_F(Syzygy, RootLineFollowsTheTablesToTheEnd) {
    const Position kqk("8/8/8/4k3/8/8/8/KQ6 w - - 0 1");
    testing::internal::CaptureStdout();
    const auto hit = probe_fathom_root(kqk);
    ASSERT_TRUE(hit);
    const std::vector<Move> line = tb_root_line(kqk, hit->first, 64);
    const std::vector<Move> short_line = tb_root_line(kqk, hit->first, 3);
    const Position kbk("8/8/8/4k3/8/8/8/KB6 w - - 0 1");
    const std::vector<Move> draw = tb_root_line(kbk, *Move::from("a1a2"), 64);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Position pos = kqk;
    for (const Move m : line) {
        ASSERT_TRUE(pos.is_legal_move(m)) << m.to_str() << " in " << pos.fen();
        pos.make_move(m);
    }
    EXPECT_EQ(pos.game_state(), libchess::GameState::CHECKMATE);
    EXPECT_EQ(int(line.size()), tb_root_win_score - hit->second) << "DTZ plies to the mate";
    EXPECT_EQ(short_line, std::vector<Move>(line.begin(), line.begin() + 3));
    EXPECT_GT(draw.size(), 1u);
    EXPECT_LT(draw.size(), 64u);
}

TEST_F(Syzygy, RootRefusesCastlingRightsAndTooManyPieces) {
    for (const char* fen : {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", libchess::constants::STARTPOS_FEN.c_str()}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(probe_fathom_root(Position(fen))) << fen;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "# TB_RESULT_FAILED\n") << fen;
    }
}

TEST_F(Syzygy, RootWithoutLegalMovesGivesNothingSilently) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(probe_fathom_root(Position("6k1/6Q1/6K1/8/8/8/8/8 b - - 0 1")));  // mated
    EXPECT_FALSE(probe_fathom_root(Position("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1")));   // stalemate
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Syzygy, NonrootMapsWdlToScores) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", tb_win_score},
        {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", -tb_win_score},
        {"8/8/8/8/8/2k5/8/KB6 w - - 0 1", 0},
        {"8/8/8/8/8/2k5/8/KQ6 w - - 1 1", std::nullopt},                          // clock running: no probe
        {"8/8/8/8/8/2k5/8/KQ6 w - - 100 80", std::nullopt},                       //
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", std::nullopt},                         // castling rights
        {"r3k3/8/8/8/8/8/8/4K3 b - - 0 1", tb_win_score},                                 // the same without them
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", std::nullopt},  // too many pieces
    };
    testing::internal::CaptureStdout();
    for (const auto& [fen, expected] : cases) EXPECT_EQ(probe_fathom_nonroot(Position(fen)), expected) << fen;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SyzygyLarger, NonrootHonoursEnPassant) {
    // dxe3 e.p. decides both games; without the en-passant square they turn out otherwise.
    const std::pair<const char*, int> cases[] = {
        {"8/8/8/8/3pP3/8/8/K6k b - e3 0 1", tb_win_score},
        {"8/8/8/8/3pP3/8/8/K6k b - - 0 1", 0},
        {"8/8/8/8/3pP3/8/5K2/7k b - e3 0 1", 0},
        {"8/8/8/8/3pP3/8/5K2/7k b - - 0 1", -tb_win_score},
    };
    for (const auto& [fen, expected] : cases) EXPECT_EQ(probe_fathom_nonroot(Position(fen)), expected) << fen;
}

TEST(SyzygyInitDeathTest, WithoutTablesZeroMenAndRootProbesFail) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Position kqk("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    EXPECT_EXIT(in_child([&] {
                    fathom_init(testing::TempDir());
                    return TB_LARGEST == 0 && !probe_fathom_root(kqk) && !probe_fathom_nonroot(kqk);
                }),
                testing::ExitedWithCode(0), "^# 0 men syzygy\n# TB_RESULT_FAILED\n$");
}

TEST(SyzygyInitDeathTest, ReportsMenAndFreesAfterProbes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Position kqk("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    EXPECT_EXIT(in_child([&] {
                    fathom_init(tables);
                    const bool probed = probe_fathom_root(kqk) && probe_fathom_nonroot(kqk) == tb_win_score;
                    fathom_deinit();
                    return probed;
                }),
                testing::ExitedWithCode(0), "^# " + std::to_string(test_syzygy_men()) +
                                                " men syzygy\n$");  // and no munmap noise from tb_free
}

namespace {

// Random positions of the given materials (black in lower case), with the
// clock at 0 and no castling rights.
std::vector<Position> random_positions(const std::vector<std::string>& materials, int per_material) {
    std::mt19937 rng(1234);
    std::vector<Position> positions;
    for (const auto& material : materials) {
        for (int made = 0; made < per_material;) {
            const std::string fen =
                random_placement(material, rng) + (rng() % 2 ? " w - - 0 1" : " b - - 0 1");
            try {
                positions.emplace_back(fen);
                made++;
            } catch (const libchess::fen_error&) {
            }
        }
    }
    return positions;
}

}  // namespace

// Interior probes from eight threads at once, right after start-up (no table
// touched yet), answer as a single thread does.
TEST(SyzygyInitDeathTest, NonrootProbesFromEightThreadsAgree) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto positions =
        random_positions({"KQk", "KRk", "KPk", "KBNk", "KRkp", "KQkr", "KPkp", "KRRkq", "KBNkn", "KNPk",
                          "KRBkr", "KQRk", "KPPk", "KQPk", "KRPk", "KBPk"},
                         50);
    EXPECT_EXIT(in_child([&] {
                    fathom_init(tables);
                    // Each thread walks the list in its own order, four times.
                    constexpr int n_threads = 8;
                    constexpr int rounds = 4;
                    const size_t n = positions.size();
                    std::vector<std::vector<std::optional<int>>> seen(
                        n_threads, std::vector<std::optional<int>>(rounds * n));
                    std::vector<std::thread> threads;
                    for (int t = 0; t < n_threads; t++) {
                        threads.emplace_back([&, t] {
                            for (int round = 0; round < rounds; round++)
                                for (size_t i = 0; i < n; i++) {
                                    const size_t k = (i * 7 + t * 131 + round * 17) % n;
                                    seen[t][round * n + k] = probe_fathom_nonroot(positions[k]);
                                }
                        });
                    }
                    for (auto& t : threads) t.join();

                    int mismatches = 0;
                    for (size_t k = 0; k < n; k++) {
                        const auto expected = probe_fathom_nonroot(positions[k]);
                        mismatches += !expected;
                        for (int t = 0; t < n_threads; t++)
                            for (int round = 0; round < rounds; round++)
                                mismatches += seen[t][round * n + k] != expected;
                    }
                    std::fprintf(stderr, "%d mismatches\n", mismatches);
                    return mismatches == 0;
                }),
                testing::ExitedWithCode(0), "\n0 mismatches\n");
}

// No sound table is refused: every one of the test folders passes the check.
TEST(SyzygyCheck, EveryTableOfTheTestFoldersPasses) {
    int checked = 0;
    for (const char* folder : {VEK_TEST_DATA_DIR "/syzygy", VEK_SYZYGY_DIR}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            ASSERT_TRUE(is_syzygy_file_name(name)) << name;
            EXPECT_EQ(syzygy_file_fault(entry.path().string()), std::nullopt) << name;
            checked++;
        }
    }
    EXPECT_GE(checked, 10);
}
