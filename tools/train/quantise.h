// The engine's network blob: quantising the float network into it, and the
// engine's integer inference over it, operation for operation.
//
// The blob is BLOB_VALUES little-endian int16 values (197,440 bytes):
//   feature weights 768 x 128 (x QA), feature bias 128 (x QA), output weights
//   2 x 128 (x QB, side to move first), output bias (x QA x QB), then zero
//   filler up to the 64-byte boundary.
// Float parameters map one to one onto the first N_PARAMS values (network.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "network.h"

namespace vektrain {

constexpr int QA = 255;
constexpr int QB = 64;
constexpr int BLOB_VALUES = 98720;
constexpr int BLOB_BYTES = 2 * BLOB_VALUES;
static_assert(BLOB_BYTES == 197440 && BLOB_VALUES >= N_PARAMS && BLOB_BYTES % 64 == 0);

inline int16_t quantise_value(float x, float factor, int limit) {
    return int16_t(std::clamp(long(std::lround(double(x) * factor)), long(-limit), long(limit)));
}

inline std::vector<int16_t> quantise(const float* p) {
    std::vector<int16_t> blob(BLOB_VALUES, 0);
    for (int i = FW; i < OW; i++) blob[i] = quantise_value(p[i], QA, 32767);
    for (int i = OW; i < OB; i++) blob[i] = quantise_value(p[i], QB, 127);
    blob[OB] = quantise_value(p[OB], QA * QB, 32767);
    return blob;
}

// The float parameters that the blob stands for.
inline std::vector<float> dequantise(const std::vector<int16_t>& blob) {
    std::vector<float> p(N_PARAMS);
    for (int i = FW; i < OW; i++) p[i] = float(blob[i]) / QA;
    for (int i = OW; i < OB; i++) p[i] = float(blob[i]) / QB;
    p[OB] = float(blob[OB]) / (QA * QB);
    return p;
}

// Centipawns for the side to move, exactly as the engine computes them:
// wrapping 16-bit accumulators, activation clamped to 0..QA, the product with
// the output weight truncated to int16 before the second multiplication,
// divisions truncating toward zero.
inline int quantised_evaluate(const int16_t* blob, const Features& f) {
    int32_t output = 0;
    for (int side = 0; side < 2; side++) {
        int16_t acc[HIDDEN];
        std::copy(blob + FB, blob + FB + HIDDEN, acc);
        const uint16_t* rows = side == 0 ? f.us : f.them;
        for (int j = 0; j < f.n; j++) {
            const int16_t* w = blob + FW + HIDDEN * rows[j];
            for (int i = 0; i < HIDDEN; i++) acc[i] = int16_t(uint16_t(acc[i]) + uint16_t(w[i]));
        }
        const int16_t* ow = blob + OW + HIDDEN * side;
        for (int i = 0; i < HIDDEN; i++) {
            const int16_t input = std::clamp<int16_t>(acc[i], 0, QA);
            const int16_t weight = int16_t(uint16_t(input * ow[i]));
            output += int32_t(weight) * input;
        }
    }
    output /= QA;
    output += blob[OB];
    output *= int32_t(SCALE);
    output /= QA * QB;
    return output;
}

}  // namespace vektrain
