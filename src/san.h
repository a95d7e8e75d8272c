// Standard algebraic notation (and long algebraic with the origin square) to
// an engine move, matched against the legal moves of the position.
#pragma once

#include <optional>
#include <string>

#include "libchess/move.h"
#include "libchess/position.h"

// The first legal move the text fits (no ambiguity check); "o-o" and "o-o-o"
// give the side's castling move without any legality check (in Chess960 none
// without the right). Marks from the
// first '+' or '#' on are ignored. No value when the text names no legal move.
std::optional<libchess::Move> SAN_to_move(std::string san_move, const libchess::Position& pos);
