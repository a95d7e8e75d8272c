// SPDX-License-Identifier: GPL-3.0-or-later
#include "go.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

struct AllotCase {
    int64_t ms, inc;
    std::optional<int> moves_to_go;
    int overhead, soft, hard;
};

void expect_allotments(const std::vector<AllotCase>& cases) {
    for (const auto& c : cases) {
        const time_limits_t limits = allot_time(c.ms, c.inc, c.moves_to_go, c.overhead);
        EXPECT_EQ(limits.soft_ms, c.soft) << c.ms << "+" << c.inc << " mtg " << c.moves_to_go.value_or(0)
                                          << ", overhead " << c.overhead;
        EXPECT_EQ(limits.hard_ms, c.hard) << c.ms << "+" << c.inc << " mtg " << c.moves_to_go.value_or(0)
                                          << ", overhead " << c.overhead;
    }
}

TEST(AllotTime, ClockExamples) {
    expect_allotments({
        {300000, 0, {}, 0, 8985, 47920},         // share 300000 / 25 - 20: soft 0.75, hard 4 shares
        {60000, 1000, {}, 0, 2505, 13360},       // share (60000 + 24 * 1000) / 25 - 20
        {3000, 2000, {}, 0, 1475, 1475},         // both capped: half of all but 50 ms of the clock
        {100, 1000, {}, 0, 25, 25},              // the increment comes after the move: the clock caps both
        {180000, 2000, 1, 0, 134985, 143960},    // the last move of a control: 0.8 of all but 50 ms
        {180000, 2000, 40, 0, 4822, 25720},      // (180000 + 39 * 2000) / 40 - 20
        {20000, 0, 40, 0, 360, 1920},            // 40/20 at its start
        {1000, 0, 2, 0, 360, 475},               // two moves to go: 1.5 shares, capped to half
        {1000, 0, 100, 0, 1, 1},                // movestogo beyond 50: 50, and 50 * 20 ms kept
        {1000, 0, 0, 0, 15, 80},                // movestogo 0 is no control: sudden death
        {0, 0, {}, 0, 1, 1},                     // used up: the shortest search
        {-500, 0, {}, 0, 1, 1},                  // overdrawn
    });
}

TEST(AllotTime, WideClocksAndMoveOverhead) {
    expect_allotments({
        {300000, 0, {}, 10, 8977, 47880},        // 10 ms more off the share, off the clock for hard
        {3000, 0, {}, 30, 52, 280},              //
        {3000, 0, 1, 30, 2212, 2336},            // last move: 0.8 * (3000 - 30 - 50)
        {3000, 0, {}, 5000, 1, 1},               // more overhead than clock
        {2147483000, 1000, {}, 0, 64425195, 343601040},  // sums beyond 2^31
        {INT64_MAX, INT64_MAX, {}, 0, INT32_MAX, INT32_MAX},  // more than an int holds
        {INT64_MIN, 0, {}, 100, 1, 1},           // overdrawn to the limit: nothing wraps
        {INT64_MIN, INT64_MAX, 40, 5000, 1, 1},
        {1, INT64_MAX, {}, 0, 1, 1},             // a huge increment is no time of this move's
    });
}

}  // namespace
