// SPDX-License-Identifier: GPL-3.0-or-later
// The "moves" and "syzygy" commands of the text interface.
#include "tui.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "libchess/position.h"
#include "main.h"
#include "str.h"
#include "syzygy.h"
#include "test_data.h"

namespace {

// Runs show_movelist and do_syzygy under a stdout capture and compares the text they print. Moves
// of the sparse position are compared as a set, so their order does not matter. The tablebase test
// depends on its order of steps: with_syzygy is a global switch that is off first, goes on once
// fathom_init has loaded the tables, and is off again at the end for whatever runs next.
template <typename F>
std::string output_of(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

std::string movelist_of(const std::string& fen) {
    return output_of([&] { show_movelist(libchess::Position(fen)); });
}

TEST(ShowMovelist, LegalMovesOneBlankApart) {
    const std::string kings = movelist_of("k7/8/8/8/8/8/8/K7 w - - 0 1");
    ASSERT_EQ(kings.back(), '\n');
    const auto words = split(kings.substr(0, kings.size() - 1), " ");
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()),
              (std::set<std::string>{"a1a2", "a1b1", "a1b2"}))
        << kings;
    EXPECT_EQ(words.size(), 3u);

    // The newline stays attached to the last word here, which leaves the count of 20 unchanged.
    EXPECT_EQ(split(movelist_of(libchess::constants::STARTPOS_FEN), " ").size(), 20u);
    EXPECT_EQ(movelist_of("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"), "\n");  // stalemate
}

TEST(DoSyzygy, WithoutAndWithTables) {
    const libchess::Position kqk("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    with_syzygy = false;
    EXPECT_EQ(output_of([&] { do_syzygy(kqk); }), "No syzygy available\n");

    output_of([] { fathom_init(test_syzygy_dir()); });
    with_syzygy = true;
    const std::string won = output_of([&] { do_syzygy(kqk); });
    // rfind with position 0 can match only at the start, so this is a prefix test; the move after
    // the prefix is left open.
    EXPECT_EQ(won.rfind("Syzygy move + score for current position: ", 0), 0u) << won;
    EXPECT_NE(won.find("\nSyzygy score for current position: 97.99\n"), std::string::npos) << won;

    // More pieces than any table: neither probe answers (the root probe says why).
    const std::string start = output_of([] { do_syzygy(libchess::Position()); });
    EXPECT_EQ(start,
              "# TB_RESULT_FAILED\nNo Syzygy move + score for current position.\n"
              "No Syzygy score for current position.\n");
    with_syzygy = false;  // the tables stay loaded: Fathom cannot be initialised twice
}

}  // namespace
