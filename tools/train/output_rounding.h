// SPDX-License-Identifier: GPL-3.0-or-later
// Rounding of the output layer onto the blob's grid that minimises the loss
// instead of each weight's own error.
//
// The output weights' grid (1/QB = 1/64) is coarse: rounding each of the 256
// weights to its nearest step moved a trained network by 11 cp on average
// (its feature layer's rounding by 2 cp). With the feature layer fixed,
// raw = x . w is linear in the output parameters w (x: the 256 activations and
// a constant 1 for the bias), and the loss grows to second order by d^T H d
// for a change d, with H = mean of c x x^T over positions and c the squared
// derivative of the prediction by raw (the Gauss-Newton matrix). The weights
// are rounded one at a time, largest H diagonal first, and after each the not
// yet rounded ones and the bias (whose grid, 1/(QA*QB), is fine enough to count
// as continuous) absorb its error along H (the optimal-brain-surgeon update).
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "network.h"
#include "quantise.h"
#include "thread_pool.h"
#include "tools/datagen/record.h"

namespace vektrain {

constexpr int OUTPUT_PARAMS = N_PARAMS - OW;  // 256 weights, then the bias
constexpr int OUTPUT_BIAS = OUTPUT_PARAMS - 1;
// Added to H's diagonal, as a share of its mean (plus a floor for an empty
// sample), so that units that never fire (zero rows) leave it invertible.
constexpr double ROUNDING_DAMPING = 0.01, ROUNDING_DAMPING_FLOOR = 1e-12;
constexpr double OUTPUT_WEIGHT_LIMIT = 127.0;  // the blob's output weights are within +-127 steps

// Index of element (a, b) of a row-major OUTPUT_PARAMS x OUTPUT_PARAMS matrix.
inline size_t hessian_index(int a, int b) {
    return size_t(a) * OUTPUT_PARAMS + size_t(b);
}

// Inverse of a symmetric positive definite OUTPUT_PARAMS x OUTPUT_PARAMS matrix
// (Gauss-Jordan; such a matrix needs no pivoting).
inline std::vector<double> spd_inverse(std::vector<double> a) {
    constexpr int n = OUTPUT_PARAMS;
    std::vector<double> inv(size_t(n) * n, 0.0);
    for (int i = 0; i < n; i++) inv[hessian_index(i, i)] = 1.0;
    for (int c = 0; c < n; c++) {
        const double pivot = a[hessian_index(c, c)];
        for (int j = 0; j < n; j++) {
            a[hessian_index(c, j)] /= pivot;
            inv[hessian_index(c, j)] /= pivot;
        }
        for (int r = 0; r < n; r++) {
            const double f = a[hessian_index(r, c)];
            if (r == c || f == 0.0) continue;
            for (int j = 0; j < n; j++) {
                a[hessian_index(r, j)] -= f * a[hessian_index(c, j)];
                inv[hessian_index(r, j)] -= f * inv[hessian_index(c, j)];
            }
        }
    }
    return inv;
}

// H as a row-major OUTPUT_PARAMS x OUTPUT_PARAMS matrix (index i is parameter OW + i),
// over the records' positions evaluated with p; k is the sigmoid scale.
inline std::vector<double> output_hessian(const float* p, const std::vector<vekdata::Record>& records,
                                          float k, ThreadPool& pool) {
    const int threads = pool.size();
    std::vector<std::vector<double>> partial(threads,
                                             std::vector<double>(size_t(OUTPUT_PARAMS) * OUTPUT_PARAMS, 0.0));
    pool.run([&](int t) {
        std::vector<double>& h = partial[size_t(t)];
        int live[OUTPUT_PARAMS];
        float x[OUTPUT_PARAMS];
        for (size_t j = records.size() * t / threads; j < records.size() * (t + 1) / threads; j++) {
            Hidden hidden;
            const float pred = sigmoid(OUTPUT_SCALE * forward(p, features(records[j]), hidden) / k);
            const double slope = pred * (1.0f - pred) * OUTPUT_SCALE / k;
            const double c = slope * slope;
            int n = 0;
            for (int side = 0; side < 2; side++)
                for (int i = 0; i < HIDDEN; i++) {
                    x[HIDDEN * side + i] = activation(hidden.acc[side][i]);
                    if (x[HIDDEN * side + i] != 0.0f) live[n++] = HIDDEN * side + i;
                }
            x[OUTPUT_BIAS] = 1.0f;
            live[n++] = OUTPUT_BIAS;
            for (int a = 0; a < n; a++) {
                const double ca = c * x[live[a]];
                for (int b = a; b < n; b++) h[hessian_index(live[a], live[b])] += ca * x[live[b]];
            }
        }
    });
    std::vector<double> h(size_t(OUTPUT_PARAMS) * OUTPUT_PARAMS, 0.0);
    const double count = double(std::max<size_t>(records.size(), 1));
    for (int a = 0; a < OUTPUT_PARAMS; a++)
        for (int b = a; b < OUTPUT_PARAMS; b++) {
            double sum = 0.0;
            for (const auto& part : partial) sum += part[hessian_index(a, b)];
            h[hessian_index(a, b)] = h[hessian_index(b, a)] = sum / count;
        }
    return h;
}

// d^T H d for d = the output parameters of q minus those of p.
inline double rounding_cost(const std::vector<double>& hessian, const float* p, const float* q) {
    double d[OUTPUT_PARAMS];
    for (int i = 0; i < OUTPUT_PARAMS; i++) d[i] = double(q[OW + i]) - double(p[OW + i]);
    double cost = 0.0;
    for (int a = 0; a < OUTPUT_PARAMS; a++)
        for (int b = 0; b < OUTPUT_PARAMS; b++) cost += d[a] * hessian[hessian_index(a, b)] * d[b];
    return cost;
}

struct OutputRounding {
    std::vector<float> params;
    double cost;          // rounding_cost of params
    double nearest_cost;  // rounding_cost of every output weight at its nearest step
};

// p with its output weights on the 1/QB grid within the blob's limits and its bias
// compensated, rounded as above; the feature layer is kept. Its rounding cost is at
// most that of rounding every weight to the nearest step.
inline OutputRounding round_output_layer(const float* p, const std::vector<double>& hessian) {
    std::vector<double> damped = hessian;
    double mean_diagonal = 0.0;
    for (int i = 0; i < OUTPUT_PARAMS; i++) mean_diagonal += hessian[hessian_index(i, i)] / OUTPUT_PARAMS;
    for (int i = 0; i < OUTPUT_PARAMS; i++)
        damped[hessian_index(i, i)] += ROUNDING_DAMPING * mean_diagonal + ROUNDING_DAMPING_FLOOR;
    std::vector<double> inv = spd_inverse(std::move(damped));

    std::vector<double> w(p + OW, p + N_PARAMS);
    std::vector<int> order(OUTPUT_BIAS);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return hessian[hessian_index(a, a)] > hessian[hessian_index(b, b)];
    });
    std::vector<bool> free(OUTPUT_PARAMS, true);
    for (const int i : order) {
        const double q = std::clamp(std::round(w[i] * QB), -OUTPUT_WEIGHT_LIMIT, OUTPUT_WEIGHT_LIMIT) / QB;
        const double pivot = inv[hessian_index(i, i)];
        const double error = (w[i] - q) / pivot;
        free[size_t(i)] = false;
        w[i] = q;
        for (int j = 0; j < OUTPUT_PARAMS; j++)
            if (free[size_t(j)]) w[j] -= error * inv[hessian_index(j, i)];
        // Drop i from the inverse of the free parameters' matrix.
        for (int a = 0; a < OUTPUT_PARAMS; a++) {
            if (!free[size_t(a)]) continue;
            const double f = inv[hessian_index(a, i)] / pivot;
            for (int b = 0; b < OUTPUT_PARAMS; b++)
                if (free[size_t(b)]) inv[hessian_index(a, b)] -= f * inv[hessian_index(i, b)];
        }
    }

    std::vector<float> rounded(p, p + N_PARAMS);
    for (int i = 0; i < OUTPUT_PARAMS; i++) rounded[OW + i] = float(w[i]);
    rounded[OB] = std::clamp(rounded[OB], -OUTPUT_BIAS_CLIP, OUTPUT_BIAS_CLIP);
    std::vector<float> nearest = with_rounded(p, OW, N_PARAMS);
    const double cost = rounding_cost(hessian, p, rounded.data());
    const double nearest_cost = rounding_cost(hessian, p, nearest.data());
    if (cost <= nearest_cost) return {std::move(rounded), cost, nearest_cost};
    return {std::move(nearest), nearest_cost, nearest_cost};
}

}  // namespace vektrain
