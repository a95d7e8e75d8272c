// SPDX-License-Identifier: GPL-3.0-or-later
#include "str.h"

#include <gtest/gtest.h>

TEST(Split, PiecesBetweenSeparators) {
    struct Case {
        std::string in, splitter;
        std::vector<std::string> pieces;
    };
    // With n separators there are n + 1 pieces, so one at either end leaves an empty piece there
    // and " " alone gives two. Empty input is the exception and gives none. An empty splitter
    // never matches, and the text comes back whole.
    const Case cases[] = {
        {"a b c", " ", {"a", "b", "c"}},
        {"abc", " ", {"abc"}},
        {"", " ", {}},
        {" a", " ", {"", "a"}},
        {"a ", " ", {"a", ""}},
        {"a  b", " ", {"a", "", "b"}},
        {" ", " ", {"", ""}},
        {"a::b::", "::", {"a", "b", ""}},
        {"aaa", "aa", {"", "a"}},  // non-overlapping, left to right
        {"a:b", "", {"a:b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.in, c.splitter), c.pieces) << '"' << c.in << '"';
}

TEST(SplitWords, RunsOfBlanksSeparateAndEdgesGiveNothing) {
    struct Case {
        std::string in;
        std::vector<std::string> words;
    };
    // Unlike split, no empty words come out, so input of blanks alone gives an empty list. A
    // carriage return counts as a blank, which lets "fen\r" from a line with a Windows ending
    // match "fen".
    const Case cases[] = {
        {"time 2", {"time", "2"}},      {"time 2 ", {"time", "2"}},       {"  time   2", {"time", "2"}},
        {"fen\r", {"fen"}},             {"a\t b", {"a", "b"}},            {"", {}},
        {" \t ", {}},                   {"e4", {"e4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_words(c.in), c.words) << '"' << c.in << '"';
}
