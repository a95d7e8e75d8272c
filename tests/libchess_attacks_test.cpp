// SPDX-License-Identifier: GPL-3.0-or-later
// Attack tables against a plain ray walk, on random occupancies.
#include <gtest/gtest.h>

#include <random>

#include "libchess/attacks.h"

namespace {

namespace attacks = libchess::attacks;

TEST(Attacks, SlidersMatchARayWalk) {
    attacks::init();
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; i++) {
        const uint64_t occ = rng() & rng();
        const libchess::Square sq = int(rng() % 64);
        ASSERT_EQ(attacks::rook(sq, occ), attacks::sliding_attacks(sq, occ, attacks::ROOK_DIRS))
            << sq << " " << occ;
        ASSERT_EQ(attacks::bishop(sq, occ), attacks::sliding_attacks(sq, occ, attacks::BISHOP_DIRS))
            << sq << " " << occ;
    }
}

TEST(Attacks, LeapersLinesAndBetween) {
    attacks::init();
    EXPECT_EQ(attacks::knight(0), (1ULL << 10) | (1ULL << 17));
    EXPECT_EQ(attacks::king(7), (1ULL << 6) | (1ULL << 14) | (1ULL << 15));
    EXPECT_EQ(attacks::pawn(libchess::WHITE, 8), 1ULL << 17);   // a2: b3 only
    EXPECT_EQ(attacks::pawn(libchess::BLACK, 55), 1ULL << 46);  // h7: g6 only
    EXPECT_EQ(attacks::between(0, 63), 0x0040201008040200ULL);  // b2 ... g7
    EXPECT_EQ(attacks::between(0, 3), (1ULL << 1) | (1ULL << 2));
    EXPECT_EQ(attacks::between(0, 17), 0u);                   // not aligned
    EXPECT_EQ(attacks::line(9, 18), 0x8040201008040201ULL);   // the long diagonal
    EXPECT_EQ(attacks::line(12, 52), 0x1010101010101010ULL);  // e-file
    EXPECT_EQ(attacks::line(0, 17), 0u);
}

}  // namespace
