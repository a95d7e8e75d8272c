// SPDX-License-Identifier: GPL-3.0-or-later
// Win/draw/loss expectation of a search score, from a model fitted to the
// engine's own self-play games (tools/wdl-fit):
//   P(win)  = 1 / (1 + exp((a - s) / b)),  P(loss) = 1 / (1 + exp((a + s) / b)),
//   P(draw) = 1 - P(win) - P(loss),
// s the score in centipawns from the side to move's view, a and b cubic
// polynomials in m = material / wdl_material_scale, material counted over both
// sides (pawn 1, knight and bishop 3, rook 5, queen 9) and clamped to the range
// the games cover.
#pragma once

#include "libchess/position.h"

constexpr int wdl_min_material = 0;
constexpr int wdl_max_material = 78;
constexpr double wdl_material_scale = 58.0;
// Material per piece type (pawn ... king).
constexpr int wdl_piece_material[6] = {1, 3, 3, 5, 9, 0};

// a(m) = a[0] + a[1] m + a[2] m^2 + a[3] m^3, b(m) alike; b must stay positive.
struct wdl_params_t {
    double a[4];
    double b[4];
};
extern const wdl_params_t fitted_wdl_params;

// The model's input m for a material count: clamped, then scaled.
double wdl_input(const int material);
// c[0] + c[1] m + c[2] m^2 + c[3] m^3.
double wdl_cubic(const double (&c)[4], const double m);

struct wdl_probabilities_t {
    double win, draw, loss;
};
wdl_probabilities_t wdl_probabilities(const int score, const int material, const wdl_params_t& params);

// Per mille, summing to 1000.
struct wdl_t {
    int win, draw, loss;
};
// Mate scores are certain (1000 0 0 or 0 0 1000); other scores go through the model.
wdl_t wdl_of_score(const int score, const int material);
// outcome 1 win, 0 draw, -1 loss.
wdl_t wdl_of_outcome(const int outcome);

int wdl_material(const libchess::Position& pos);
