// SPDX-License-Identifier: GPL-3.0-or-later
#include "str.h"

#include <gtest/gtest.h>

// Runs split, split_words and whole_number over tables of inputs and expected results, printing
// the quoted input when a case fails. split keeps empty pieces, split_words drops them, and
// whole_number gives no value for a word it refuses.
TEST(Split, PiecesBetweenSeparators) {
    struct Case {
        std::string in, splitter;
        std::vector<std::string> pieces;
    };
    // Two separators make three pieces, as in "a::b::". Empty input is the exception and gives
    // none, and an empty splitter leaves the text whole.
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
    // A carriage return counts as a blank, so a line with a Windows ending gives clean words.
    const Case cases[] = {
        {"time 2", {"time", "2"}},      {"time 2 ", {"time", "2"}},       {"  time   2", {"time", "2"}},
        {"fen\r", {"fen"}},             {"a\t b", {"a", "b"}},            {"", {}},
        {" \t ", {}},                   {"e4", {"e4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_words(c.in), c.words) << '"' << c.in << '"';
}

TEST(WholeNumber, DigitsAloneWithinTheRange) {
    struct Case {
        std::string word;
        std::optional<int> value;
    };
    // Both limits belong to the range 1 to 64; 0 and 65 lie just outside.
    const Case cases[] = {
        {"16", 16},
        {"1", 1},
        {"64", 64},
        {"0", std::nullopt},
        {"65", std::nullopt},
        {"", std::nullopt},
        {"+8", std::nullopt},
        {" 8", std::nullopt},
        {"8 ", std::nullopt},
        {"8x", std::nullopt},
        {"1e1", std::nullopt},
        {"99999999999", std::nullopt},
        {"-3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_number(c.word, 1, 64), c.value) << '"' << c.word << '"';
    EXPECT_EQ(whole_number<uint64_t>("18446744073709551615", 0, UINT64_MAX), UINT64_MAX);
    // One above the largest value must be refused, not wrap round to 0.
    EXPECT_EQ(whole_number<uint64_t>("18446744073709551616", 0, UINT64_MAX), std::nullopt);
    EXPECT_EQ(whole_number<uint64_t>("-1", 0, UINT64_MAX), std::nullopt);
}
