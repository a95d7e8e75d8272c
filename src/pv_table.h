// SPDX-License-Identifier: GPL-3.0-or-later
// The principal variation a search thread finds, collected as it searches (a
// triangular table): row p holds the best line from the node at ply p of the
// current path, moves[p][p] ... moves[p][length[p] - 1]. A node empties its row
// on entry and, when a move raises its alpha, takes that move followed by the
// row its child just left. The line ends where the score comes from (a mate, a
// quiet quiescence position), so its length matches a mate distance.
// 128 rows of 128 four-byte moves: 64 KiB per thread.
#pragma once

#include <vector>

#include "libchess/move.h"

struct pv_table_t {
    static constexpr int max_ply = 128;  // no search node lies deeper

    libchess::Move moves[max_ply][max_ply];
    int length[max_ply];

    void clear(const int ply) { length[ply] = ply; }

    // ply < max_ply - 1, and the child at ply + 1 has cleared its row.
    void update(const int ply, const libchess::Move best) {
        moves[ply][ply] = best;
        for (int p = ply + 1; p < length[ply + 1]; p++) moves[ply][p] = moves[ply + 1][p];
        length[ply] = length[ply + 1];
    }

    // The line from the root.
    std::vector<libchess::Move> root_line() const {
        return std::vector<libchess::Move>(moves[0], moves[0] + length[0]);
    }
};
