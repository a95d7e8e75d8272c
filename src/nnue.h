// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation network: 768 piece-square features per perspective, one
// hidden layer of HIDDEN_SIZE units computed for each perspective, squared
// clipped ReLU, one output fed by both perspectives (side to move first).
//
// Network is the weights blob itself (197,440 bytes, read in place, 64-byte
// aligned), all values int16 little-endian:
//   0x00000 feature_weights  768 rows x 128 (row = feature index), units 1/QA
//   0x30000 feature_bias     128, units 1/QA
//   0x30100 output_weights   [0] us, [1] them, 128 each, units 1/QB
//   0x30300 output_bias      units 1/(QA*QB); then filler to 0x30340
// Feature index of a piece of colour C, type T (pawn 0 .. king 5) on square s,
// seen from perspective P: (C == P ? 0 : 384) + 64*T + (P white ? s : s ^ 56).
//
// Arithmetic: accumulator additions wrap modulo 2^16; the output layer clamps
// each value to 0..QA, truncates value*weight to int16, then sums
// value*that product in 32 bits. Arith::VECTOR uses the widest instructions
// the build targets (AVX-512, AVX2, SSE2, else plain C++) and equals Arith::SCALAR bit
// for bit.
#pragma once

#include <cstdint>

constexpr int HIDDEN_SIZE = 128;
constexpr int16_t QA = 255;
constexpr int16_t QB = 64;
constexpr int SCALE = 400;
constexpr int FEATURES = 768;

enum class Arith { SCALAR, VECTOR };

// "AVX-512", "AVX2", "SSE2" or "scalar": what Arith::VECTOR compiles to.
const char* vector_arith_name();

struct alignas(64) Accumulator {
    int16_t vals[HIDDEN_SIZE];
};
static_assert(sizeof(Accumulator) == 256);

// The rows one move adds to and removes from the accumulators of both
// perspectives ([0] white's, [1] black's): at most MAX of each (castling).
struct RowChanges {
    static constexpr int MAX = 2;
    int added[2][MAX];
    int removed[2][MAX];
    int8_t n_added, n_removed;
};

struct alignas(64) Network {
    Accumulator feature_weights[FEATURES];
    Accumulator feature_bias;
    Accumulator output_weights[2];
    int16_t output_bias;

    template <Arith A = Arith::VECTOR>
    void add_feature(Accumulator& acc, int feature_idx) const;
    // The same for n features at once (one pass over the accumulator).
    template <Arith A = Arith::VECTOR>
    void add_features(Accumulator& acc, const int* feature_idx, int n) const;
    template <Arith A = Arith::VECTOR>
    void remove_feature(Accumulator& acc, int feature_idx) const;
    // to = from + the rows of `added` - the rows of `removed` (one pass; to may be from).
    template <Arith A = Arith::VECTOR>
    void update(const Accumulator& from, Accumulator& to, const int* added, int n_added, const int* removed,
                int n_removed) const;
    template <Arith A = Arith::VECTOR>
    int evaluate(const Accumulator& us, const Accumulator& them) const;
    // update for both perspectives (from and to not the same), then
    // evaluate(to[side], to[1 - side]) with `side` to move (0 white, 1 black).
    template <Arith A = Arith::VECTOR>
    int update_and_evaluate(const Accumulator (&from)[2], Accumulator (&to)[2], const RowChanges& rows,
                            int side) const;
};
static_assert(sizeof(Network) == 197'440);

// The compiled-in network (weights.h).
extern const Network* const NNUE;
