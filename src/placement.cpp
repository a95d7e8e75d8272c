// SPDX-License-Identifier: GPL-3.0-or-later
#include "placement.h"

// Puts each piece on a random free square, then writes the board as FEN from rank 8 down.
std::string random_placement(const std::string& pieces, std::mt19937& rng) {
    std::string squares(64, ' ');  // a1 first
    for (const char piece : pieces) {
        unsigned sq;
        // Draws again until the square fits, so pieces must leave room or this never ends.
        do sq = rng() % 64;
        while (squares[sq] != ' ' || ((piece == 'P' || piece == 'p') && (sq < 8 || sq >= 56)));
        squares[sq] = piece;
    }

    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const char c = squares[rank * 8 + file];
            if (c == ' ') {
                empty++;
                continue;
            }
            // Two blanks before a king give "2K"; the count then restarts.
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen;
}
