// SPDX-License-Identifier: GPL-3.0-or-later
// The search's evaluator: one accumulator pair per ply, each with the piece
// placement it holds. A position at ply p starts from the pair of ply p (its
// elder sibling, or the same position searched again) or of ply p - 1 (its
// parent, or the parent's elder sibling), whichever differs from it on fewer
// squares, and adds and subtracts the rows of the pieces that differ; it is
// rebuilt from the feature bias when that would take no fewer rows. The 16-bit
// additions wrap and commute, so every result equals nnue_evaluate bit for
// bit, whatever positions the entries were left with.
#pragma once

#include <cstdint>

#include "eval.h"

class EvalCache {
public:
    static constexpr int PLIES = 128;

    // Every entry starts as the empty board (the feature bias).
    explicit EvalCache(const Network& network = *NNUE);

    // nnue_evaluate<A>(net, pos); a ply outside 0 .. PLIES - 1 rebuilds without the cache.
    template <Arith A = Arith::VECTOR>
    int evaluate(const libchess::Position& pos, int ply);

private:
    struct alignas(64) Entry {
        Accumulator acc[2];     // white's and black's perspective
        uint64_t pieces[2][6];  // the placement they hold, by colour and piece type
        uint8_t board[64];      // the same by square: 0 empty, else 1 + 6 * colour + type
        int score;              // of that placement with score_side to move
        int score_side;         // -1: no score yet
    };

    const Network& net;
    Entry entries[PLIES];
    // Rows of the pieces to add and to remove, per perspective (scratch of evaluate).
    int added[2][64];
    int removed[2][64];
};
