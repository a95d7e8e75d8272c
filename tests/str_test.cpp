#include "str.h"

#include <gtest/gtest.h>

TEST(Split, PiecesBetweenSeparators) {
    struct Case {
        std::string in, splitter;
        std::vector<std::string> pieces;
    };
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
