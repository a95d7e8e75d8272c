// SPDX-License-Identifier: GPL-3.0-or-later
// "tt": the table entry of search thread 0's position.
#include "tt_inspect.h"

#include <gtest/gtest.h>

#include <string>

#include "libchess/position.h"
#include "main.h"
#include "tt.h"

namespace {

// Checks the text tt_lookup() prints for the entry that the global table tti holds under the key
// of search thread 0's position. SetUp creates that one thread and then empties tti; TearDown
// deletes the thread and empties the table again, because tti outlives the fixture.
class TtLookup : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();  // the worker's start line
        allocate_threads(1);
        testing::internal::GetCapturedStdout();
        tti.reset();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        delete_threads();
        testing::internal::GetCapturedStdout();
        tti.reset();
    }

    static std::string lookup_text() {
        testing::internal::CaptureStdout();
        tt_lookup();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(TtLookup, EntryOfThePosition) {
    EXPECT_EQ(lookup_text(), "None\n");

    const libchess::Position& pos = sp[0]->pos;
    struct Case {
        tt_entry_flag flag;
        int score;
        const char* move;
        const char* expected;
    };
    // Scores print in hundredths, so -150 becomes -1.50. All three cases store under the same key,
    // each replacing the last. The third move belongs to the other side, so its Move line is
    // absent.
    const Case cases[] = {
        {EXACT, 25, "e2e4", "Score: 0.25 (exact)\nDepth: 7\nMove: e2e4\n"},
        {LOWERBOUND, -150, "g1f3", "Score: -1.50 (lowerbound)\nDepth: 7\nMove: g1f3\n"},
        {UPPERBOUND, 9990, "e7e5", "Score: 99.90 (upperbound)\nDepth: 7\n"},  // not legal here
    };
    for (const auto& c : cases) {
        tti.store(pos.hash(), c.flag, 7, c.score, *libchess::Move::from(c.move));
        EXPECT_EQ(lookup_text(), c.expected);
    }
}

}  // namespace
