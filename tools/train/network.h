// SPDX-License-Identifier: GPL-3.0-or-later
// The float network that the trainer fits, with one position's forward and
// backward pass. Shape: 768 features per perspective -> 128 hidden units (one
// weight matrix for both perspectives) -> squared clipped ReLU -> one output
// fed by 256 activations, the side to move's first.
//
// All parameters live in one flat float array, in the order of the engine's blob:
//   [FW, FB)  feature weights, row f (the feature index) at FW + 128 * f
//   [FB, OW)  feature bias, 128 values
//   [OW, OB)  output weights, 128 for the side to move then 128 for the opponent
//   OB        output bias
// Units: an activation of 1.0 is the engine's QA; the output `raw` is in units
// of SCALE centipawns (out_cp = SCALE * raw, SCALE = 400).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "nnue.h"
#include "tools/datagen/record.h"

namespace vektrain {

constexpr int N_FEATURES = FEATURES;
constexpr int HIDDEN = HIDDEN_SIZE;
constexpr int FW = 0;
constexpr int FB = FW + N_FEATURES * HIDDEN;
constexpr int OW = FB + HIDDEN;
constexpr int OB = OW + 2 * HIDDEN;
constexpr int N_PARAMS = OB + 1;
constexpr float OUTPUT_SCALE = float(SCALE);

// Clip bounds applied after every optimiser step so that quantisation is exact
// in range: a quantised accumulator is the bias plus at most 32 rows, each
// value at most 1.98 * 255 = 505 in size, so |acc| <= 33 * 505 = 16665 stays
// well inside int16; output weights times QB = 64 stay within +-127, so that
// 255 * w never leaves int16; the output bias times 255 * 64 stays within int16.
constexpr float FEATURE_CLIP = 1.98f;
constexpr float OUTPUT_WEIGHT_CLIP = 127.0f / 64.0f;
constexpr float OUTPUT_BIAS_CLIP = 2.0f;

inline float clip_bound(int param) {
    if (param < OW) return FEATURE_CLIP;
    return param < OB ? OUTPUT_WEIGHT_CLIP : OUTPUT_BIAS_CLIP;
}

// Active feature rows of one position: us = side to move's perspective.
struct Features {
    int n = 0;
    uint16_t us[32];
    uint16_t them[32];
};

inline Features features(const vekdata::Record& r) {
    Features f;
    const bool black = vekdata::black_to_move(r);
    vekdata::for_each_piece(r, [&](int sq, int color, int type) {
        const int white_view = (color == 0 ? 0 : 384) + 64 * type + sq;
        const int black_view = (color == 1 ? 0 : 384) + 64 * type + (sq ^ 56);
        f.us[f.n] = uint16_t(black ? black_view : white_view);
        f.them[f.n] = uint16_t(black ? white_view : black_view);
        f.n++;
    });
    return f;
}

inline float sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

// Training target: lambda * sigmoid(score / k) + (1 - lambda) * result (0, 0.5, 1),
// both from the side to move's view.
inline float target(const vekdata::Record& r, float lambda, float k) {
    return lambda * sigmoid(float(r.score) / k) + (1.0f - lambda) * 0.5f * float(r.result);
}

// Hidden-layer sums (before the activation) of one position.
struct Hidden {
    alignas(64) float acc[2][HIDDEN];  // [0] us, [1] them
};

inline float activation(float x) {
    const float c = std::clamp(x, 0.0f, 1.0f);
    return c * c;
}

// dst += src over one hidden-layer row, in explicit 16-float vectors (left to
// itself, GCC vectorises the loop over the rows with gathers).
inline void add_row(float* dst, const float* src) {
    using Vec = float __attribute__((vector_size(64)));
    for (int i = 0; i < HIDDEN; i += 16) {
        Vec a, b;
        std::memcpy(&a, dst + i, sizeof a);
        std::memcpy(&b, src + i, sizeof b);
        a += b;
        std::memcpy(dst + i, &a, sizeof a);
    }
}

// Forward pass; returns raw (out_cp = SCALE * raw).
inline float forward(const float* p, const Features& f, Hidden& h) {
    for (int side = 0; side < 2; side++) {
        float* acc = h.acc[side];
        const uint16_t* rows = side == 0 ? f.us : f.them;
        std::copy(p + FB, p + FB + HIDDEN, acc);
        for (int j = 0; j < f.n; j++) add_row(acc, p + FW + HIDDEN * rows[j]);
    }
    // 16 partial sums, so that the sum vectorises without reassociating floats.
    float lanes[16] = {};
    for (int side = 0; side < 2; side++) {
        const float* ow = p + OW + HIDDEN * side;
        for (int i = 0; i < HIDDEN; i += 16)
            for (int k = 0; k < 16; k++) lanes[k] += ow[i + k] * activation(h.acc[side][i + k]);
    }
    float raw = p[OB];
    for (float lane : lanes) raw += lane;
    return raw;
}

inline float evaluate_cp(const float* p, const Features& f) {
    Hidden h;
    return OUTPUT_SCALE * forward(p, f, h);
}

// Squared error between sigmoid(SCALE * raw / k) and t; *d_raw gets its derivative by raw.
inline float loss(float raw, float t, float k, float* d_raw) {
    const float pred = sigmoid(OUTPUT_SCALE * raw / k);
    *d_raw = 2.0f * (pred - t) * pred * (1.0f - pred) * OUTPUT_SCALE / k;
    return (pred - t) * (pred - t);
}

// Adds g * d(raw)/d(param) to grad for every parameter; touches only the
// active feature rows.
inline void backward(const float* p, const Features& f, const Hidden& h, float g, float* grad) {
    grad[OB] += g;
    alignas(64) float d_acc[HIDDEN];
    for (int side = 0; side < 2; side++) {
        const float* acc = h.acc[side];
        const float* ow = p + OW + HIDDEN * side;
        float* g_ow = grad + OW + HIDDEN * side;
        for (int i = 0; i < HIDDEN; i++) {
            g_ow[i] += g * activation(acc[i]);
            const bool live = acc[i] > 0.0f && acc[i] < 1.0f;
            d_acc[i] = live ? 2.0f * g * ow[i] * acc[i] : 0.0f;
            grad[FB + i] += d_acc[i];
        }
        const uint16_t* rows = side == 0 ? f.us : f.them;
        for (int j = 0; j < f.n; j++) add_row(grad + FW + HIDDEN * rows[j], d_acc);
    }
}

}  // namespace vektrain
