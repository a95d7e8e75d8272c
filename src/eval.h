// SPDX-License-Identifier: GPL-3.0-or-later
// Static evaluation: the NNUE network of nnue.h over a whole position.
#pragma once

#include "libchess/position.h"
#include "nnue.h"

// Row of a piece (type pawn 0 .. king 5, of colour piece_white, on square)
// in the accumulator of the perspective perspective_white.
inline int feature_row(int piece, int square, bool piece_white, bool perspective_white) {
    return (piece_white == perspective_white ? 0 : 384) + 64 * piece + (perspective_white ? square : square ^ 56);
}

// A legal position's pieces: at most 16 a side.
constexpr int MAX_BOARD_PIECES = 32;

// The rows of every piece of pos in white's and in black's accumulator; returns their number.
int piece_rows(const libchess::Position& pos, int (&white_rows)[MAX_BOARD_PIECES],
               int (&black_rows)[MAX_BOARD_PIECES]);

// Centipawns from the side to move's point of view with the network in use
// (eval_file.h); stateless and re-entrant.
int nnue_evaluate(const libchess::Position& pos);
// The same with another network or the plain C++ arithmetic (tests, benchmarks).
template <Arith A = Arith::VECTOR>
int nnue_evaluate(const Network& net, const libchess::Position& pos);

// Both perspectives' accumulators of one position (512 bytes, on the stack).
class Eval {
public:
    // Both accumulators start as the network's feature bias.
    explicit Eval(const Network& network = *NNUE);

    template <Arith A = Arith::VECTOR>
    int evaluate(bool white_to_move) const;

    Accumulator white;
    Accumulator black;

private:
    const Network& net;
};
