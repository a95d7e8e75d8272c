// SPDX-License-Identifier: GPL-3.0-or-later
#include "search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "eval.h"
#include "score.h"
#include "search_fixture.h"
#include "selftest_cases.h"
#include "syzygy.h"
#include "test_data.h"
#include "tt.h"

using libchess::Move;
using libchess::Position;

namespace {

// The search reads and writes the global table tti, so what one test stored could cut off a search
// in the next. Clearing it in SetUp makes each test start from an empty table. Tests that search
// several times clear it again themselves where an earlier result would get in the way.
class SearchTest : public testing::Test {
protected:
    void SetUp() override {
        init_lmr();
        tti.reset();
    }
};

// Standard output of f(), split into lines.
template <typename F>
std::vector<std::string> captured_lines(F f) {
    testing::internal::CaptureStdout();
    f();
    // Capture works on the file descriptor, so text still held in the stdio buffer has to be
    // pushed out before the captured output is read.
    fflush(stdout);
    std::istringstream in(testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Keeps the per-depth result lines and drops the free-text "info string" ones. With a start
// position of 0, rfind can match at the front of the line only, so it is a prefix test.
std::vector<std::string> info_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind("info ", 0) == 0 && l.rfind("info string", 0) != 0) out.push_back(l);
    return out;
}

// Group 1 is the depth, which iteration_depth reads. The ebf field is optional because the first
// depth has too few searches behind it to give one. The pv must hold at least one move, so a line
// cut short before its moves does not match.
const std::regex full_info_line(
    "info depth (\\d+) seldepth \\d+ score (cp|mate) (-?\\d+) nodes \\d+ (ebf \\d+\\.\\d{6} )?time \\d+ nps \\d+ tbhits "
    "\\d+ "
    "hashfull \\d+ pv( [a-h][1-8][a-h][1-8][nbrq]?)+");

// The whole line must match, not just a part of it. On a mismatch the test is marked as failed but
// goes on, and m is empty, so -1 is returned before stoi could be handed an empty string.
int iteration_depth(const std::string& line) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, full_info_line)) << line;
    return m.empty() ? -1 : std::stoi(m[1]);
}

// Deep enough for every mate of the suite (the deepest is proven at depth 20);
// the search ends as soon as it has proven the mate.
constexpr int mate_search_depth = 24;

// Searches every position as "go mate N" does, on its own context, to at most
// mate_search_depth, a few at a time; returns the scores. No clock: the result
// is the same on any machine.
std::vector<int> search_mates(const std::vector<epd_mate>& mates) {
    // Sized before the threads start, so each worker writes to its own element and the vector
    // never reallocates under another worker. That is why the writes need no lock.
    std::vector<int> scores(mates.size());
    std::atomic<size_t> next{0};
    // hardware_concurrency may return 0 when the number is unknown; the outer max still leaves one
    // worker.
    const unsigned n_workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < n_workers; w++)
        workers.emplace_back([&] {
            // The atomic increment hands each index to exactly one worker. Every worker takes one
            // index past the end before it leaves: with 60 positions and 4 workers, next ends at
            // 64.
            for (size_t i; (i = next++) < mates.size();) {
                test_context ctx(mates[i].fen);
                root_options_t root;
                root.mate = mates[i].moves;
                scores[i] = search_it(std::nullopt, ctx.get(), mate_search_depth, std::nullopt, false, root,
                                      esp_timer_get_time())
                                .second;
            }
        });
    // The workers hold references to mates, scores and next, so all of them must have ended before
    // this function returns.
    for (std::thread& t : workers) t.join();
    return scores;
}

}  // namespace

TEST(InsufficientMaterial, Table) {
    for (const auto& [fen, draw] : selftest::insufficient_material)
        EXPECT_EQ(draw, is_insufficient_material_draw(Position(fen))) << fen;
}

// Comparing vectors checks the order as well as the set: promotions first, captures before pushes
// and each in the order q, n, r, b, then the plain capture. The king moves and the push e4e5 are
// quiet and must be missing.
TEST(GenQsMoves, PromotionsThenCapturesOrAllEvasions) {
    Position pos("1n2k3/P7/8/3p4/4P3/8/8/4K3 w - - 0 1");
    const libchess::MoveList moves = gen_qs_moves(pos);
    std::vector<std::string> texts;
    for (const Move& m : moves) texts.push_back(m.to_str());
    const std::vector<std::string> expected = {"a7b8q", "a7b8n", "a7b8r", "a7b8b", "a7a8q",
                                               "a7a8n", "a7a8r", "a7a8b", "e4d5"};
    EXPECT_EQ(expected, texts);

    // The rook on e1 gives check, so quiet king moves count too. Only the number of moves is
    // compared here, not their order.
    Position in_check("4k3/8/8/8/8/8/8/4RK2 b - - 0 1");
    EXPECT_EQ(in_check.pseudo_legal_move_list().size(), gen_qs_moves(in_check).size());
}

// The third argument of qs is the distance from the root. At 127 it returns the evaluation before
// counting the node, so qnodes is still 0; at 126 the node is counted as usual.
TEST_F(SearchTest, QsDepthCapReturnsEvaluationUncounted) {
    test_context ctx("r1bqkbnr/pppp1ppp/2n5/4p3/3PP3/5N2/PPP2PPP/RNBQKB1R b KQkq d3 0 3");
    EXPECT_EQ(nnue_evaluate(ctx->pos), qs(-infinite_score, infinite_score, 127, *ctx));
    EXPECT_EQ(0u, ctx->cs.data.qnodes);
    qs(-infinite_score, infinite_score, 126, *ctx);
    EXPECT_GE(ctx->cs.data.qnodes, 1u);
}

TEST_F(SearchTest, QsFiftyMoveRule) {
    test_context at_99("4k3/8/8/8/8/8/8/QQQQK3 w - - 99 80");
    const int eval = nnue_evaluate(at_99->pos);
    // The evaluation must differ from 0, or the result at 99 could not be told from the draw score
    // at 100.
    ASSERT_NE(0, eval);
    EXPECT_EQ(eval, qs(-infinite_score, infinite_score, 5, *at_99));
    test_context at_100("4k3/8/8/8/8/8/8/QQQQK3 w - - 100 80");
    EXPECT_EQ(0, qs(-infinite_score, infinite_score, 5, *at_100));
}

TEST_F(SearchTest, FiftyMoveRuleInBothSearchesUnlessMated) {
    struct Case {
        const char* fen;
        int score;  // of qs and of search away from the root, five plies below it
    };
    // The count of 180 shows that the rule holds from 100 upwards, not just at 100 itself. The
    // last two cases differ in whether the checked king can escape: a mate on the board goes
    // before the draw.
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/QQQQK3 w - - 100 80", 0},
        {"4k3/8/8/8/8/8/8/QQQQK3 w - - 180 120", 0},
        {"4k3/8/8/8/8/8/8/4K2Q b - - 100 80", 0},            // in check, not mated
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 100 80", -mate_score + 5},  // mated: the mate stands
    };
    for (const auto& c : cases) {
        test_context ctx(c.fen);
        // search takes the mate distance from the position's ply less root_ply, while qs is given
        // it as an argument. Making both 5 lets one expected score, -mate_score + 5, serve for
        // both.
        ctx->root_ply = ctx->pos.ply() - 5;  // as if five moves led here from the root
        EXPECT_EQ(c.score, qs(-infinite_score, infinite_score, 5, *ctx)) << c.fen;
        Move m;
        // The fifth argument is the depth the root was searched with. A first argument of 3
        // against 8 marks this node as not the root, where the draw rule would not return a score.
        EXPECT_EQ(c.score, search(3, -infinite_score, infinite_score, 0, 8, &m, *ctx)) << c.fen;
        EXPECT_EQ(c.score != 0, !is_fifty_move_draw(ctx->pos)) << c.fen;
    }
    test_context at_99("4k3/8/8/8/8/8/8/QQQQK3 w - - 99 80");
    EXPECT_FALSE(is_fifty_move_draw(at_99->pos));
}

TEST_F(SearchTest, QsMateAndStalemate) {
    test_context mated("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    // The distance is added to the lowest score, so being mated later is better for the side to
    // move: -mate_score + 12 is above -mate_score + 5.
    EXPECT_EQ(-mate_score + 12, qs(-infinite_score, infinite_score, 12, *mated));

    // Stalemate without captures: the static evaluation stands, not 0.
    test_context stalemate("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    // Out of check, qs looks at no quiet moves and so cannot tell stalemate from a position
    // without captures. search does tell them apart: MateAndStalemateScores expects 0 for this
    // same position.
    const int eval = nnue_evaluate(stalemate->pos);
    ASSERT_NE(0, eval);
    EXPECT_EQ(eval, qs(-infinite_score, infinite_score, 12, *stalemate));
}

TEST_F(SearchTest, QsInCheckSearchesEveryEvasion) {
    test_context ctx("4k3/8/8/8/8/8/8/4RK2 b - - 0 1");  // Kd7, Kd8, Kf7, Kf8: all quiet
    qs(-infinite_score, infinite_score, 3, *ctx);
    // One node for the position itself and one for each evasion. None of the four replies leaves
    // White a capture, so the tree ends there. Ke7 stays on the rook's file and must not be
    // counted.
    EXPECT_EQ(1u + 4u, ctx->cs.data.qnodes);
}

TEST_F(SearchTest, QsSkipsLosingCapturesOfDefendedPieces) {
    struct example {
        const char* fen;
        bool searched;
    };
    // A capture is left out only when the exchange loses material: rook for knight is skipped, but
    // knight for knight is even and is searched.
    const std::vector<example> examples = {
        {"4k3/8/4p3/3p4/8/8/8/3QK3 w - - 0 1", false},  // queen takes defended pawn
        {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", true},     // queen takes undefended pawn
        {"4k3/8/4p3/3n4/8/8/8/3RK3 w - - 0 1", false},  // rook takes defended knight
        {"4k3/8/4p3/3n4/8/4N3/8/4K3 w - - 0 1", true},  // knight takes defended knight
        {"4k3/8/4p3/3q4/4P3/8/8/4K3 w - - 0 1", true},  // pawn takes defended queen
        {"4k3/8/2p5/3pP3/8/8/8/4K3 w - d6 0 1", true},  // en passant
    };
    for (const example& e : examples) {
        test_context ctx(e.fen);
        qs(-infinite_score, infinite_score, 3, *ctx);
        // The position itself is always one node, so a count of 1 means that the capture was not
        // tried, and 2 or more that it was.
        if (e.searched)
            EXPECT_GE(ctx->cs.data.qnodes, 2u) << e.fen;
        else
            EXPECT_EQ(1u, ctx->cs.data.qnodes) << e.fen;
    }
}

TEST_F(SearchTest, MateAndStalemateScores) {
    Move m;
    // Mated one move after the root, with five plies of depth used up on the
    // way (reductions): the mate is one ply away, whatever the depth says.
    test_context mated("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    // Moving after the context is built leaves the root one ply behind the position. The expected
    // distance is therefore 1, although depth 1 out of 6 would suggest 5.
    mated->pos.make_move(*Move::from("a1a8"));
    EXPECT_EQ(-mate_score + 1, search(1, -infinite_score, infinite_score, 0, 6, &m, *mated));
    EXPECT_EQ(-mate_score + 1, qs(-infinite_score, infinite_score, 1, *mated));
    test_context stalemate("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(0, search(1, -infinite_score, infinite_score, 0, 6, &m, *stalemate));
}

TEST_F(SearchTest, DrawsAreScoredAwayFromTheRootOnly) {
    test_context ctx("8/8/8/2k5/8/5K2/8/8 w - - 0 1");
    Move m;
    // Depth 1 against a root depth of 2: bare kings are scored as a draw at once, after one node
    // and with no move set in m.
    EXPECT_EQ(0, search(1, -infinite_score, infinite_score, 0, 2, &m, *ctx));
    EXPECT_EQ(1u, ctx->cs.data.nodes);
    EXPECT_EQ(1u, ctx->cs.data.n_draws);
    EXPECT_EQ(0u, m.value());

    ctx->cs.reset();
    // With both depths equal to 2 this node is the root. It is searched although the draw is
    // certain, because the caller needs a move to play.
    EXPECT_EQ(0, search(2, -infinite_score, infinite_score, 0, 2, &m, *ctx));
    EXPECT_GT(ctx->cs.data.nodes, 1u);
    EXPECT_TRUE(ctx->pos.is_legal_move(m));
}

// The cutoff returns the midpoint of beta and the evaluation. With an evaluation of 600, for
// example, beta is 357 in the first block, the margin is 243 > 242, and the result is (357 + 600)
// / 2 = 478.
TEST_F(SearchTest, StaticEvaluationCutoff) {
    const std::string fen =
        "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";  // Black without queen
    const int eval = nnue_evaluate(Position(fen));
    ASSERT_LT(eval, 9000);
    Move m;
    {
        // At d = 2 the evaluation must exceed beta by more than 2 * 121.
        test_context ctx(fen);
        const int16_t beta = int16_t(eval - 243);
        EXPECT_EQ((beta + eval) / 2, search(2, int16_t(beta - 1), beta, 0, 5, &m, *ctx));
        EXPECT_EQ(1u, ctx->cs.data.n_static_eval_hit);
        EXPECT_EQ(1u, ctx->cs.data.nodes);
    }
    {
        test_context ctx(fen);
        // A margin of exactly 242 is not more than 2 * 121, so there must be no cutoff. Together
        // with the 243 above this pins the limit to the point.
        const int16_t beta = int16_t(eval - 242);
        search(2, int16_t(beta - 1), beta, 0, 5, &m, *ctx);
        EXPECT_EQ(0u, ctx->cs.data.n_static_eval_hit);
    }
    {
        // A bound above the mate threshold disables the test (depth 1: no null move, children in quiescence).
        test_context ctx(fen);
        search(1, mate_threshold, mate_threshold + 1, 0, 5, &m, *ctx);
        EXPECT_EQ(0u, ctx->cs.data.n_static_eval);
        // The search just made may have stored this position, and a table hit could end the next
        // one before it reaches the static evaluation. Beta equal to mate_threshold still allows
        // the test; one more does not.
        tti.reset();
        search(1, mate_threshold - 1, mate_threshold, 0, 5, &m, *ctx);
        EXPECT_EQ(1u, ctx->cs.data.n_static_eval);
    }
}

TEST_F(SearchTest, TableCutoffs) {
    const Move e2e4 = *Move::from("e2e4");
    struct example {
        tt_entry_flag flag;
        int depth, score;
        int16_t alpha, beta;
        bool cut;
    };
    // The node is searched at depth 4, so entries of depth 5 and 4 are deep enough and depth 3 is
    // not. A window wider than one point, such as 0 to 100, marks a PV node, where even an exact
    // entry does not cut.
    const std::vector<example> examples = {
        {EXACT, 5, 123, 0, 1, true},     {EXACT, 4, 123, 0, 1, true},
        {EXACT, 3, 123, 0, 1, false},     // too shallow
        {EXACT, 5, 123, 0, 100, false},   // PV node
        {LOWERBOUND, 5, 1, 0, 1, true},   // score >= beta
        {LOWERBOUND, 5, 0, 0, 1, false},  // score below beta
        {UPPERBOUND, 5, 0, 0, 1, true},   // score = start_alpha
        {UPPERBOUND, 5, 1, 0, 1, false},
    };
    for (const example& e : examples) {
        // Each example must meet its own entry only, not one left by the search of the example
        // before.
        tti.reset();
        test_context ctx;
        tti.store(ctx->pos.hash(), e.flag, e.depth, e.score, e2e4);
        Move m;
        const int score = search(4, e.alpha, e.beta, 0, 10, &m, *ctx);
        if (e.cut) {
            EXPECT_EQ(e.score, score);
            // On a cutoff the move comes from the table as well, and the node itself is the only
            // one counted.
            EXPECT_EQ(e2e4, m);
            EXPECT_EQ(1u, ctx->cs.data.nodes);
        } else {
            EXPECT_GT(ctx->cs.data.nodes, 1u) << e.flag << " " << e.depth << " " << e.score;
        }
    }
}

TEST_F(SearchTest, TableMateScoresAreReadAtTheNodesPly) {
    // An entry saying "mated two plies after this node", met one move after the
    // root while six plies of depth are used up: mated three plies from the root.
    test_context ctx;
    ctx->pos.make_move(*Move::from("e2e4"));
    tti.store(ctx->pos.hash(), EXACT, 5, -mate_score + 2, *Move::from("e7e5"));
    Move m;
    // The table holds mate scores relative to the node. This node is one ply from the root, so
    // -mate_score + 2 is read as -mate_score + 3. Using the depth spent, 10 - 4 = 6, would give
    // -mate_score + 8 instead.
    EXPECT_EQ(-mate_score + 3, search(4, 0, 1, 0, 10, &m, *ctx));
}

TEST_F(SearchTest, TableMoveAtTheRootMustBeLegal) {
    test_context ctx;
    // From the starting position e2e5 is no legal move. The entry would otherwise cut, being exact
    // and deep enough, so tt_invalid and the further nodes show that the search refused it and
    // went on.
    tti.store(ctx->pos.hash(), EXACT, 5, 77, *Move::from("e2e5"));
    Move m;
    search(2, 0, 1, 0, 2, &m, *ctx);
    EXPECT_EQ(1u, ctx->cs.data.tt_invalid);
    EXPECT_GT(ctx->cs.data.nodes, 1u);

    tti.store(ctx->pos.hash(), EXACT, 5, 77, *Move::from("d2d4"));
    // With a legal move the same kind of entry ends the search even at the root, giving both the
    // score and the move.
    EXPECT_EQ(77, search(2, 0, 1, 0, 2, &m, *ctx));
    EXPECT_EQ(*Move::from("d2d4"), m);
}

TEST_F(SearchTest, TableMissReducesTheStoredDepth) {
    test_context ctx;
    Move m;
    search(4, -infinite_score, infinite_score, 0, 4, &m, *ctx);
    ASSERT_TRUE(tti.lookup(ctx->pos.hash()));
    // The table knew nothing of this position, so it was searched one ply less deep, and the entry
    // records the depth really used: 3, not 4.
    EXPECT_EQ(3u, tti.lookup(ctx->pos.hash())->depth);

    // A hit with a shallow entry keeps the depth.
    tti.reset();
    // An entry of depth 1 cannot cut off a search of depth 4, and it brings no move either. Its
    // mere presence is what keeps the full depth.
    tti.store(ctx->pos.hash(), UPPERBOUND, 1, 0, Move());
    search(4, -infinite_score, infinite_score, 0, 4, &m, *ctx);
    EXPECT_EQ(4u, tti.lookup(ctx->pos.hash())->depth);
    EXPECT_EQ(libchess::constants::STARTPOS_FEN, ctx->pos.fen());  // position restored
}

TEST_F(SearchTest, TablebaseProbeAwayFromTheRoot) {
    fathom_init(test_syzygy_dir());
    // The position below has three pieces on the board, so tables for three must have been loaded
    // or there would be nothing to probe.
    ASSERT_GE(TB_LARGEST, 3u);
    const bool saved = with_syzygy;
    with_syzygy = true;
    test_context ctx("4k3/8/8/8/8/8/8/3QK3 b - - 0 1");  // lost for Black
    Move m;
    EXPECT_EQ(-tb_win_score, search(3, -infinite_score, infinite_score, 0, 5, &m, *ctx));
    EXPECT_EQ(1u, ctx->cs.data.syzygy_queries);
    EXPECT_EQ(1u, ctx->cs.data.syzygy_query_hits);
    EXPECT_EQ(1u, ctx->cs.data.tt_store);
    const std::optional<tt_entry> e = tti.lookup(ctx->pos.hash());
    ASSERT_TRUE(e);
    // A tablebase result is a proven value and not a bound, hence the EXACT flag.
    EXPECT_EQ(EXACT, e->flags);
    EXPECT_EQ(-tb_win_score, eval_from_tt(e->score, 2));

    ctx->cs.reset();
    // At the root a score alone is not enough: the search has to come back with a legal move.
    search(2, -infinite_score, infinite_score, 0, 2, &m, *ctx);  // the root is never probed
    EXPECT_TRUE(ctx->pos.is_legal_move(m));
    with_syzygy = saved;
    fathom_deinit();
}

TEST(AspirationWindow, WideningArithmetic) {
    aspiration_window w;
    w.centre(20);
    EXPECT_EQ(-55, w.alpha);
    EXPECT_EQ(95, w.beta);

    // Margins grow 75, 81, 87, 93; after three widenings only the bound moves.
    const std::vector<int> margins = {81, 87, 93};
    for (int i = 0; i < 3; i++) {
        // fail_low changes all three values, so the old ones are copied first to work out the
        // expected window from them.
        const int old_alpha = w.alpha, old_beta = w.beta, add = w.add_alpha;
        // First round: the window is -55 to 95 and the score -65. Beta moves to the middle, (-55 +
        // 95) / 2 = 20, alpha to -65 - 75 = -140, and the margin grows to 81. The second round
        // gives -231 to -60, the third -328 to -145.
        w.fail_low(old_alpha - 10);
        EXPECT_EQ((old_alpha + old_beta) / 2, w.beta);
        EXPECT_EQ(old_alpha - 10 - add, w.alpha);
        EXPECT_EQ(margins[i], w.add_alpha);
    }
    const int16_t beta_kept = w.beta;
    // The fourth failure in a row opens alpha all the way to -mate_score, so the score given no
    // longer matters. Beta and the margin stay as they were.
    w.fail_low(-500);
    EXPECT_EQ(-mate_score, w.alpha);
    EXPECT_EQ(beta_kept, w.beta);
    EXPECT_EQ(93, w.add_alpha);

    w.next_depth();
    EXPECT_EQ(75, w.add_alpha);
    EXPECT_EQ(75, w.add_beta);
    EXPECT_EQ(0, w.alpha_repeat);

    // Midpoints truncate toward zero; bounds are clamped to the mate range.
    aspiration_window v;
    v.alpha = -101;
    v.beta = 50;
    // The midpoint of -101 and 50 is -25.5, which becomes -25; rounding down would give -26. Beta
    // would be 9990 + 75 = 10065 and is held at mate_score.
    v.fail_high(9990);
    EXPECT_EQ(-25, v.alpha);
    EXPECT_EQ(mate_score, v.beta);
    EXPECT_EQ(81, v.add_beta);
    v.fail_high(0);
    v.fail_high(0);
    EXPECT_EQ(3, v.beta_repeat);
    const int16_t alpha_kept = v.alpha;
    v.fail_high(20000);
    EXPECT_EQ(mate_score, v.beta);
    EXPECT_EQ(alpha_kept, v.alpha);
    v.centre(-9990);
    EXPECT_EQ(-mate_score, v.alpha);
}

// The result is the square root of the last count over the one two places earlier: sqrt(400 / 100)
// = 2. Comparing across two depths is why three counts are needed; with fewer, a negative value
// stands for no result.
TEST(CalculateEbf, NeedsThreeRootSearches) {
    EXPECT_LT(calculate_EBF({}), 0);
    EXPECT_LT(calculate_EBF({10, 20}), 0);
    EXPECT_DOUBLE_EQ(2.0, calculate_EBF({100, 150, 400}));
    EXPECT_DOUBLE_EQ(std::sqrt(90.0 / 20.0), calculate_EBF({1, 20, 50, 90}));
}

TEST_F(SearchTest, SearchItWithOneLegalMove) {
    test_context ctx("7k/8/8/8/8/8/6q1/7K w - - 0 1");  // Kxg2 only
    registered_contexts guard({ctx.get()});
    const bool saved = trace_enabled;
    trace_enabled = true;
    std::pair<Move, int> result;
    const auto lines = captured_lines(
        [&] { result = search_it(std::nullopt, false, ctx.get(), std::nullopt, std::nullopt, true); });
    trace_enabled = saved;
    EXPECT_EQ("h1g2", result.first.to_str());
    // With a single legal move nothing is searched, so the score is the static evaluation of the
    // position before the move.
    EXPECT_EQ(nnue_evaluate(ctx->pos), result.second);
    EXPECT_EQ(0u, ctx->cs.data.nodes);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("info string only 1 move possible (h1g2 for " + ctx->pos.fen() + ")", lines[0]);
    EXPECT_TRUE(ctx->stop->flag);

    // With no legal move at all, search_it returns an empty move and the static evaluation, not a
    // mate score.
    test_context mated("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    const auto none = search_it(std::nullopt, false, mated.get(), std::nullopt, std::nullopt, false);
    EXPECT_EQ(0u, none.first.value());
    EXPECT_EQ(nnue_evaluate(mated->pos), none.second);
}

// Depth 1 is completed whatever the depth limit and the stop flag say.
TEST_F(SearchTest, SearchItCompletesDepthOneWithDepthZeroOrARaisedStopFlag) {
    for (const bool stop_raised : {false, true}) {
        test_context ctx("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1");  // Ra8 mates
        registered_contexts guard({ctx.get()});
        if (stop_raised) set_flag(ctx->stop);
        // Either the depth limit is 0 or the stop flag is already up, one at a time, so each is
        // shown on its own not to prevent depth 1.
        const auto result = search_it(std::nullopt, false, ctx.get(),
                                      stop_raised ? std::nullopt : std::optional(0), std::nullopt, false);
        EXPECT_EQ("a1a8", result.first.to_str()) << stop_raised;
        EXPECT_GE(result.second, mate_threshold) << stop_raised;
        EXPECT_GT(ctx->cs.data.nodes, 0u) << stop_raised;
        EXPECT_EQ(result.first, ctx->best_moves[1]) << stop_raised;
        // An empty entry for depth 2 shows that the search did end after depth 1.
        EXPECT_EQ(Move(), ctx->best_moves[2]) << stop_raised;
    }
}

TEST_F(SearchTest, SearchItRunsDepthsOneToThree) {
    test_context ctx;
    registered_contexts guard({ctx.get()});
    std::pair<Move, int> result;
    const auto lines = info_lines(
        captured_lines([&] { result = search_it(std::nullopt, false, ctx.get(), 3, std::nullopt, true); }));
    ASSERT_EQ(3u, lines.size());
    for (int depth = 1; depth <= 3; depth++) EXPECT_EQ(depth, iteration_depth(lines[depth - 1]));
    // calculate_EBF needs three root searches, so the field is missing at depth 1 and present at
    // depth 3.
    EXPECT_EQ(std::string::npos, lines[0].find(" ebf "));
    EXPECT_NE(std::string::npos, lines[2].find(" ebf "));
    EXPECT_NE(std::string::npos, lines[2].find(" pv " + result.first.to_str()));
    for (int depth = 1; depth <= 3; depth++) EXPECT_TRUE(ctx->pos.is_legal_move(ctx->best_moves[depth]));
    EXPECT_EQ(result.first, ctx->best_moves[3]);
    EXPECT_EQ(libchess::constants::STARTPOS_FEN, ctx->pos.fen());
    EXPECT_TRUE(ctx->stop->flag);
}

TEST_F(SearchTest, SearchItStopFlagEndsWithTheLastCompletedDepth) {
    test_context ctx("r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10");
    registered_contexts guard({ctx.get()});
    // The search gets no limit on time, depth or nodes, so this flag is what ends it.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        set_flag(ctx->stop);
    });
    const auto lines =
        captured_lines([&] { search_it(std::nullopt, false, ctx.get(), std::nullopt, std::nullopt, true); });
    // The thread uses ctx by reference and must have ended before ctx is destroyed.
    stopper.join();
    const auto infos = info_lines(lines);
    ASSERT_GE(infos.size(), 2u);
    // The last completed depth's line again, whole, with the nodes and time of the stop.
    const std::string& last = infos.back();
    const std::string& completed = infos[infos.size() - 2];
    EXPECT_EQ(iteration_depth(last), iteration_depth(completed));
    // Cuts each line before its node count, since nodes and time are taken again at the stop and
    // may differ; depth, seldepth and score must not.
    const auto score_part = [](const std::string& line) { return line.substr(0, line.find(" nodes ")); };
    const auto pv_part = [](const std::string& line) { return line.substr(line.find(" pv ")); };
    EXPECT_EQ(score_part(last), score_part(completed));
    // Without a pv, find would return npos and substr would throw, so this is checked before
    // pv_part is used.
    ASSERT_NE(last.find(" pv "), std::string::npos) << last;
    EXPECT_EQ(pv_part(last), pv_part(completed));
}

// Also with the count already near 2^32 (a long analysis), where a 32-bit count would wrap;
// the time limit only ends a search that misses its node limit.
TEST_F(SearchTest, SearchItNodeLimit) {
    for (const uint64_t counted : {uint64_t(0), (uint64_t(1) << 32) - 10'000}) {
        test_context ctx;
        registered_contexts guard({ctx.get()});
        ctx->cs.data.nodes = counted;
        // In the second round the limit is 2^32 + 10,000. A 32-bit count would start again from 0
        // before reaching it, and the node limit would never be met.
        const uint64_t limit = counted + 20'000;
        const auto result = search_it(10'000, true, ctx.get(), std::nullopt, limit, false);
        EXPECT_TRUE(ctx->pos.is_legal_move(result.first));
        EXPECT_GE(simple_search_statistics().first, limit) << counted;
        // Some overshoot is allowed, but a search that missed its node limit and ran on until the
        // time limit should go past this bound.
        EXPECT_LT(simple_search_statistics().first, limit + 10'000'000) << counted;
    }
}

TEST_F(SearchTest, MateScoreSignForBothSides) {
    struct example {
        const char* fen;
        bool mating;
    };
    // The extra pawn gives the mated side a second legal move. Without it Black would have only
    // Kb8 in the second position, and search_it would return at once without searching. The same
    // holds for White's Kb1 in the last one.
    const std::vector<example> examples = {
        {"k7/8/1K6/8/3p4/8/8/7R w - - 0 1", true},   // White mates
        {"k7/8/1K6/8/3p4/8/8/7R b - - 0 1", false},  // Black is mated whatever it plays
        {"7r/8/8/3P4/8/1k6/8/K7 b - - 0 1", true},   // Black mates
        {"7r/8/8/3P4/8/1k6/8/K7 w - - 0 1", false},  // White is mated whatever it plays
    };
    for (const example& e : examples) {
        tti.reset();
        test_context ctx(e.fen);
        registered_contexts guard({ctx.get()});
        std::pair<Move, int> result;
        const auto lines = info_lines(captured_lines(
            [&] { result = search_it(std::nullopt, false, ctx.get(), 4, std::nullopt, true); }));
        ASSERT_FALSE(lines.empty()) << e.fen;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lines.back(), m, std::regex(" score mate (-?\\d+) "))) << lines.back();
        // Both the printed distance and the returned score are from the view of the side to move:
        // positive when it mates, whether it is White or Black.
        const int distance = std::stoi(m[1]);
        if (e.mating) {
            EXPECT_GE(distance, 1) << e.fen;
            EXPECT_GE(result.second, mate_threshold) << e.fen;
        } else {
            EXPECT_LE(distance, -1) << e.fen;
            EXPECT_LE(result.second, -mate_threshold) << e.fen;
        }
    }
}

TEST_F(SearchTest, UnderpromotionsAreFound) {
    for (const auto& [fen, best] : selftest::underpromotions) {
        test_context ctx(fen);
        registered_contexts guard({ctx.get()});
        // The text includes the promotion letter, so a queen on the right square still fails.
        EXPECT_EQ(best, search_it(100, false, ctx.get(), std::nullopt, std::nullopt, false).first.to_str())
            << fen;
    }
}

// Every tenth position of the mate suite (mates in 1 to 4); the whole suite is the Deep test.
TEST_F(SearchTest, MatesFoundAtTheirDistanceSubset) {
    const std::vector<epd_mate> all = load_mates();
    // Fixing the size keeps a missing or shortened data file from passing with few positions or
    // none. The step of 10 then picks six of them.
    ASSERT_EQ(60u, all.size());
    std::vector<epd_mate> subset;
    for (size_t i = 0; i < all.size(); i += 10) subset.push_back(all[i]);
    const std::vector<int> scores = search_mates(subset);
    for (size_t i = 0; i < subset.size(); i++)
        EXPECT_TRUE(mates_within(scores[i], subset[i].moves)) << subset[i].fen << " mate in " << subset[i].moves;
}

TEST_F(SearchTest, DeepMatesFoundAtTheirDistance) {
    // The variable is tested for null before a string is built from it, and any value other than 1
    // skips the test.
    if (!getenv("VEK_DEEP") || std::string(getenv("VEK_DEEP")) != "1") GTEST_SKIP() << "set VEK_DEEP=1";
    const std::vector<epd_mate> all = load_mates();
    ASSERT_EQ(60u, all.size());
    const std::vector<int> scores = search_mates(all);
    int found = 0;
    for (size_t i = 0; i < all.size(); i++) {
        EXPECT_TRUE(mates_within(scores[i], all[i].moves)) << all[i].fen << " mate in " << all[i].moves;
        // Adds 1 for each mate found, so the summary line is printed with the full count even when
        // some positions fail.
        found += mates_within(scores[i], all[i].moves);
    }
    printf("%d of %zu mates found\n", found, all.size());
}
