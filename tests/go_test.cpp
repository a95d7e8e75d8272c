// SPDX-License-Identifier: GPL-3.0-or-later
#include "go.h"

#include <gtest/gtest.h>

#include <cstdint>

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

TEST(AllotTime, WideClocksAndMoveOverhead) {
    struct Case {
        int64_t ms, inc;
        int move, overhead, think_time;
    };
    const Case cases[] = {
        {2147483000, 1000, 1, 0, 46685239},         // the numerator passes 2^31
        {100000, 60000000, 1, 0, 6666},             // so does the increments' sum: capped
        {3000000000, 0, 1, 0, 65217391},            // a clock beyond 32 bits
        {INT64_MAX, INT64_MAX, 1, 0, INT32_MAX},    // more than an int holds
        {300000, 0, 1, 10, 6513},                   // (300000 - 39 * 10) / 46
        {180000, 2000, 40, 100, 5404},              // 40 moves to go: 4000 ms reserved
        {3000, 0, 1, 30, 39},                       // (3000 - 39 * 30) / 46
        {3000, 0, 1, 5000, 0},                      // never below 1 ms of clock
        {-500, 0, 1, 10, 0},                        //
    };
    for (const auto& c : cases)
        EXPECT_EQ(allot_time(c.ms, c.inc, c.move, c.overhead), c.think_time)
            << c.ms << "+" << c.inc << " at move " << c.move << ", overhead " << c.overhead;
}

}  // namespace
