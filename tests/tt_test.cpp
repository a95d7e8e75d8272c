// SPDX-License-Identifier: GPL-3.0-or-later
#include "tt.h"
#include "score.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>

using libchess::Move;
using libchess::Position;

namespace {

// Exercises the transposition table: the packing of an entry into 64 bits, slot choice and
// replacement, sizing, the fill figure, mate score conversion and the principal variation read
// back from stored moves. Most tests fill a local table, often through helpers that resize it
// without output or build a key for a chosen slot. The principal variation tests go through the
// global tti instead, since get_pv_from_tt takes no table, and therefore clear it before and after
// each test.
std::string captured_stdout() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A table of n entries, made quietly.
void resize(tt& table, uint64_t n) {
    testing::internal::CaptureStdout();
    // set_size takes bytes and an entry fills 8 of them.
    table.set_size(n * 8);
    captured_stdout();
}

// The key of the first position mapped to `slot`, with the given low 16 bits.
uint64_t key_in_slot(uint64_t slot, uint64_t n, uint16_t low) {
    // fastrange64 takes the high half of key * n, so the lowest key of a slot is slot * 2^64 / n
    // rounded up. With n = 4, slot 1 starts at 2^62. The product needs 128 bits.
    uint64_t key = uint64_t((((unsigned __int128)slot << 64) + n - 1) / n);
    // Clearing the low 16 bits can drop the key below the start of its slot; adding 0x10000 brings
    // it back above. This relies on slots much wider than 2^17 keys, which the check below
    // confirms.
    key = (key & ~uint64_t(0xFFFF)) + 0x10000 + low;
    EXPECT_EQ(fastrange64(key, n), slot);
    return key;
}

// Squares count from a1 = 0 along the ranks: e2 is 8 + 4 = 12 and e4 is 24 + 4 = 28.
const Move E2E4(12, 28, Move::DOUBLE_PUSH);
const Move D2D4(11, 27, Move::DOUBLE_PUSH);

}  // namespace

TEST(TTEntry, BitLayoutOfTheStoredWord) {
    tt table;
    const Move m(0x3FFFF);
    // The values fill or overflow their fields, so a spill into a neighbour would show: depth
    // 0x1FF keeps only 0xFF, score -2 must not extend its sign past 16 bits, and the move sets all
    // 18 bits from 40 to 57, right below the flag.
    table.store(0xABCD, LOWERBOUND, 0x1FF, -2, m);
    const std::optional<tt_entry> e = table.lookup(0xABCD);
    ASSERT_TRUE(e);
    const uint64_t expected =
        0xABCDull | 0xFFFEull << 16 | 0xFFull << 32 | 0x3FFFFull << 40 | uint64_t(LOWERBOUND) << 58;
    EXPECT_EQ(std::bit_cast<uint64_t>(*e), expected);
}

// A hit needs two things to agree: the slot, taken from the high bits of the key, and the low 16
// bits kept in the entry. The small keys used here all fall into slot 0.
TEST(TTLookup, SlotFromHighBitsKeyFromLowBits) {
    tt table;
    EXPECT_EQ(table.get_per_mille_filled(), 0);
    EXPECT_FALSE(table.lookup(2));
    const std::optional<tt_entry> empty = table.lookup(0);  // low 16 bits 0 match an empty slot
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::bit_cast<uint64_t>(*empty), 0u);

    table.store(2, EXACT, 3, 4, E2E4);
    const std::optional<tt_entry> e = table.lookup(2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hash, 2);
    EXPECT_EQ(e->score, 4);
    EXPECT_EQ(e->depth, 3u);
    EXPECT_EQ(e->flags, EXACT);
    EXPECT_EQ(Move(e->m), E2E4);
    EXPECT_EQ(Move(e->m).type(), Move::DOUBLE_PUSH);
    // Keys 1 and 3 share slot 0 but carry other verification bits.
    EXPECT_FALSE(table.lookup(1));
    EXPECT_FALSE(table.lookup(3));
    // A key with the same low 16 bits in another slot misses.
    EXPECT_FALSE(table.lookup(uint64_t(1) << 63 | 2));
}

// The last store wins whatever the depths are. The form without a move keeps the old move only if
// the slot already holds the same key; otherwise a move from another position would be attached to
// this one.
TEST(TTStore, EveryStoreOverwritesAndOnlyTheMovelessFormKeepsTheMove) {
    tt table;
    table.store(2, EXACT, 3, 4, E2E4);
    table.store(2, LOWERBOUND, 5, -6);  // same key: move stays
    std::optional<tt_entry> e = table.lookup(2);
    ASSERT_TRUE(e);
    EXPECT_EQ(Move(e->m), E2E4);
    EXPECT_EQ(e->flags, LOWERBOUND);
    EXPECT_EQ(e->depth, 5u);
    EXPECT_EQ(e->score, -6);

    table.store(2, EXACT, 40, 100, D2D4);
    table.store(3, UPPERBOUND, 1, 7);  // another key in the same slot: move cleared, deeper entry lost
    EXPECT_FALSE(table.lookup(2));
    e = table.lookup(3);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m, 0u);
    EXPECT_EQ(e->depth, 1u);

    table.store(3, EXACT, 9, 1, D2D4);
    table.store(3, EXACT, 2, 1, E2E4);  // the same position, shallower: still replaced
    e = table.lookup(3);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->depth, 2u);
    EXPECT_EQ(Move(e->m), E2E4);

    table.reset();
    EXPECT_FALSE(table.lookup(3));
}

TEST(TTStore, ScoreAndDepthKeepTheirLowBits) {
    tt table;
    // Depth 263 keeps its low 8 bits, 263 - 256 = 7, and score 65836 its low 16, 65836 - 65536 =
    // 300. Depth -1 below reads back as 255 because the field is unsigned, while the score keeps
    // its sign.
    table.store(5, EXACT, 256 + 7, 65536 + 300, Move());
    const std::optional<tt_entry> e = table.lookup(5);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->depth, 7u);
    EXPECT_EQ(e->score, 300);
    table.store(5, EXACT, -1, -mate_score, Move());
    EXPECT_EQ(table.lookup(5)->depth, 255u);
    EXPECT_EQ(table.lookup(5)->score, -mate_score);
}

TEST(TTStore, ConcurrentReadersSeeWholeEntries) {
    // Writers store entries whose fields all derive from one number; a torn
    // entry would mix two of them.
    tt table;
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; w++)
        writers.emplace_back([&table, w] {
            for (int i = 0; i < 200'000; i++) {
                // Writer 0 produces even numbers and writer 1 odd ones. The mask keeps v within a
                // positive 16-bit score, so score and move both read back as v itself and depth as
                // its low 8 bits: v = 300 gives depth 44.
                const int v = (i * 2 + w) & 0x7FFF;
                table.store(2, EXACT, v & 0xFF, v, Move(uint32_t(v)));
            }
        });
    int torn = 0;
    for (int i = 0; i < 200'000; i++) {
        const std::optional<tt_entry> e = table.lookup(2);
        // Until the first store the slot is zero and does not match key 2.
        if (!e) continue;
        if (e->depth != uint32_t(e->score & 0xFF) || e->m != uint32_t(e->score)) torn++;
    }
    // The writers hold a reference to the local table, so they must end before it goes out of
    // scope.
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(torn, 0);
}

TEST(TTSize, MegabytesRoundUpAndSetSizeReports) {
    tt table;
    // The default of 16 MiB at 8 bytes an entry gives 16 * 1048576 / 8 = 2097152 entries.
    EXPECT_EQ(table.get_size(), 16);
    EXPECT_EQ(table.entry_count(), 2'097'152u);

    testing::internal::CaptureStdout();
    table.set_size(1'048'576);
    EXPECT_EQ(captured_stdout(), "# Newly allocated node count: 131072\n");
    EXPECT_EQ(table.entry_count(), 131'072u);
    EXPECT_EQ(table.get_size(), 1);

    // Bytes beyond a whole entry are dropped, while get_size rounds up to full MiB: 131073 * 8 + 7
    // bytes give 131073 entries, reported as 2. Requests below 1000 entries are raised to 1000.
    struct {
        uint64_t bytes, entries;
        int mib;
    } cases[] = {{131'073 * 8, 131'073, 2},
                 {131'073 * 8 + 7, 131'073, 2},
                 {3 * 1'048'576, 393'216, 3},
                 {8, 1000, 1},
                 {0, 1000, 1}};
    for (const auto& c : cases) {
        // Brings the table down to the minimum, so each case starts from the same size whatever
        // the previous one left.
        resize(table, 0);
        testing::internal::CaptureStdout();
        table.set_size(c.bytes);
        captured_stdout();
        EXPECT_EQ(table.entry_count(), c.entries) << c.bytes;
        EXPECT_EQ(table.get_size(), c.mib) << c.bytes;
    }
}

TEST(TTSize, ResizeDiscardsContents) {
    tt table;
    table.store(2, EXACT, 3, 4, E2E4);
    // Key 2 maps to slot 0 at either size, so the miss below shows that the entry was dropped and
    // did not merely move.
    resize(table, 131'072);
    EXPECT_FALSE(table.lookup(2));
}

TEST(TTSize, FailedAllocationKeepsAUsableTable) {
    tt table;
    resize(table, 131'072);
    table.store(2, EXACT, 3, 4, E2E4);
    testing::internal::CaptureStdout();
    // The failed request keeps the old entry count but not the contents: the entry under key 2
    // would count as 1 per mille, yet the figure below is 0.
    table.set_size(UINT64_MAX);
    const std::string out = captured_stdout();
    EXPECT_NE(out.find("Cannot allocate"), std::string::npos) << out;
    EXPECT_EQ(out.find("Newly allocated"), std::string::npos) << out;
    EXPECT_EQ(table.entry_count(), 131'072u);
    EXPECT_EQ(table.get_per_mille_filled(), 0);
    table.store(7, EXACT, 1, 1, D2D4);
    EXPECT_EQ(Move(table.lookup(7)->m), D2D4);
}

TEST(TTFill, CountsNonZeroKeysAmongTheFirstThousandSlots) {
    tt table;
    const uint64_t n = 2000;
    resize(table, n);
    // Every fourth slot is filled, 500 in all, but only the 250 among the first 1000 slots count.
    for (uint64_t slot = 0; slot < n; slot += 4) table.store(key_in_slot(slot, n, 1), EXACT, 1, 0, Move());
    EXPECT_EQ(table.get_per_mille_filled(), 250);
    table.store(key_in_slot(0, n, 0), EXACT, 1, 0, E2E4);  // a key with zero low bits reads as empty
    EXPECT_EQ(table.get_per_mille_filled(), 249);
    for (uint64_t slot = 0; slot < 1000; slot++) table.store(key_in_slot(slot, n, 9), EXACT, 1, 0, Move());
    EXPECT_EQ(table.get_per_mille_filled(), 1000);
}

// A mate score counts plies from the root; the table holds it relative to the node. At ply 3,
// mate_score - 5 is stored as mate_score - 2, because 3 of the 5 plies are already played. The
// threshold itself still counts as an ordinary score.
TEST(TTMateScores, NodeRelativeOnlyBeyondTheThreshold) {
    struct {
        int eval, ply, to_tt;
    } cases[] = {{mate_threshold + 1, 5, mate_threshold + 6},
                 {mate_threshold, 5, mate_threshold},
                 {-mate_threshold - 1, 5, -mate_threshold - 6},
                 {-mate_threshold, 5, -mate_threshold},
                 {mate_score - 5, 3, mate_score - 2},
                 {0, 7, 0},
                 {-mate_score + 10, 0, -mate_score + 10},
                 {150, 12, 150}};
    for (const auto& c : cases) {
        EXPECT_EQ(eval_to_tt(c.eval, c.ply), c.to_tt) << c.eval << " " << c.ply;
        EXPECT_EQ(eval_from_tt(c.to_tt, c.ply), c.eval) << c.eval << " " << c.ply;
    }
}

TEST(TTMateScores, ReadBackNeverBeyondAMate) {
    // Stored deeper than it is read back (a foreign entry, say): at most a mate at the node itself.
    EXPECT_EQ(eval_from_tt(mate_score + 4, 2), mate_score);
    EXPECT_EQ(eval_from_tt(-mate_score - 4, 2), -mate_score);
    // Stored at ply 8 this becomes mate_score - 2; read at ply 2 it becomes mate_score - 4, so the
    // same entry yields a distance that fits the reading node.
    EXPECT_EQ(eval_from_tt(eval_to_tt(mate_score - 10, 8), 2), mate_score - 4);
}

class TTPrincipalVariation : public testing::Test {
protected:
    void SetUp() override { tti.reset(); }
    void TearDown() override { tti.reset(); }
    Position pos;
};

TEST_F(TTPrincipalVariation, EmptyTableGivesTheStartMove) {
    const std::vector<Move> pv = get_pv_from_tt(pos, E2E4);
    ASSERT_EQ(pv.size(), 1u);
    EXPECT_EQ(pv[0], E2E4);
    // The caller's position must be the same after the call.
    EXPECT_EQ(pos.fen(), libchess::constants::STARTPOS_FEN);
}

TEST_F(TTPrincipalVariation, StopsAtMissingOrIllegalMoves) {
    Position p = pos;
    p.make_move(E2E4);
    // The caller supplies the first move, so the lookups begin with the position after it and pos
    // itself needs no entry.
    tti.store(p.hash(), EXACT, 1, 0, *Move::from("e7e5"));
    Position q = p;
    q.make_move(*Move::from("e7e5"));
    tti.store(q.hash(), EXACT, 1, 0, *Move::from("e4e5"));  // blocked pawn
    std::vector<Move> pv = get_pv_from_tt(pos, E2E4);
    ASSERT_EQ(pv.size(), 2u);
    EXPECT_EQ(pv[1], *Move::from("e7e5"));

    tti.store(q.hash(), EXACT, 1, 0);  // move 0
    EXPECT_EQ(get_pv_from_tt(pos, E2E4).size(), 2u);
}

// The knights go out and back, so the fourth move restores the start position and is still
// returned. The fifth would reach the position after g1f3 a second time and is left out.
TEST_F(TTPrincipalVariation, CycleEndsAtTheRepeatingMove) {
    const char* line[] = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3"};
    Position p = pos;
    p.make_move(*Move::from(line[0]));
    for (int i = 1; i < 5; i++) {
        tti.store(p.hash(), EXACT, 1, 0, *Move::from(line[i]));
        p.make_move(*Move::from(line[i]));
    }
    const std::vector<Move> pv = get_pv_from_tt(pos, *Move::from(line[0]));
    ASSERT_EQ(pv.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(pv[i], *Move::from(line[i])) << i;
}

TEST_F(TTPrincipalVariation, AtMostSixtyFiveMoves) {
    // A random game without repeated positions, each position's next move in the table.
    std::mt19937 rng(7);
    std::vector<Move> game;
    std::set<uint64_t> seen{pos.hash()};
    Position p = pos;
    // 80 plies are more than the limit, so the length cap ends the line and not a missing entry.
    // Skipping seen positions rules out a cycle and also keeps a later move from overwriting the
    // one stored for an earlier position.
    while (game.size() < 80) {
        std::vector<Move> fresh;
        for (const Move m : p.legal_move_list()) {
            p.make_move(m);
            if (!seen.count(p.hash())) fresh.push_back(m);
            p.unmake_move();
        }
        ASSERT_FALSE(fresh.empty()) << "game ended after " << game.size() << " plies";
        const Move m = fresh[rng() % fresh.size()];
        if (!game.empty()) tti.store(p.hash(), EXACT, 1, 0, m);
        game.push_back(m);
        p.make_move(m);
        seen.insert(p.hash());
    }
    const std::vector<Move> pv = get_pv_from_tt(pos, game[0]);
    // The given start move plus 64 moves from the table.
    ASSERT_EQ(pv.size(), 65u);
    for (size_t i = 0; i < pv.size(); i++) EXPECT_EQ(pv[i], game[i]) << i;
}
