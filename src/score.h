// SPDX-License-Identifier: GPL-3.0-or-later
// Search scores with a fixed meaning, in centipawns from the side to move's view.
#pragma once

// Checkmate at the root; a mate n plies (moves of either side) from the root
// of the search scores mate_score - n.
constexpr int mate_score = 10000;
// Scores beyond this (either sign) are mates, counted by distance; none beyond mate_score.
constexpr int mate_threshold = 9800;
// A tablebase win: above every evaluation, below the mate band, so it is neither
// printed as a mate nor adjusted by its distance in the transposition table.
constexpr int tb_win_score = mate_threshold - 1;
// The search holds every static evaluation within +-max_eval_score, whatever
// the network gives: below the tablebase and mate scores, so that none reads as
// either and every search window can contain it.
constexpr int max_eval_score = tb_win_score - 1;

// Moves to the mate of a score beyond mate_threshold; negative when the side to move is mated.
constexpr int mate_distance(const int score) {
    const int distance = (mate_score + 1 - (score < 0 ? -score : score)) / 2;
    return score < 0 ? -distance : distance;
}

// Root tablebase move scores: tb_root_win_score - DTZ for a win, -DTZ for a
// draw, DTZ - tb_root_win_score for a loss.
constexpr int tb_root_win_score = mate_score;

// Beyond every score either way: the bounds of a full search window (int16_t).
constexpr int infinite_score = 32767;
// Below every score and every window bound: "no score yet".
constexpr int no_score = -32768;

// A score that mates the opponent in at most `moves` moves.
constexpr bool mates_within(const int score, const int moves) {
    return score > mate_threshold && mate_distance(score) <= moves;
}
