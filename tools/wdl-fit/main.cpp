// SPDX-License-Identifier: GPL-3.0-or-later
// Fits the win/draw/loss model of src/wdl.h to the results of self-play
// records by maximum likelihood, and shows its calibration on other records:
// predicted against observed results, by score and by material.
//   wdl-fit --fit FILE... [--check FILE...]
//   wdl-fit --check FILE...        (the calibration of the compiled-in model)
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/cli.h"
#include "tools/datagen/record.h"
#include "wdl.h"

namespace {

// Turns record files into samples, fits eight coefficients to them and tabulates how well the
// model predicts results. For the fit, samples with equal material and score are merged into
// cells, and Newton steps raise the mean log-likelihood over those cells; the calibration tables
// work on the single samples. main runs the fit first, if there is one, so that the check set is
// judged with the fitted parameters, and otherwise with the compiled-in ones. Game numbers run on
// across the files of one set, which lets the tables count distinct games.
constexpr const char* program = "wdl-fit";
constexpr int n_params = 8;  // a[0..3], b[0..3]

// One recorded position: what the model sees and how the game ended.
struct sample_t {
    int score;
    int material;
    int result;     // vekdata::RESULT_LOSS ... RESULT_WIN, side to move's view
    size_t game;    // over all files read into one set
};

// Records of one file follow the games in order; a game ends where the move
// number falls, the piece count rises or the result seen from White changes.
void read_samples(const std::string& path, std::vector<sample_t>& out, size_t& games) {
    std::vector<vekdata::Record> records;
    if (const auto error = vekdata::read_records(path, records)) vekcli::fail(program, *error);
    // No result equals -1, so the first record of each file starts a new game. That also makes
    // games at least 1 before games - 1 is stored.
    int last_fullmove = 0, last_pieces = 0, last_white_result = -1;
    for (const vekdata::Record& r : records) {
        int material = 0;
        // The material of both sides is added up; the lambda ignores every argument but the piece
        // type.
        vekdata::for_each_piece(r, [&](int, int, int type) { material += wdl_piece_material[type]; });
        const int pieces = std::popcount(r.occupancy);
        // The stored result is from the side to move's view, which changes with every ply. Seen
        // from White it stays constant within a game, so a change marks a new one.
        const int white_result = vekdata::black_to_move(r) ? vekdata::RESULT_WIN - r.result : r.result;
        if (r.fullmove < last_fullmove || pieces > last_pieces || white_result != last_white_result) games++;
        last_fullmove = r.fullmove;
        last_pieces = pieces;
        last_white_result = white_result;
        out.push_back({r.score, material, r.result, games - 1});
    }
}

struct sample_set_t {
    std::vector<std::string> files;
    std::vector<sample_t> samples;
    // Running count over all files of the set; the newest game has the number games - 1.
    size_t games = 0;
};

void load(sample_set_t& set) {
    for (const std::string& f : set.files) read_samples(f, set.samples, set.games);
}

// Positions with the same model input and score, counted by result.
struct cell_t {
    double m;
    int score;
    // Indexed by the result value, so the order is loss, draw, win.
    double count[3];
};

// The likelihood depends on a position only through its material and score, so merging equal ones
// gives the same sum with fewer evaluations. Three wins and one draw with the same key become one
// cell with counts {0, 1, 3}.
std::vector<cell_t> cells_of(const std::vector<sample_t>& samples) {
    std::map<std::pair<int, int>, cell_t> cells;
    for (const sample_t& s : samples) {
        // Material outside the model's range is moved to the nearest limit, so such positions
        // share the limit's cells.
        const int material = std::clamp(s.material, wdl_min_material, wdl_max_material);
        // Inserts an empty cell only for a new key; an existing cell keeps its counts.
        cell_t& c = cells.try_emplace({material, s.score}, cell_t{wdl_input(material), s.score, {0, 0, 0}})
                        .first->second;
        c.count[s.result]++;
    }
    std::vector<cell_t> out;
    for (const auto& [key, c] : cells) out.push_back(c);
    return out;
}

double logistic(const double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

// Splits the flat vector the optimiser works on into the model's two cubics.
wdl_params_t params_of(const double (&p)[n_params]) {
    wdl_params_t w;
    for (int k = 0; k < 4; k++) {
        w.a[k] = p[k];
        w.b[k] = p[4 + k];
    }
    return w;
}

// Smallest probability a log is taken of, so that a certain-looking miss stays finite.
constexpr double min_probability = 1e-9;

// Mean log-likelihood per position, and its gradient in `grad`.
double log_likelihood(const std::vector<cell_t>& cells, const double (&p)[n_params], double (&grad)[n_params]) {
    const wdl_params_t w = params_of(p);
    double total = 0, n = 0;
    for (double& g : grad) g = 0;
    for (const cell_t& c : cells) {
        // At this material, a is the score at which a win has probability one half, and b sets how
        // gradually the probability changes with the score.
        const double a = wdl_cubic(w.a, c.m), b = wdl_cubic(w.b, c.m);
        // Loss uses the same curve with the score negated. For a = b = 100 and a score of 100, zw
        // = 0 and zl = -2, so win = 0.5, loss = 0.119 and draw = 0.381.
        const double zw = (c.score - a) / b, zl = (-c.score - a) / b;
        const double win = logistic(zw), loss = logistic(zl);
        // Win and loss add up to 1 at a = 0 and to more below it, which a trial step can reach;
        // the floor keeps the logarithm defined there.
        const double draw = std::max(1.0 - win - loss, min_probability);
        const double pw = std::max(win, min_probability), pl = std::max(loss, min_probability);
        total += c.count[vekdata::RESULT_WIN] * std::log(pw) + c.count[vekdata::RESULT_DRAW] * std::log(draw) +
                 c.count[vekdata::RESULT_LOSS] * std::log(pl);
        n += c.count[0] + c.count[1] + c.count[2];
        // d/da and d/db of win and loss; draw = 1 - win - loss.
        const double sw = win * (1 - win), sl = loss * (1 - loss);
        // The logistic's slope is win * (1 - win); the inner derivatives of zw are -1 / b by a and
        // -zw / b by b.
        const double dwin_da = -sw / b, dloss_da = -sl / b;
        const double dwin_db = -sw * zw / b, dloss_db = -sl * zl / b;
        const double kw = c.count[vekdata::RESULT_WIN] / pw, kd = c.count[vekdata::RESULT_DRAW] / draw,
                     kl = c.count[vekdata::RESULT_LOSS] / pl;
        // The draw term enters with a minus sign, because whatever win and loss gain the draw
        // loses.
        const double da = kw * dwin_da + kl * dloss_da - kd * (dwin_da + dloss_da);
        const double db = kw * dwin_db + kl * dloss_db - kd * (dwin_db + dloss_db);
        double power = 1;
        // Since a and b are cubics in m, the derivative by coefficient k is da or db times m^k;
        // power runs through 1, m, m^2, m^3.
        for (int k = 0; k < 4; k++, power *= c.m) {
            grad[k] += da * power;
            grad[4 + k] += db * power;
        }
    }
    // n counts positions, not cells, and must not be zero. Working with means keeps the
    // convergence threshold in fit independent of the sample size.
    for (double& g : grad) g /= n;
    return total / n;
}

// x with a x = y (Gaussian elimination with partial pivoting); false when singular.
bool solve(double (&a)[n_params][n_params], double (&y)[n_params], double (&x)[n_params]) {
    // Both a and y are overwritten. Taking the largest remaining entry of the column as pivot
    // keeps every factor f at most 1 in size, which limits the growth of rounding errors.
    for (int col = 0; col < n_params; col++) {
        int pivot = col;
        for (int r = col + 1; r < n_params; r++)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        if (std::abs(a[pivot][col]) < 1e-300) return false;
        // Row swaps only reorder the equations, so y moves along and x needs no reordering
        // afterwards.
        std::swap(a[col], a[pivot]);
        std::swap(y[col], y[pivot]);
        for (int r = col + 1; r < n_params; r++) {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < n_params; c++) a[r][c] -= f * a[col][c];
            y[r] -= f * y[col];
        }
    }
    // Back substitution runs from the last row up, so each x[c] it needs is already known.
    for (int r = n_params - 1; r >= 0; r--) {
        double v = y[r];
        for (int c = r + 1; c < n_params; c++) v -= a[r][c] * x[c];
        x[r] = v / a[r][r];
    }
    return true;
}

// Newton's method from a flat model (a = 100, b = 100 cp): the Hessian from
// central differences of the gradient, each step halved until the likelihood
// rises; ends when a step gains (almost) nothing.
wdl_params_t fit(const std::vector<cell_t>& cells) {
    constexpr double difference_step = 1e-3;
    constexpr int max_steps = 100;
    constexpr int max_halvings = 30;
    constexpr double converged_gain = 1e-10;
    // Constant a and b, with all higher coefficients 0: the model starts out the same at every
    // material count.
    double p[n_params] = {100, 0, 0, 0, 100, 0, 0, 0};
    double grad[n_params];
    double ll = log_likelihood(cells, p, grad);
    for (int t = 1; t <= max_steps; t++) {
        double hessian[n_params][n_params];
        // Each pass fills column k from two gradients, so one Newton step costs 16 evaluations
        // before its first trial.
        for (int k = 0; k < n_params; k++) {
            double up[n_params], down[n_params], g_up[n_params], g_down[n_params];
            std::copy(std::begin(p), std::end(p), up);
            std::copy(std::begin(p), std::end(p), down);
            up[k] += difference_step;
            down[k] -= difference_step;
            log_likelihood(cells, up, g_up);
            log_likelihood(cells, down, g_down);
            // The sign is flipped, so this is the negated second derivative of the log-likelihood.
            // Solving it against the plain gradient gives a delta that is added to p in order to
            // climb.
            for (int j = 0; j < n_params; j++) hessian[j][k] = -(g_up[j] - g_down[j]) / (2 * difference_step);
        }
        double rhs[n_params], delta[n_params];
        // solve overwrites its right-hand side, so it gets a copy and grad stays the gradient at
        // p.
        std::copy(std::begin(grad), std::end(grad), rhs);
        // With a singular matrix there is no step to take, and the last accepted parameters are
        // the result.
        if (!solve(hessian, rhs, delta)) break;
        double gain = 0;
        // Tries the full step, then 1/2, 1/4 and so on down to 2^-29, and stops at the first one
        // that gains. A full Newton step can overshoot far from the maximum.
        for (int halving = 0; halving < max_halvings && gain <= 0; halving++) {
            const double scale = std::ldexp(1.0, -halving);
            double trial[n_params], trial_grad[n_params];
            for (int k = 0; k < n_params; k++) trial[k] = p[k] + scale * delta[k];
            const double trial_ll = log_likelihood(cells, trial, trial_grad);
            if (trial_ll <= ll) continue;
            gain = trial_ll - ll;
            // The point, its gradient and its likelihood must change together, as the next
            // iteration starts from all three.
            std::copy(std::begin(trial), std::end(trial), p);
            std::copy(std::begin(trial_grad), std::end(trial_grad), grad);
            ll = trial_ll;
        }
        std::printf("iteration %d: log-likelihood %.8f\n", t, ll);
        // Also ends the search when no halving helped, since gain is then still 0.
        if (gain < converged_gain) break;
    }
    return params_of(p);
}

// Mean log-likelihood of the samples under the model.
double mean_log_likelihood(const std::vector<sample_t>& samples, const wdl_params_t& params) {
    double total = 0;
    for (const sample_t& s : samples) {
        const wdl_probabilities_t p = wdl_probabilities(s.score, s.material, params);
        // Ordered loss, draw, win to match the result values used as index, unlike the win-first
        // order of the tables.
        const double q[3] = {p.loss, p.draw, p.win};
        total += std::log(std::max(q[s.result], min_probability));
    }
    return total / double(samples.size());
}

struct bin_t {
    std::string name;
    size_t positions = 0;
    // Positions of one game share its result, so the number of distinct games shows how much
    // independent evidence a bin holds: 300 positions from 3 games say little.
    std::set<size_t> games;
    // Sums over the bin's positions in the order win, draw, loss; they become means only when
    // printed.
    double predicted[3] = {0, 0, 0};
    double observed[3] = {0, 0, 0};
};

// One table row per bin: positions and games in it, predicted and observed W/D/L per mille.
template <typename Bin>
void print_calibration(const char* title, const std::vector<sample_t>& samples, const wdl_params_t& params,
                       std::vector<std::string> names, Bin bin_of) {
    std::vector<bin_t> bins(names.size());
    for (size_t k = 0; k < names.size(); k++) bins[k].name = names[k];
    for (const sample_t& s : samples) {
        // bin_of must return an index below names.size(), because bins has one entry per name.
        bin_t& b = bins[bin_of(s)];
        const wdl_probabilities_t p = wdl_probabilities(s.score, s.material, params);
        b.positions++;
        b.games.insert(s.game);
        b.predicted[0] += p.win;
        b.predicted[1] += p.draw;
        b.predicted[2] += p.loss;
        b.observed[0] += s.result == vekdata::RESULT_WIN;
        b.observed[1] += s.result == vekdata::RESULT_DRAW;
        b.observed[2] += s.result == vekdata::RESULT_LOSS;
    }
    std::printf("\n| %s | positions | games | predicted W/D/L | observed W/D/L |\n|---|---|---|---|---|\n", title);
    for (const bin_t& b : bins) {
        // Leaves out empty bins, which also avoids dividing by zero positions below.
        if (!b.positions) continue;
        const auto per_mille = [&](const double (&v)[3]) {
            char text[32];
            // 50 wins, 100 draws and 50 losses in 200 positions print as 250/500/250.
            std::snprintf(text, sizeof text, "%.0f/%.0f/%.0f", 1000 * v[0] / b.positions, 1000 * v[1] / b.positions,
                          1000 * v[2] / b.positions);
            return std::string(text);
        };
        std::printf("| %s | %zu | %zu | %s | %s |\n", b.name.c_str(), b.positions, b.games.size(),
                    per_mille(b.predicted).c_str(), per_mille(b.observed).c_str());
    }
}

void print_calibrations(const std::vector<sample_t>& samples, const wdl_params_t& params) {
    const std::vector<int> score_edges = {-400, -200, -100, -50, -20, 20, 50, 100, 200, 400};
    std::vector<std::string> score_names;
    // Ten edges make eleven bins, hence the <=; the first and the last are open-ended.
    for (size_t k = 0; k <= score_edges.size(); k++) {
        if (k == 0) score_names.push_back("below " + std::to_string(score_edges[0]));
        else if (k == score_edges.size()) score_names.push_back(std::to_string(score_edges.back()) + " and up");
        else score_names.push_back(std::to_string(score_edges[k - 1]) + " to " + std::to_string(score_edges[k] - 1));
    }
    print_calibration("score (cp)", samples, params, score_names, [&](const sample_t& s) {
        // The index is the number of edges at or below the score, so a lower edge belongs to its
        // bin: 20 passes six edges and lands in "20 to 49", while 19 stays in "-20 to 19".
        size_t k = 0;
        while (k < score_edges.size() && s.score >= score_edges[k]) k++;
        return k;
    });

    constexpr int material_step = 10;
    std::vector<std::string> material_names;
    for (int low = 0; low <= wdl_max_material; low += material_step)
        material_names.push_back(std::to_string(low) + " to " + std::to_string(low + material_step - 1));
    print_calibration("material", samples, params, material_names, [&](const sample_t& s) {
        // Material 37 goes to bin 3, "30 to 39". Capping at the maximum puts anything above it
        // into the last bin, which the loop over the names creates because it includes the
        // maximum.
        return size_t(std::min(s.material, wdl_max_material) / material_step);
    });
}

// The model needs a > 0 (win and loss then leave room for a draw) and b > 0 at every material count.
bool params_sound(const wdl_params_t& w) {
    // A cubic can dip below zero between two sound ends, so every material count in the range is
    // tested.
    for (int material = wdl_min_material; material <= wdl_max_material; material++) {
        const double m = wdl_input(material);
        if (wdl_cubic(w.a, m) <= 0 || wdl_cubic(w.b, m) <= 0) return false;
    }
    return true;
}

// Prints the parameters as a C++ definition with the name main reads the compiled-in model from.
// The text is rounded to four decimals, whereas the check that follows a fit uses the unrounded
// values.
void print_params(const wdl_params_t& w) {
    std::printf("\nconst wdl_params_t fitted_wdl_params = {\n    {%.4f, %.4f, %.4f, %.4f},\n"
                "    {%.4f, %.4f, %.4f, %.4f},\n};\n",
                w.a[0], w.a[1], w.a[2], w.a[3], w.b[0], w.b[1], w.b[2], w.b[3]);
}

}  // namespace

int main(int argc, char* argv[]) {
    sample_set_t fit_set, check_set;
    // The set that file names are added to. It stays null until the first option, so a file name
    // before any option gives the usage message. A repeated option appends to the same set.
    sample_set_t* current = nullptr;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--fit") {
            current = &fit_set;
        } else if (arg == "--check") {
            current = &check_set;
        } else if (arg.starts_with("--") || !current) {
            vekcli::fail(program, "usage: wdl-fit --fit FILE... [--check FILE...]");
        } else {
            current->files.push_back(arg);
        }
    }
    if (fit_set.files.empty() && check_set.files.empty()) vekcli::fail(program, "no record files");

    wdl_params_t params = fitted_wdl_params;
    if (!fit_set.files.empty()) {
        load(fit_set);
        const std::vector<cell_t> cells = cells_of(fit_set.samples);
        std::printf("fit: %zu files, %zu positions, %zu games, %zu cells\n", fit_set.files.size(),
                    fit_set.samples.size(), fit_set.games, cells.size());
        params = fit(cells);
        print_params(params);
        // Tested after printing, so that the coefficients of a rejected fit can still be seen.
        if (!params_sound(params)) vekcli::fail(program, "the fit gives a <= 0 or b <= 0 somewhere: not usable");
        std::printf("\nfit positions: mean log-likelihood %.6f\n", mean_log_likelihood(fit_set.samples, params));
    } else {
        std::printf("the compiled-in model");
        print_params(params);
    }
    if (!check_set.files.empty()) {
        // Kept apart from the fit set, with its own game numbers, so the figures below describe
        // only the files named after --check.
        load(check_set);
        std::printf("check: %zu files, %zu positions, %zu games; mean log-likelihood %.6f\n",
                    check_set.files.size(), check_set.samples.size(), check_set.games,
                    mean_log_likelihood(check_set.samples, params));
        print_calibrations(check_set.samples, params);
    }
    return 0;
}
