#include "go.h"

#include <gtest/gtest.h>

namespace {

TEST(AllotTime, ClockExamples) {
    struct Case {
        int ms, inc, move, think_time;
    };
    const Case cases[] = {
        {300000, 0, 1, 6521},                     // the clock over 39 moves to go, plus 7
        {60000, 1000, 1, 2130},                   // increments of the moves to go added
        {3000, 2000, 1, 200},                     // 1717 capped to a fifteenth of the clock
        {180000, 2000, 39, 12000},                // one move to go: 22500, capped
        {180000, 2000, 40, 5489},                 // from move 40 on, 40 moves to go
        {180000, 2000, 50, 5489},  {0, 0, 1, 0},  // no clock: no time limit
        {-500, 0, 1, -33},                        // overdrawn clock: negative, no time limit either
    };
    for (const auto& c : cases)
        EXPECT_EQ(allot_time(c.ms, c.inc, c.move), c.think_time)
            << c.ms << "+" << c.inc << " at move " << c.move;
}

}  // namespace
