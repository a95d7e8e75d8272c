// SPDX-License-Identifier: GPL-3.0-or-later
#include "strength.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "score.h"

namespace {

// Node budgets at levels measured at 10+0.1 s against the reference engine
// limited to the same Elo, for the network compiled in; log-linear between
// them. A budget buys more Elo per doubling at the low end, where a depth more
// is a large step, than a single fit of every level gives.
struct budget_point {
    int elo;
    double nodes;
};
constexpr budget_point budgets[] = {{1350, 150},   {1550, 500},    {1750, 1800},   {1950, 12000},
                                    {2150, 60000}, {2250, 150000}, {2350, 450000}, {2400, 10000000}};
static_assert(std::size(budgets) > 1 && budgets[0].elo == min_elo && std::end(budgets)[-1].elo == max_elo);

// The margin falls linearly from `weakest_margin` at min_elo to
// `strongest_margin` at `margin_floor_elo` and stays there.
constexpr int weakest_margin = 60;
constexpr int strongest_margin = 5;
constexpr int margin_floor_elo = 1800;

// `candidate_lines` root lines up to `fewer_lines_elo`, falling linearly from
// there to one at `one_line_elo`: each line costs a share of the search, and
// the strongest levels need the whole of it.
constexpr int candidate_lines = 4;
constexpr int fewer_lines_elo = 1950;
constexpr int one_line_elo = 2150;

// From 0 at `from` to 1 at `to`, clamped.
double progress(const int e, const int from, const int to) {
    return std::clamp(double(e - from) / (to - from), 0.0, 1.0);
}

}  // namespace

strength_t strength_for(const int elo) {
    const int e = std::clamp(elo, min_elo, max_elo);
    const double to_margin_floor = progress(e, min_elo, margin_floor_elo);
    const int margin =
        int(std::lround(weakest_margin + (strongest_margin - weakest_margin) * to_margin_floor));
    const int lines = int(
        std::lround(candidate_lines - (candidate_lines - 1) * progress(e, fewer_lines_elo, one_line_elo)));
    const auto above = std::lower_bound(std::begin(budgets) + 1, std::end(budgets) - 1, e,
                                        [](const budget_point& p, const int level) { return p.elo < level; });
    const budget_point& below = above[-1];
    const double doublings = std::log2(above->nodes / below.nodes) * progress(e, below.elo, above->elo);
    return {uint64_t(std::llround(below.nodes * std::exp2(doublings))), lines, margin};
}

std::mt19937_64& strength_rng() {
    static std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

libchess::Move choose_move(const std::vector<std::pair<libchess::Move, int>>& lines, const int margin,
                           std::mt19937_64& rng) {
    const auto best = std::max_element(lines.begin(), lines.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (best->second > mate_threshold) return best->first;  // a mate is played, not left to chance
    std::uniform_int_distribution<int> bonus(0, std::max(margin, 0));
    libchess::Move chosen = lines.front().first;
    int chosen_value = lines.front().second + bonus(rng);
    for (size_t i = 1; i < lines.size(); i++) {
        const int value = lines[i].second + bonus(rng);
        if (value > chosen_value) {
            chosen = lines[i].first;
            chosen_value = value;
        }
    }
    return chosen;
}
