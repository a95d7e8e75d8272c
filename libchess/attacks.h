// SPDX-License-Identifier: GPL-3.0-or-later
// Precomputed attack tables. Leaper attacks are plain per-square tables.
// Slider attacks use one shared table per piece kind, indexed per square by
// PEXT of the occupancy over the relevant mask where BMI2 is available, and by
// a magic multiplication otherwise (the table layout and results are the same).
// With BMI2 a slot holds its attacks packed by PEXT over the square's attacks on
// the empty board (at most 14 bits) and PDEP unpacks them: a quarter of the
// bytes, so that more of the table stays in the caches.
// between(a, b): squares strictly between two aligned squares (else empty);
// line(a, b): the whole rank, file or diagonal through both (else empty).
// init() must run before any lookup; every Position constructor calls it.
#pragma once

#include <array>
#include <cstdint>

#include "types.h"

#if defined(__BMI2__)
#include <immintrin.h>
#endif

namespace libchess::attacks {

#if defined(__BMI2__)
using Slot = uint16_t;
#else
using Slot = uint64_t;
#endif

struct Magic {
    uint64_t mask;
    uint64_t magic;
    const Slot* table;
    uint64_t reach;  // the attacks on the empty board
    int shift;

    uint64_t index(uint64_t occ) const {
#if defined(__BMI2__)
        return _pext_u64(occ, mask);
#else
        return ((occ & mask) * magic) >> shift;
#endif
    }
    Slot pack(uint64_t attacks) const {
#if defined(__BMI2__)
        return Slot(_pext_u64(attacks, reach));
#else
        return attacks;
#endif
    }
    uint64_t unpack(Slot slot) const {
#if defined(__BMI2__)
        return _pdep_u64(slot, reach);
#else
        return slot;
#endif
    }
    uint64_t attacks(uint64_t occ) const {
        return unpack(table[index(occ)]);
    }
};

extern Magic rook_magics[64];
extern Magic bishop_magics[64];
extern uint64_t between_bb[64][64];
extern uint64_t line_bb[64][64];

// Attacks of a slider on sq along the four directions, each ray ending at the
// first occupied square (included); the reference the slider tables are built from.
constexpr uint64_t sliding_attacks(Square sq, uint64_t occ, const int (&dirs)[4][2]) {
    uint64_t result = 0;
    for (const auto& d : dirs) {
        int f = file_of(sq) + d[0], r = rank_of(sq) + d[1];
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            Square s = make_square(f, r);
            result |= uint64_t(1) << s;
            if (occ >> s & 1) break;
            f += d[0];
            r += d[1];
        }
    }
    return result;
}

inline constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
inline constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

constexpr uint64_t leaper_attacks(Square sq, const int (&steps)[8][2]) {
    uint64_t result = 0;
    for (const auto& s : steps) {
        int f = file_of(sq) + s[0], r = rank_of(sq) + s[1];
        if (f >= 0 && f < 8 && r >= 0 && r < 8) result |= uint64_t(1) << make_square(f, r);
    }
    return result;
}

inline constexpr int KNIGHT_STEPS[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                           {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
inline constexpr int KING_STEPS[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                         {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

template <typename F>
constexpr std::array<uint64_t, 64> square_table(F f) {
    std::array<uint64_t, 64> t{};
    for (Square sq = 0; sq < 64; sq++) t[sq] = f(sq);
    return t;
}

inline constexpr auto knight_table = square_table([](Square sq) { return leaper_attacks(sq, KNIGHT_STEPS); });
inline constexpr auto king_table = square_table([](Square sq) { return leaper_attacks(sq, KING_STEPS); });
// pawn_table[c][sq]: squares a pawn of colour c on sq attacks.
inline constexpr std::array<std::array<uint64_t, 64>, 2> pawn_table = {
    square_table([](Square sq) {
        uint64_t b = uint64_t(1) << sq;
        return (b << 7 & ~0x8080808080808080ULL) | (b << 9 & ~0x0101010101010101ULL);
    }),
    square_table([](Square sq) {
        uint64_t b = uint64_t(1) << sq;
        return (b >> 9 & ~0x8080808080808080ULL) | (b >> 7 & ~0x0101010101010101ULL);
    })};

inline uint64_t knight(Square sq) {
    return knight_table[sq];
}
inline uint64_t king(Square sq) {
    return king_table[sq];
}
inline uint64_t pawn(Color c, Square sq) {
    return pawn_table[c][sq];
}
inline uint64_t rook(Square sq, uint64_t occ) {
    return rook_magics[sq].attacks(occ);
}
inline uint64_t bishop(Square sq, uint64_t occ) {
    return bishop_magics[sq].attacks(occ);
}
inline uint64_t queen(Square sq, uint64_t occ) {
    return rook(sq, occ) | bishop(sq, occ);
}
inline uint64_t between(Square a, Square b) {
    return between_bb[a][b];
}
inline uint64_t line(Square a, Square b) {
    return line_bb[a][b];
}

// Pieces of one side (`pieces` by type, that side's colour `side`) attacking sq.
inline uint64_t attackers(Square sq, const uint64_t (&pieces)[6], Color side, uint64_t occ) {
    return (pawn(!side, sq) & pieces[PieceType::PAWN]) | (knight(sq) & pieces[PieceType::KNIGHT]) |
           (king(sq) & pieces[PieceType::KING]) |
           (bishop(sq, occ) & (pieces[PieceType::BISHOP] | pieces[PieceType::QUEEN])) |
           (rook(sq, occ) & (pieces[PieceType::ROOK] | pieces[PieceType::QUEEN]));
}

void init();

}  // namespace libchess::attacks
