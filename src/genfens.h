// SPDX-License-Identifier: GPL-3.0-or-later
// OpenBench's "genfens N seed S book <None|FILE> [extra ...]": N openings,
// one line "info string genfens <FEN>" each, the same for the same seed (with
// the same network and table size). Each is a random walk (random_opening.h)
// from the start position or from a random position of the book, kept when
// the game is not over and a short search of it scores it within
// genfens_max_score for either side.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

constexpr int genfens_judge_depth = 8;     // the short search that judges a walk's end
constexpr int genfens_max_score = 300;     // cp: beyond this, one side is already winning
constexpr int genfens_book_min_plies = 2;  // a book's positions are openings already
constexpr int genfens_book_max_plies = 3;
// Walks per opening before the command gives up (a book of lost or finished games).
constexpr int genfens_max_walks = 1000;

struct genfens_request_t {
    int count = 0;
    uint64_t seed = 0;
    std::vector<std::string> starts;  // the book's positions as FENs, or the start position
    bool chess960 = false;
    int min_plies = 0;
    int max_plies = 0;
};

// The request from the words after "genfens", with the book read (Chess960
// positions when chess960). Words after the book are ignored. Throws
// std::invalid_argument naming what is wrong: a missing or malformed count or
// seed, a book that cannot be read, holds no position or holds an invalid one.
genfens_request_t parse_genfens_request(std::istringstream& words, bool chess960);

// The positions of a book as FENs: every line that is neither blank nor a
// '#' comment, as FEN or EPD (four fields and operations; clocks 0 and 1).
// Throws std::invalid_argument as parse_genfens_request.
std::vector<std::string> read_genfens_book(const std::string& path, bool chess960);

// Prints the request's openings, judging them with searches on sp[0] (one
// search thread, as the bench runs). Fewer when genfens_max_walks walks in a
// row give none; an "info string" line then says so.
void print_genfens(const genfens_request_t& request);
