// SPDX-License-Identifier: GPL-3.0-or-later
// Standard algebraic notation (and long algebraic with the origin square,
// optionally followed by '-') to an engine move, matched against the legal
// moves of the position.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"

// The castling side (libchess::castling::KING_SIDE or QUEEN_SIDE) that "O-O"
// or "O-O-O" names, also typed with zeros or lower-case letters; none for any
// other text.
std::optional<int> castling_side(const std::string& text);
// Every legal move the text fits: none when the text is malformed (a target
// that is not exactly one square, an origin that is not a file, rank or
// square, a pawn capture without its file, anything after a promotion letter)
// or names no legal move (a capture mark needs a capture); several when it is
// ambiguous. "O-O" and "O-O-O" (castling_side's forms) give the side's
// castling move without any legality check (in Chess960 none without the
// right). Marks from the first '+' or '#' on are ignored.
std::vector<libchess::Move> SAN_matches(std::string san_move, const libchess::Position& pos);
// The one legal move of SAN_matches; no value when there is none or more than one.
std::optional<libchess::Move> SAN_to_move(std::string san_move, const libchess::Position& pos);
