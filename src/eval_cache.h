// SPDX-License-Identifier: GPL-3.0-or-later
// The search's evaluator: one accumulator pair per ply of the position's
// history (a ring of PLIES entries, indexed by Position::ply()). Before each
// move the search makes, the cache notes in the entry of the ply it leads to
// the move, the serial of the position it is played in (Position::serial) and
// the rows it adds and removes (two to four pieces; none for a null move).
// The accumulators follow lazily: a position evaluated starts from its
// nearest ancestor whose entry is up to date for it and brings the entries
// on the way up to date, each by the rows of its noted move, where each
// entry's move and serial are those of the position's history. A position reached
// otherwise (a new root, a position set by hand) is built from its pieces.
// An up-to-date entry's accumulators always equal the network's sum over the
// placement of the serial stored with them, and a result is used only when
// that serial is the position's, so every result equals nnue_evaluate bit
// for bit (the 16-bit additions wrap and commute).
//
// Entry (576 bytes, 64-byte aligned): both accumulators (512), the serials
// of the sums and of the noted move's position (16), the move (4), the rows
// of its changes per perspective (36), flags and the cached score.
#pragma once

#include <cstdint>

#include "eval.h"

class EvalCache {
public:
    static constexpr int PLIES = 128;

    explicit EvalCache(const Network& network = *NNUE);

    // pos is the root of a search: its entry is brought up to date.
    template <Arith A = Arith::VECTOR>
    void set_root(const libchess::Position& pos);
    // The search is about to play m (legal, or pseudo-legal and checked) in pos.
    void before_move(const libchess::Position& pos, libchess::Move m);
    // The search is about to pass in pos.
    void before_null_move(const libchess::Position& pos);

    // nnue_evaluate<A>(net, pos). The usual cases inline, the rest out of line.
    template <Arith A = Arith::VECTOR>
    int evaluate(const libchess::Position& pos) {
        const int at = index(pos.ply());
        Entry& e = entries[at];
        const int side = pos.side_to_move();
        if (holds(e, pos, 0)) {
            if (e.score_side == side) return e.score;
        } else if (leads_to(e, pos, 0)) {
            const Entry& before = entry_back(at, 1);
            if (holds(before, pos, 1)) return follow_link<A>(e, before, pos, side);
        }
        return evaluate_otherwise<A>(pos, e, at, side);
    }

private:
    static constexpr int8_t UNLINKED = -1;
    // Plies of noted moves one evaluation follows at most.
    static constexpr int MAX_STEPS = 16;
    static constexpr uint64_t NO_SERIAL = 0;  // no position has it

    struct alignas(64) Entry {
        Accumulator acc[2];      // white's and black's perspective, when up to date
        uint64_t serial;         // the position acc sums, when up_to_date
        uint64_t before_serial;  // the position the noted move is played in
        libchess::Move move;     // the noted move; the null move for a pass
        // The rows of the pieces the move puts down and takes away;
        // changes.n_removed UNLINKED: no move noted, or one the cache cannot follow.
        RowChanges changes;
        bool up_to_date;
        int8_t score_side;  // -1: no score yet
        int score;          // of the position with score_side to move
    };

    static int index(int ply) { return ply & (PLIES - 1); }
    Entry& entry_back(int at, int back) { return entries[index(at - back)]; }
    // e holds the sums of the position `back` plies before pos.
    static bool holds(const Entry& e, const libchess::Position& pos, const int back) {
        return e.up_to_date && e.serial == pos.serial_back(back);
    }
    // e's noted move leads from the position back + 1 plies before pos to the one back plies before it.
    static bool leads_to(const Entry& e, const libchess::Position& pos, const int back) {
        return e.changes.n_removed != UNLINKED && back < pos.ply() && e.move == pos.move_back(back) &&
               e.before_serial == pos.serial_back(back + 1);
    }
    // The entry of the ply after pos, noting a move played in pos (no changes yet).
    Entry& next_entry(const libchess::Position& pos, libchess::Move m);
    // Notes in c the rows m changes in pos; c.n_removed UNLINKED for a move it cannot follow.
    static void note_move(const libchess::Position& pos, libchess::Move m, RowChanges& c);
    // Brings e up to date for pos from `before`, which holds pos's position
    // before the noted move, by e's own changes, and scores it with `side` to move.
    template <Arith A>
    int follow_link(Entry& e, const Entry& before, const libchess::Position& pos, int side);
    // evaluate() for every case but a score there already and a single link to follow.
    template <Arith A>
    int evaluate_otherwise(const libchess::Position& pos, Entry& e, int at, int side);
    // Brings e, pos's entry (index at), and the entries before it up to date,
    // each from the one before by its noted move, from the nearest entry that
    // holds a position of pos's history, and scores e with `side` to move;
    // false when the notes do not lead to one.
    template <Arith A>
    bool follow_links(const libchess::Position& pos, Entry& e, int at, int side);
    // Brings e up to date for pos from the feature bias by pos's pieces.
    template <Arith A>
    void rebuild(Entry& e, const libchess::Position& pos);

    static_assert((PLIES & (PLIES - 1)) == 0, "index() masks the ply");
    static_assert(sizeof(Entry) == 576);

    const Network& net;
    Entry entries[PLIES];
    // Rows of the pieces of a position, per perspective (scratch of rebuild).
    int pieces[2][MAX_BOARD_PIECES];
};
