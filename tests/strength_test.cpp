// SPDX-License-Identifier: GPL-3.0-or-later
// The Elo setting's search limits and the random choice among root lines.
#include "strength.h"

#include <gtest/gtest.h>

#include <map>

#include "score.h"

using libchess::Move;

TEST(Strength, LimitsGrowWithTheEloAndStayWithinTheRange) {
    strength_t previous = strength_for(min_elo);
    EXPECT_GT(previous.margin, 0);
    EXPECT_GT(previous.lines, 1);
    for (int elo = min_elo + 50; elo <= max_elo; elo += 50) {
        const strength_t s = strength_for(elo);
        EXPECT_GT(s.nodes, previous.nodes) << elo;
        EXPECT_LE(s.margin, previous.margin) << elo;
        EXPECT_LE(s.lines, previous.lines) << elo;
        previous = s;
    }
    // no piece is given away by design at the strong end, which searches as full strength does
    EXPECT_LT(strength_for(max_elo).margin, 100);
    EXPECT_EQ(strength_for(max_elo).lines, 1);
    EXPECT_EQ(strength_for(min_elo - 500).nodes, strength_for(min_elo).nodes);
    EXPECT_EQ(strength_for(max_elo + 500).nodes, strength_for(max_elo).nodes);
}

TEST(Strength, ChoiceStaysWithinTheMarginAndVaries) {
    const Move best(12, 28), close(11, 27), poor(6, 21);
    const std::vector<std::pair<Move, int>> lines{{best, 30}, {close, 20}, {poor, -70}};
    std::mt19937_64 rng(5);
    EXPECT_EQ(choose_move(lines, 0, rng), best);

    std::map<uint32_t, int> picked;
    for (int i = 0; i < 2000; i++) picked[choose_move(lines, 60, rng).value()]++;
    EXPECT_EQ(picked[poor.value()], 0) << "a line 100 cp below the best chosen with a 60 cp margin";
    // close wins when its bonus beats best's by more than 10 of 0 ... 60: about 35% of the time
    EXPECT_GT(picked[close.value()], 500);
    EXPECT_GT(picked[best.value()], 1000);
}

// A mate at the top is played whatever the margin: the choice could let it go.
TEST(Strength, MateIsPlayed) {
    const Move mate(12, 28), longer_mate(11, 27), tablebase_win(6, 21);
    std::mt19937_64 rng(7);
    const std::vector<std::pair<Move, int>> lines{
        {tablebase_win, tb_win_score}, {longer_mate, mate_score - 9}, {mate, mate_score - 3}};
    for (int i = 0; i < 200; i++) EXPECT_EQ(choose_move(lines, 60, rng), mate);

    // a table win is no mate: chance still picks among the lines
    std::map<uint32_t, int> picked;
    const std::vector<std::pair<Move, int>> wins{{tablebase_win, tb_win_score},
                                                 {longer_mate, tb_win_score - 10}};
    for (int i = 0; i < 200; i++) picked[choose_move(wins, 60, rng).value()]++;
    EXPECT_GT(picked[longer_mate.value()], 0);
}
