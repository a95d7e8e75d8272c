// String helpers.
#pragma once

#include <string>
#include <vector>

// The pieces of `in` between successive non-overlapping occurrences of the
// non-empty `splitter`; empty pieces are kept, an empty input gives no pieces.
std::vector<std::string> split(const std::string& in, const std::string& splitter);
