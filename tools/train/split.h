// The training / validation split by whole games. Datagen appends whole games
// to its files and records the plies of a game in order, so within a file a
// new game starts where the ply (full-move number and side to move) stops
// increasing. Holding out whole games keeps the neighbouring plies of a
// held-out position out of the training set, which would otherwise reward
// memorising.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tools/datagen/record.h"

namespace vektrain {

inline int ply(const vekdata::Record& r) {
    return 2 * (int(r.fullmove) - 1) + (vekdata::black_to_move(r) ? 1 : 0);
}

// The index of the first record of every game in `records`, in order. Every
// index of `file_starts` (where a record file begins) starts a game too.
inline std::vector<size_t> game_starts(const std::vector<vekdata::Record>& records,
                                       const std::vector<size_t>& file_starts) {
    std::vector<size_t> starts;
    auto next_file = file_starts.begin();
    for (size_t i = 0; i < records.size(); i++) {
        bool file_start = false;
        while (next_file != file_starts.end() && *next_file <= i) file_start |= *next_file++ == i;
        if (i == 0 || file_start || ply(records[i]) <= ply(records[i - 1])) starts.push_back(i);
    }
    return starts;
}

struct Split {
    size_t training_games = 0, validation_games = 0;
    std::vector<vekdata::Record> validation;  // records removed from the input, in game order
};

// Shuffles the games with `seed`, moves the records of the first `share` of
// them (rounded) into the validation set, and shuffles the training positions
// left in `records`. The split depends only on the seed and the input.
inline Split split_by_game(std::vector<vekdata::Record>& records, const std::vector<size_t>& file_starts,
                           double share, uint64_t seed) {
    const std::vector<size_t> starts = game_starts(records, file_starts);
    std::vector<size_t> games(starts.size());
    for (size_t g = 0; g < games.size(); g++) games[g] = g;
    std::mt19937_64 rng(seed);
    std::shuffle(games.begin(), games.end(), rng);

    Split split;
    split.validation_games = size_t(std::llround(double(games.size()) * share));
    split.training_games = games.size() - split.validation_games;
    std::vector<bool> held_out(records.size(), false);
    for (size_t k = 0; k < split.validation_games; k++) {
        const size_t g = games[k], end = g + 1 < starts.size() ? starts[g + 1] : records.size();
        for (size_t i = starts[g]; i < end; i++) held_out[i] = true;
    }
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); i++) {
        if (held_out[i])
            split.validation.push_back(records[i]);
        else
            records[kept++] = records[i];
    }
    records.resize(kept);
    std::shuffle(records.begin(), records.end(), rng);
    return split;
}

// Drops the training positions played before ply `min_ply` (0: none), keeping
// the order of the rest; returns how many it dropped.
inline size_t drop_opening_plies(std::vector<vekdata::Record>& records, int min_ply) {
    return size_t(std::erase_if(records, [min_ply](const vekdata::Record& r) { return ply(r) < min_ply; }));
}

}  // namespace vektrain
