// SPDX-License-Identifier: GPL-3.0-or-later
// String helpers.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <vector>

// The pieces of `in` between successive non-overlapping occurrences of the
// non-empty `splitter`; empty pieces are kept, an empty input gives no pieces.
std::vector<std::string> split(const std::string& in, const std::string& splitter);
// The words of `in`: the pieces between runs of blanks (spaces, tabs, carriage
// returns); leading and trailing blanks give no empty words.
std::vector<std::string> split_words(const std::string& in);

// `word` read as a whole decimal number (digits only, a minus sign for signed
// types) within min..max; none for anything else.
template <typename Number>
std::optional<Number> whole_number(const std::string& word, const Number min, const Number max) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < min || value > max)
        return std::nullopt;
    return value;
}
