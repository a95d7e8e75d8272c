// SPDX-License-Identifier: GPL-3.0-or-later
// The search's evaluator: one accumulator pair per ply of the position's
// history (a ring of PLIES entries, indexed by Position::ply()). Before each
// move the search makes, the cache notes what the move changes (two to four
// pieces; none for a null move) in the entry of the ply it leads to; the
// accumulators follow lazily: a position evaluated starts from its nearest
// ancestor whose accumulators are up to date and adds and subtracts the rows
// of the changes noted on the way, in one pass. A position reached otherwise
// (a new root, a position set by hand) starts from the nearest entry that is
// up to date and the pieces that differ, or from the feature bias when that
// would take no fewer rows. An up-to-date entry's accumulators always equal
// the network's sum over the placement stored with them, and a result is used
// only when that placement is the position's, so every result equals
// nnue_evaluate bit for bit (the 16-bit additions wrap and commute).
#pragma once

#include <cstdint>

#include "eval.h"

class EvalCache {
public:
    static constexpr int PLIES = 128;

    // Every entry starts as the empty board (the feature bias).
    explicit EvalCache(const Network& network = *NNUE);

    // pos is the root of a search.
    void set_root(const libchess::Position& pos);
    // The search is about to play m (legal, or pseudo-legal and checked) in pos.
    void before_move(const libchess::Position& pos, libchess::Move m);
    // The search is about to pass in pos.
    void before_null_move(const libchess::Position& pos);

    // nnue_evaluate<A>(net, pos).
    template <Arith A = Arith::VECTOR>
    int evaluate(const libchess::Position& pos);

private:
    static constexpr int KINDS = 12;  // colour * 6 + piece type
    static constexpr int MAX_CHANGES = 2;
    static constexpr int8_t UNKNOWN = -1;
    // Plies of noted moves one evaluation follows at most (at most 64 rows each way).
    static constexpr int MAX_STEPS = 16;

    struct Change {
        uint8_t kind, square;
    };
    struct alignas(64) Entry {
        Accumulator acc[2];      // white's and black's perspective, when up to date
        uint64_t pieces[KINDS];  // the placement acc holds; when not up to date, see n_removed
        // The move from the ply before: the pieces it takes away and puts down;
        // n_removed UNKNOWN: not noted (pieces holds the placement when `placed`).
        Change removed[MAX_CHANGES], added[MAX_CHANGES];
        int8_t n_removed, n_added;
        bool up_to_date, placed;
        int score;       // of the placement with score_side to move
        int score_side;  // -1: no score yet
    };

    static int index(int ply) { return ply % PLIES; }
    Entry& entry_back(int at, int back) { return entries[(at - back + PLIES) % PLIES]; }
    static void placement(const libchess::Position& pos, uint64_t* out);
    // The entry of the ply after pos, ready for a move's changes.
    Entry& next_entry(const libchess::Position& pos);
    // Brings the entry at index `at` up to date with placement `now` by the moves
    // noted since the nearest up-to-date entry; false when they do not lead there.
    template <Arith A>
    bool follow_moves(int at, const uint64_t* now);
    // Brings e (index at), whose pieces hold its placement, up to date from the
    // nearest up-to-date entry before it by the pieces that differ.
    template <Arith A>
    void rebuild(Entry& e, int at);
    // The rows of a piece of `kind` on `square` (both perspectives) as the next to add or remove.
    void push_row(int (&rows)[2][64], int& n, int kind, int square);

    const Network& net;
    Entry entries[PLIES];
    // Rows of the pieces to add and to remove, per perspective (scratch of evaluate).
    int added[2][64];
    int removed[2][64];
};
