// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's network blob: quantising the float network into it, and the
// engine's own integer inference (nnue.h) over it.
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
#include <cstring>
#include <memory>
#include <vector>

#include "network.h"
#include "nnue.h"

namespace vektrain {

constexpr int BLOB_VALUES = 98720;
constexpr int BLOB_BYTES = 2 * BLOB_VALUES;
static_assert(BLOB_BYTES == sizeof(Network) && BLOB_VALUES >= N_PARAMS);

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

// p with the parameters [begin, end) replaced by the values the blob gives them.
inline std::vector<float> with_rounded(const float* p, int begin, int end) {
    std::vector<float> q(p, p + N_PARAMS);
    const std::vector<float> rounded = dequantise(quantise(p));
    std::copy(rounded.begin() + begin, rounded.begin() + end, q.begin() + begin);
    return q;
}

// The blob as the engine's aligned Network.
inline std::unique_ptr<Network> to_network(const std::vector<int16_t>& blob) {
    auto net = std::make_unique<Network>();
    std::memcpy(static_cast<void*>(net.get()), blob.data(), BLOB_BYTES);
    return net;
}

// Centipawns for the side to move, computed by the engine's network code.
inline int engine_evaluate(const Network& net, const Features& f) {
    Accumulator us = net.feature_bias, them = net.feature_bias;
    for (int j = 0; j < f.n; j++) {
        net.add_feature(us, f.us[j]);
        net.add_feature(them, f.them[j]);
    }
    return net.evaluate(us, them);
}

}  // namespace vektrain
