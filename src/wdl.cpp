// SPDX-License-Identifier: GPL-3.0-or-later
#include "wdl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "score.h"

// Written by tools/wdl-fit; the data and the command are in the README.
const wdl_params_t fitted_wdl_params = {
    {816.7514, -1804.8217, 1683.4315, -547.2418},
    {139.9062, 54.5230, -18.0791, -13.9698},
};

namespace {

constexpr int per_mille = 1000;

double logistic(const double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

}  // namespace

// Clamping keeps extra material from promotions out of the cubic's unfitted range: 80 counts as
// 78, giving 78 / 58 = 1.34.
double wdl_input(const int material) {
    return std::clamp(material, wdl_min_material, wdl_max_material) / wdl_material_scale;
}

double wdl_cubic(const double (&c)[4], const double m) {
    return ((c[3] * m + c[2]) * m + c[1]) * m + c[0];
}

// Loss is the win formula applied to the negated score, so changing sides swaps the two. With
// material 58, m is 1, a about 148 and b about 162: a score of 148 gives win 0.50, loss 0.14 and
// draw 0.36.
wdl_probabilities_t wdl_probabilities(const int score, const int material, const wdl_params_t& params) {
    const double m = wdl_input(material);
    const double a = wdl_cubic(params.a, m);
    const double b = wdl_cubic(params.b, m);
    const double win = logistic((score - a) / b);
    const double loss = logistic((-score - a) / b);
    return {win, std::max(0.0, 1.0 - win - loss), loss};
}

wdl_t wdl_of_score(const int score, const int material) {
    if (std::abs(score) > mate_threshold) return wdl_of_outcome(score > 0 ? 1 : -1);
    const wdl_probabilities_t p = wdl_probabilities(score, material, fitted_wdl_params);
    const int win = int(std::lround(p.win * per_mille));
    // Rounding both separately could exceed the total: 600.5 and 399.5 would become 601 and 400.
    // The cap makes loss 399, and draw takes what is left, here 0.
    const int loss = std::min(int(std::lround(p.loss * per_mille)), per_mille - win);
    return {win, per_mille - win - loss, loss};
}

wdl_t wdl_of_outcome(const int outcome) {
    if (outcome > 0) return {per_mille, 0, 0};
    if (outcome < 0) return {0, 0, per_mille};
    return {0, per_mille, 0};
}

// Kings weigh nothing and are left out. The starting position gives 16 + 24 + 20 + 18 = 78.
int wdl_material(const libchess::Position& pos) {
    int material = 0;
    for (const libchess::PieceType type : {libchess::PieceType::PAWN, libchess::PieceType::KNIGHT,
                                           libchess::PieceType::BISHOP, libchess::PieceType::ROOK,
                                           libchess::PieceType::QUEEN})
        material += wdl_piece_material[type.value()] * pos.piece_type_bb(type).popcount();
    return material;
}
