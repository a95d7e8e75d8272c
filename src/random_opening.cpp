// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_opening.h"

#include "search.h"

std::optional<libchess::Position> random_walk(const libchess::Position& from, const int min_plies,
                                              const int max_plies, std::mt19937_64& rng) {
    libchess::Position pos = from;
    // Both ends are included: for 8 and 9 the remainder modulo 2 is 0 or 1. max_plies = min_plies
    // - 1 would divide by zero.
    const int plies = min_plies + int(rng() % uint64_t(max_plies - min_plies + 1));
    for (int i = 0; i < plies; i++) {
        const libchess::MoveList moves = pos.legal_move_list();
        // Also keeps the modulo below from a zero divisor.
        if (moves.empty()) return std::nullopt;
        pos.make_move(moves[int(rng() % uint64_t(moves.size()))]);
    }
    // The loop tests only positions it moves from, so the last one is checked here.
    if (pos.game_state() != libchess::GameState::IN_PROGRESS || pos.legal_move_list().empty() ||
        is_insufficient_material_draw(pos))
        return std::nullopt;
    return pos;
}
