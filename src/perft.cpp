// SPDX-License-Identifier: GPL-3.0-or-later
#include "perft.h"

#include "console.h"

// Counts leaves by playing each legal move, recursing and taking the move back, so every make_move
// needs its unmake_move before the next. perft times this count for rising depths, and
// perft_divide splits it by root move.
uint64_t do_perft(libchess::Position& pos, int depth) {
    const libchess::MoveList moves = pos.legal_move_list();
    // The recursion ends only here, so depth must start at 1 or more.
    if (depth == 1) return uint64_t(moves.size());
    uint64_t total = 0;
    for (libchess::Move m : moves) {
        pos.make_move(m);
        total += do_perft(pos, depth - 1);
        pos.unmake_move();
    }
    return total;
}

void perft(libchess::Position& pos, int depth) {
    my_printf("Perft for fen: %s\n", pos.fen().c_str());
    for (int d = 1; d <= depth; d++) {
        const uint64_t t0 = esp_timer_get_time();
        const uint64_t count = do_perft(pos, d);
        const uint64_t t1 = esp_timer_get_time();
        uint64_t elapsed = t1 - t0;
        // Counts a run too short for the clock as one microsecond, to avoid dividing by zero.
        if (elapsed == 0) elapsed = 1;
        const double seconds = elapsed / 1000000.0;
        my_printf("%d: %llu (%.3f nps, %.2f seconds)\n", d, (unsigned long long)count, count / seconds,
                  seconds);
    }
}

void perft_divide(libchess::Position& pos, int depth) {
    uint64_t total = 0;
    for (const libchess::Move m : pos.legal_move_list()) {
        pos.make_move(m);
        // At depth 1 the move itself is the leaf; do_perft cannot take depth 0.
        const uint64_t count = depth == 1 ? 1 : do_perft(pos, depth - 1);
        pos.unmake_move();
        total += count;
        my_printf("%s: %llu\n", m.to_str().c_str(), (unsigned long long)count);
    }
    my_printf("\nNodes searched: %llu\n", (unsigned long long)total);
}
