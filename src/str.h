// SPDX-License-Identifier: GPL-3.0-or-later
// String helpers.
#pragma once

#include <string>
#include <vector>

// The pieces of `in` between successive non-overlapping occurrences of the
// non-empty `splitter`; empty pieces are kept, an empty input gives no pieces.
std::vector<std::string> split(const std::string& in, const std::string& splitter);
// The words of `in`: the pieces between runs of blanks (spaces, tabs, carriage
// returns); leading and trailing blanks give no empty words.
std::vector<std::string> split_words(const std::string& in);
