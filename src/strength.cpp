#include "strength.h"

#include <algorithm>
#include <cmath>

namespace {

// Budgets and margins at the two ends of the Elo range; in between the budget
// grows geometrically and the margin shrinks linearly.
constexpr double weakest_nodes = 40;
constexpr double strongest_nodes = 400'000;
constexpr int weakest_margin = 300;
constexpr int strongest_margin = 10;
constexpr int candidate_lines = 4;

}  // namespace

strength_t strength_for(const int elo) {
    const double t = double(std::clamp(elo, min_elo, max_elo) - min_elo) / (max_elo - min_elo);
    const double nodes = weakest_nodes * std::pow(strongest_nodes / weakest_nodes, t);
    const int margin = int(std::lround(weakest_margin + (strongest_margin - weakest_margin) * t));
    return {uint64_t(std::llround(nodes)), margin > 0 ? candidate_lines : 1, margin};
}

std::mt19937_64& strength_rng() {
    static std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

libchess::Move choose_move(const std::vector<std::pair<libchess::Move, int>>& lines, const int margin,
                           std::mt19937_64& rng) {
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
