// SPDX-License-Identifier: GPL-3.0-or-later
#include "str.h"

// Cuts strings into pieces by scanning forward with find: split keeps empty pieces, so "a::b" at
// ":" gives "a", "" and "b", while split_words skips whole runs of blanks.
std::vector<std::string> split(const std::string& in, const std::string& splitter) {
    std::vector<std::string> pieces;
    if (in.empty()) return pieces;
    if (splitter.empty()) return {in};  // no separator to find: the whole input

    std::string::size_type start = 0;
    for (;;) {
        const auto at = in.find(splitter, start);
        if (at == std::string::npos) {
            pieces.push_back(in.substr(start));
            return pieces;
        }
        pieces.push_back(in.substr(start, at - start));
        start = at + splitter.size();
    }
}

std::vector<std::string> split_words(const std::string& in) {
    constexpr const char* BLANKS = " \t\r";
    std::vector<std::string> words;
    for (size_t start = in.find_first_not_of(BLANKS); start != std::string::npos;) {
        const size_t end = in.find_first_of(BLANKS, start);
        // For a last word with no blank after it, end is npos: substr stops at the string's end,
        // and the next search from npos finds nothing, ending the loop.
        words.push_back(in.substr(start, end - start));
        start = in.find_first_not_of(BLANKS, end);
    }
    return words;
}
