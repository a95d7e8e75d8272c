// SPDX-License-Identifier: GPL-3.0-or-later
// The win/draw/loss model: per mille summing to 1000, certain mates, symmetric
// in the score, more decisive with a larger advantage and with less material.
#include "wdl.h"

#include <gtest/gtest.h>

#include "score.h"

namespace {

constexpr int opening_material = 78;
constexpr int endgame_material = 12;

int sum(const wdl_t& w) {
    return w.win + w.draw + w.loss;
}

// A sum of 1000 could still hide a negative draw share, such as 600 + 500 - 100, so the draw is
// checked on its own.
TEST(Wdl, PerMilleSumsTo1000AndIsSymmetric) {
    for (const int material : {0, endgame_material, 40, opening_material, 100}) {
        for (int score = -3000; score <= 3000; score += 7) {
            const wdl_t w = wdl_of_score(score, material);
            const wdl_t mirrored = wdl_of_score(-score, material);
            ASSERT_EQ(sum(w), 1000) << score << " " << material;
            ASSERT_GE(w.draw, 0) << score << " " << material;
            EXPECT_EQ(w.win, mirrored.loss) << score << " " << material;
        }
    }
}

TEST(Wdl, WinsGrowWithTheScore) {
    for (const int material : {endgame_material, opening_material}) {
        // Lies below any per mille value, so the first score passes and each later one is compared
        // with its predecessor. Equal neighbours are allowed, since whole per mille values can
        // repeat.
        int previous = -1;
        for (const int score : {-500, -100, 0, 50, 100, 200, 400, 1000}) {
            const int win = wdl_of_score(score, material).win;
            EXPECT_GE(win, previous) << score << " " << material;
            previous = win;
        }
        EXPECT_GT(wdl_of_score(1000, material).win, 900) << material;
        EXPECT_GT(wdl_of_score(0, material).draw, wdl_of_score(300, material).draw) << material;
    }
}

TEST(Wdl, MatesAndOutcomesAreCertain) {
    // The scores cover both signs, near the mate score and just past the threshold on the losing
    // side. All three numbers are compared as one string, so a single per mille of draw fails the
    // test.
    const std::pair<int, std::string> scores[] = {
        {mate_score - 1, "1000 0 0"},   {mate_score - 40, "1000 0 0"}, {-mate_score + 2, "0 0 1000"},
        {-mate_threshold - 1, "0 0 1000"},
    };
    const auto text = [](const wdl_t& w) {
        return std::to_string(w.win) + " " + std::to_string(w.draw) + " " + std::to_string(w.loss);
    };
    for (const auto& [score, expected] : scores) EXPECT_EQ(text(wdl_of_score(score, 40)), expected) << score;
    EXPECT_EQ(text(wdl_of_outcome(1)), "1000 0 0");
    EXPECT_EQ(text(wdl_of_outcome(0)), "0 1000 0");
    EXPECT_EQ(text(wdl_of_outcome(-1)), "0 0 1000");
}

TEST(Wdl, MaterialCountsBothSides) {
    EXPECT_EQ(wdl_material(libchess::Position()), opening_material);
    // White's queen counts 9 and black's pawn 1, which makes 10; a difference between the sides
    // would give 8.
    EXPECT_EQ(wdl_material(libchess::Position("8/8/8/4k3/8/8/2p5/KQ6 w - - 0 1")), 10);
}

}  // namespace
