// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "search.h"
#include "search_fixture.h"

using libchess::Move;
using libchess::MoveList;
using libchess::PieceType;
using libchess::Position;

namespace {

// The generated move (with its real type) for coordinate text such as "e5d6".
Move generated(const Position& pos, const std::string& text) {
    // Move::from must succeed here, since its result is dereferenced unchecked. The parsed move
    // carries no real type, so it serves only as the search key for the loop below.
    const Move wanted = *Move::from(text);
    // Equality disregards the type that text cannot carry, so the list's own m is returned. "e5d6"
    // thus comes back marked as en passant, which the parsed move alone would not show.
    for (const Move& m : pos.pseudo_legal_move_list())
        if (m == wanted) return m;
    // ADD_FAILURE records the failure without returning, which suits a function that must return a
    // Move; the ASSERT macros need a void function.
    ADD_FAILURE() << text << " is not generated in " << pos.fen();
    return wanted;
}

std::vector<std::string> texts(const MoveList& list) {
    std::vector<std::string> out;
    for (const Move& m : list) out.push_back(m.to_str());
    return out;
}

}  // namespace

TEST(LmrReductions, TableRows) {
    init_lmr();
    init_lmr();  // repeating it is harmless
    // One depth's row of the table: first_twelve[n] is compared with column n for n from 0 to 11,
    // and at_63 with the last column checked.
    struct row {
        int depth;
        std::vector<int> first_twelve;
        int at_63;
    };
    // In the row for depth 8, for example, lmr_reductions[8][6] must be 3 and
    // lmr_reductions[8][63] must be 5.
    const std::vector<row> rows = {
        {1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},  {2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2},
        {3, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}, 3},  {4, {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, 3},
        {8, {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3}, 5},  {16, {1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}, 6},
        {32, {1, 2, 2, 3, 3, 4, 4, 4, 4, 4, 5, 5}, 8}, {63, {1, 2, 3, 3, 4, 4, 5, 5, 5, 5, 5, 6}, 9},
    };
    for (const row& r : rows) {
        for (int n = 0; n < 12; n++)
            EXPECT_EQ(r.first_twelve[n], lmr_reductions[r.depth][n]) << r.depth << "/" << n;
        EXPECT_EQ(r.at_63, lmr_reductions[r.depth][63]) << r.depth;
    }
    // Rows 0 and 1 are checked in all 64 columns: depth 0 never reduces, and depth 1 gives 1 even
    // in column 0.
    for (int n = 0; n < 64; n++) {
        EXPECT_EQ(0, lmr_reductions[0][n]);
        EXPECT_EQ(1, lmr_reductions[1][n]);
    }
}

TEST(MoveEvaluater, CaptureAndPromotionScores) {
    struct example {
        const char* fen;
        const char* move;
        int score;
    };
    // The terms add up. A captured rook gives 1572864 and a captured pawn 0, while a capturing
    // pawn gives 1024, a knight 768, and a queen or king 0. So a7b8q scores 2097152 for the
    // promotion, 1572864 for the rook and 1024 for the pawn, 3671040 in all.
    const std::vector<example> examples = {
        {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 0},                          // queen takes pawn
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 1024},                      // pawn takes pawn
        {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", "e3d5", 1572864 + 768},             // knight takes rook
        {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1d2", 1572864},                     // king: no attacker term
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 1024},                      // en passant
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 2097152},                     // quiet queen promotion
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", 524288},                      // quiet knight promotion
        {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q", 2097152 + 1572864 + 1024},  // promotion takes rook
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a5", 0},                            // quiet, empty history
    };
    for (const example& e : examples) {
        test_context ctx(e.fen);
        sort_movelist_compare smc(*ctx);
        // The move has to come from generated(), because promotions and en passant are scored by
        // more than their two squares.
        EXPECT_EQ(e.score, smc.move_evaluator(generated(ctx->pos, e.move))) << e.fen << " " << e.move;
    }
}

TEST(MoveEvaluater, QuietMovesAddTheirHistoryCell) {
    test_context ctx("4k3/P7/8/8/8/8/8/R3K3 w - - 0 1");
    // Squares count from a1 = 0 along each rank, so a8 is 7 * 8 + 0 = 56 and a5 is 4 * 8 + 0 = 32.
    const int a8 = 56, a5 = 32;
    ctx->history[history_index(libchess::WHITE, PieceType::PAWN, a8)] = 37;
    ctx->history[history_index(libchess::WHITE, PieceType::ROOK, a5)] = -500;
    // White is to move, so this value must not show up in the score of a1a5, although piece type
    // and target square are the same.
    ctx->history[history_index(libchess::BLACK, PieceType::ROOK, a5)] = 900;  // the other side's cell
    sort_movelist_compare smc(*ctx);
    // A quiet promotion adds the history of the pawn on its target square to the promotion score:
    // 2097152 + 37 = 2097189.
    EXPECT_EQ(2097152 + 37, smc.move_evaluator(generated(ctx->pos, "a7a8q")));
    EXPECT_EQ(-500, smc.move_evaluator(generated(ctx->pos, "a1a5")));
}

TEST(MoveEvaluater, FirstMovesComeFirstInOrderAdded) {
    test_context ctx;
    ctx->history[history_index(libchess::WHITE, PieceType::PAWN, 28)] = -1023;  // e4 has a poor history
    sort_movelist_compare smc(*ctx);
    smc.add_first_move(*Move::from("e2e4"));  // type NONE: matches the generated DOUBLE_PUSH
    smc.add_first_move(*Move::from("g1f3"));
    // The rank as a first move replaces the ordinary score. If the history of -1023 were added,
    // e2e4 would fall behind g1f3.
    EXPECT_EQ(INT_MAX, smc.move_evaluator(generated(ctx->pos, "e2e4")));
    EXPECT_EQ(INT_MAX - 1, smc.move_evaluator(generated(ctx->pos, "g1f3")));
    EXPECT_EQ(0, smc.move_evaluator(generated(ctx->pos, "d2d4")));

    MoveList list = ctx->pos.pseudo_legal_move_list();
    sort_movelist(list, smc);
    EXPECT_EQ("e2e4", list[0].to_str());
    EXPECT_EQ("g1f3", list[1].to_str());
}

TEST(SortMovelist, StableDescendingOrder) {
    test_context ctx;
    MoveList list = ctx->pos.pseudo_legal_move_list();
    // Taken before any sorting, because sort_movelist reorders the list in place and this order is
    // the reference for ties.
    const std::vector<std::string> generation_order = texts(list);

    sort_movelist_compare smc(*ctx);
    sort_movelist(list, smc);
    EXPECT_EQ(generation_order, texts(list));  // all scores 0: order kept

    // smc was built before these two writes and is used again below, so it has to read the history
    // when it scores a move, not when it is constructed. Square 21 is f3: 2 * 8 + 5.
    ctx->history[history_index(libchess::WHITE, PieceType::KNIGHT, 21)] = 5;  // g1f3
    ctx->history[history_index(libchess::WHITE, PieceType::PAWN, 16)] = -5;   // a2a3
    list = ctx->pos.pseudo_legal_move_list();
    sort_movelist(list, smc);
    // Only two moves have a score other than 0. Taking them out and putting one at each end leaves
    // the remaining moves in generation order, which a sort that is not stable could break.
    std::vector<std::string> expected = generation_order;
    std::erase(expected, "g1f3");
    std::erase(expected, "a2a3");
    expected.insert(expected.begin(), "g1f3");
    expected.push_back("a2a3");
    EXPECT_EQ(expected, texts(list));
}

TEST(SortMovelist, CheckEvasionsSortedByScore) {
    // The queen on a4 checks the king on e8 along the open diagonal b5, c6, d7.
    test_context ctx("rnbqkbnr/2p1p1pp/1p3p2/p2p4/Q1P1P3/8/PP1P1PPP/RNB1KBNR b KQkq - 0 1");
    MoveList list = ctx->pos.pseudo_legal_move_list();
    ASSERT_GE(list.size(), 7);
    sort_movelist_compare smc(*ctx);
    sort_movelist(list, smc);
    // Starting at INT_MAX lets the first move pass with whatever score it has; after that each
    // score may equal the one before but not exceed it.
    int prev = INT_MAX;
    for (const Move& m : list) {
        const int v = smc.move_evaluator(m);
        EXPECT_LE(v, prev) << m.to_str();
        prev = v;
    }
}

// The lazy order against the full sort, with histories full of ties, both
// after every move (the list's sorted prefix) and iterated to the end, for a
// given list and for one generated as the iteration goes (a first move that
// is not generated before one that is). The history changes after every move,
// as a move's subtree changes it: the order stays that of the history on
// construction; told that nothing changes it, the order is the same. The next
// move asked for before the iteration reaches it is the one it then gives.
TEST(SortedMoves, PicksInTheOrderOfTheFullSort) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> small(-2, 2), wide(-1023, 1023);
    int positions = 0, peeked = 0;
    for (const char* fen : {libchess::constants::STARTPOS_FEN.c_str(),
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
                            "rnbqkbnr/2p1p1pp/1p3p2/p2p4/Q1P1P3/8/PP1P1PPP/RNB1KBNR b KQkq - 0 1"}) {
        test_context ctx(fen);
        const Move not_generated = *Move::from("a8a1");
        ASSERT_FALSE(ctx->pos.pseudo_legal_move_list().contains(not_generated)) << fen;
        for (int round = 0; round < 40; round++, positions++) {
            for (int i = 0; i < 768; i++) ctx->history[i] = int16_t(round % 2 ? small(rng) : wide(rng));
            sort_movelist_compare smc(*ctx);
            const MoveList generated_list = ctx->pos.pseudo_legal_move_list();
            if (round % 3 == 1) smc.add_first_move(not_generated);
            if (round % 3 != 2) smc.add_first_move(generated_list[round % generated_list.size()]);
            MoveList fully = generated_list;
            sort_movelist(fully, smc);

            const int stop_after = round % 4 == 0 ? generated_list.size() : round % 5 + 1;
            // Every other pair of rounds asks for the next move before the iteration gets there.
            const bool peek = round / 2 % 2;
            const auto check = [&](sorted_moves moves, const MoveList& lazily, const bool change_history) {
                int n = 0;
                for (const Move m : moves) {
                    ASSERT_EQ(fully[n], m) << fen << " entry " << n;
                    for (int i = 0; i <= n; i++) ASSERT_EQ(fully[i], lazily[i]) << fen << " entry " << i;
                    if (peek) {
                        const Move next = moves.next_after_latest();
                        if (n + 1 == fully.size()) {
                            ASSERT_EQ(0u, next.value()) << fen;
                        }
                        if (next.value()) {
                            ASSERT_EQ(fully[n + 1], next) << fen << " entry " << n + 1;
                            peeked++;
                        }
                    }
                    if (change_history)
                        for (int i = 0; i < 768; i++) ctx->history[i] = int16_t(wide(rng));
                    if (++n == stop_after) break;
                }
                ASSERT_EQ(std::min(stop_after, fully.size()), n);
            };
            const std::vector<int16_t> history(ctx->history, ctx->history + 768);
            MoveList given = generated_list, staged, unchanging;
            check(sorted_moves(given, smc), given, true);
            std::copy(history.begin(), history.end(), ctx->history);
            check(sorted_moves(staged, smc, ctx->pos, true), staged, true);
            std::copy(history.begin(), history.end(), ctx->history);
            check(sorted_moves(unchanging, smc, ctx->pos, false), unchanging, false);
        }
    }
    EXPECT_EQ(160, positions);
    EXPECT_GT(peeked, 500);
}

TEST(History, UpdateRuleAndClamp) {
    test_context ctx;
    int16_t* h = ctx->history;
    struct step {
        int start, bonus, result;
    };
    // The results agree with start + bonus - start * |bonus| / 1023, the quotient cut toward zero.
    // From 100 with bonus 100 that is 200 - 9 = 191; from 500 with -300 it is 200 - 146 = 54. A
    // bonus of 1600 from 0 ends at 1023.
    const std::vector<step> steps = {
        {1023, 1023, 1023},    {0, -16, -16},   {0, 40 * 40, 1023}, {0, -40 * 40, -1023}, {-1023, 1023, 1023},
        {-1023, -1023, -1023}, {100, 100, 191}, {-100, 100, 9},     {500, -300, 54},
    };
    for (const step& s : steps) {
        h[7] = int16_t(s.start);
        update_history(*ctx, 7, s.bonus);
        EXPECT_EQ(s.result, h[7]) << s.start << " + " << s.bonus;
    }
    // Any sequence of bonuses keeps the cell in range.
    h[7] = 0;
    for (int i = 0; i < 1000; i++) {
        // The bonuses run from -1500 to 1500 in scattered order, so some exceed the cell's own
        // range: i = 1 gives 1917 - 1500 = 417, i = 2 gives 833 - 1500 = -667.
        update_history(*ctx, 7, (i * 7919) % 3001 - 1500);
        ASSERT_GE(h[7], min_history);
        ASSERT_LE(h[7], max_history);
    }
}

TEST(History, CutoffRewardsTheMoveAndPenalisesQuietMovesBeforeIt) {
    // White: Nc3 can take the pawn on d5 (a capture, never updated).
    test_context ctx("4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1");
    const Position& pos = ctx->pos;
    MoveList list = pos.pseudo_legal_move_list();
    sort_movelist_compare smc(*ctx);
    sort_movelist(list, smc);
    ASSERT_TRUE(pos.is_capture_move(list[0]));  // c3d5 scores highest

    // Index 4 leaves the capture and three quiet moves ahead of the cutoff move, and further quiet
    // moves behind it.
    const Move cutoff = list[4];
    // With depth 3 the bonus is 3 * 3 = 9, and since the cells start at 0 they become exactly 9 or
    // -9.
    update_history_at_cutoff(*ctx, list, cutoff, 3);
    for (int i = 0; i < list.size(); i++) {
        const Move m = list[i];
        const PieceType type = *pos.piece_type_on(m.from_square());
        // White has one knight and one king, so no two moves share a piece type and target square,
        // and each cell shows the effect of a single move.
        const int cell = ctx->history[history_index(libchess::WHITE, type, m.to_square())];
        if (i == 0)
            EXPECT_EQ(0, cell) << "captures are neither rewarded nor penalised";
        else if (i < 4)
            EXPECT_EQ(-9, cell) << m.to_str();
        else if (i == 4)
            EXPECT_EQ(9, cell) << m.to_str();
        else
            EXPECT_EQ(0, cell) << m.to_str() << " comes after the cutoff move";
    }
}
