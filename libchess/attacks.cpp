// SPDX-License-Identifier: GPL-3.0-or-later
#include "attacks.h"

#include <mutex>
#include <vector>

namespace libchess::attacks {

Magic rook_magics[64];
Magic bishop_magics[64];
uint64_t between_bb[64][64];
uint64_t line_bb[64][64];

namespace {

// The sizes are the sums of 2^bits over the 64 squares. For rooks, 4 corners need 12 bits, 24
// other edge squares 11 and 36 inner squares 10, giving 16384 + 49152 + 36864 = 102400 = 0x19000.
Slot rook_table[0x19000];
Slot bishop_table[0x1480];

constexpr uint64_t EDGE_FILES = 0x8181818181818181ULL;
constexpr uint64_t EDGE_RANKS = 0xFF000000000000FFULL;

// Relevant occupancy: the rays without the board edge they run into.
uint64_t relevant_mask(Square sq, const int (&dirs)[4][2]) {
    // An edge rank or file counts as an edge only if the slider does not stand on it. A rook on a1
    // drops a8 and h1 but keeps b1 to g1 and a2 to a7, so its mask has 12 bits.
    uint64_t edges =
        (EDGE_RANKS & ~(0xFFULL << 8 * rank_of(sq))) | (EDGE_FILES & ~(0x0101010101010101ULL << file_of(sq)));
    return sliding_attacks(sq, 0, dirs) & ~edges;
}

#if !defined(__BMI2__)
uint64_t next_random(uint64_t& s) {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ULL;
}
#endif

void init_sliders(Magic (&magics)[64], Slot* table, const int (&dirs)[4][2]) {
    std::vector<uint64_t> occupancies, references;
#if !defined(__BMI2__)
    std::vector<int> epoch(4096, 0);
    int attempt = 0;
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
#endif
    Slot* next = table;
    for (Square sq = 0; sq < 64; sq++) {
        Magic& m = magics[sq];
        m.mask = relevant_mask(sq, dirs);
        m.reach = sliding_attacks(sq, 0, dirs);
        int bits = std::popcount(m.mask);
        m.shift = 64 - bits;
        m.table = next;
        next += uint64_t(1) << bits;

        occupancies.clear();
        references.clear();
        uint64_t occ = 0;
        do {
            occupancies.push_back(occ);
            references.push_back(sliding_attacks(sq, occ, dirs));
            // Steps through every subset of the mask, from the empty set until it wraps to 0. For
            // mask 101 the values are 000, 001, 100, 101.
            occ = (occ - m.mask) & m.mask;
        } while (occ);

        Slot* slots = const_cast<Slot*>(m.table);
#if defined(__BMI2__)
        m.magic = 0;
        // PEXT gives each subset its own index, so no search is needed.
        for (size_t i = 0; i < occupancies.size(); i++) slots[m.index(occupancies[i])] = m.pack(references[i]);
#else
        // Sparse random candidates until every occupancy maps to a slot holding its attacks.
        for (bool found = false; !found;) {
            // ANDing three numbers leaves about one bit in eight set; candidates that put few bits
            // into the top byte of the product are skipped before the costly test.
            do m.magic = next_random(seed) & next_random(seed) & next_random(seed);
            while (std::popcount((m.mask * m.magic) >> 56) < 6);
            attempt++;
            found = true;
            for (size_t i = 0; i < occupancies.size() && found; i++) {
                uint64_t idx = m.index(occupancies[i]);
                // A slot counts as empty unless this attempt stamped it, so nothing is cleared
                // between tries. The attempt number must keep growing across squares, or old
                // stamps would match.
                if (epoch[idx] != attempt) {
                    epoch[idx] = attempt;
                    slots[idx] = references[i];
                } else if (slots[idx] != references[i]) {
                    found = false;
                }
            }
        }
#endif
    }
}

void init_lines() {
    for (Square a = 0; a < 64; a++) {
        for (Square b = 0; b < 64; b++) {
            between_bb[a][b] = line_bb[a][b] = 0;
            if (a == b) continue;
            uint64_t bbit = uint64_t(1) << b, abit = uint64_t(1) << a;
            for (const auto* dirs : {&ROOK_DIRS, &BISHOP_DIRS}) {
                if (!(sliding_attacks(a, 0, *dirs) & bbit)) continue;
                // Neither ray set holds its own origin, so both end squares are added by hand.
                line_bb[a][b] = (sliding_attacks(a, 0, *dirs) & sliding_attacks(b, 0, *dirs)) | abit | bbit;
                // Each ray stops at the other square, and what both reach lies strictly between
                // them; for neighbours that is nothing.
                between_bb[a][b] = sliding_attacks(a, bbit, *dirs) & sliding_attacks(b, abit, *dirs);
            }
        }
    }
}

}  // namespace

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        init_sliders(rook_magics, rook_table, ROOK_DIRS);
        init_sliders(bishop_magics, bishop_table, BISHOP_DIRS);
        init_lines();
    });
}

}  // namespace libchess::attacks
