// SPDX-License-Identifier: GPL-3.0-or-later
// The Polyglot random table (781 64-bit values) that defines the position key.
// Index 64 * kind + square for a piece, kind = 2 * type + (1 for White), type
// numbered pawn 0 ... king 5; then the four castling rights, the eight
// en-passant files and the side-to-move value (XORed in when White is to move).
#pragma once

#include <cstdint>

namespace libchess::polyglot {

constexpr int RANDOM_COUNT = 781;
constexpr int CASTLING_OFFSET = 768;   // white short, white long, black short, black long
constexpr int ENPASSANT_OFFSET = 772;  // files a ... h
constexpr int TURN_OFFSET = 780;

extern const uint64_t random_u64[RANDOM_COUNT];

}  // namespace libchess::polyglot
