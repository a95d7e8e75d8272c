// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a network that computes a material and piece-square evaluation
// exactly, as a starting point until a trained network replaces it.
//
// Encoding. Hidden units come in 64 pairs k: unit 2k has bias 127 and adds
// x_k(f) for every own piece feature f, unit 2k+1 has bias 128 and subtracts
// it; the opponent rows are zero. With output weights +W, -W (us) and -W, +W
// (them) the squares cancel:
//   W*((127 + x)^2 - (128 - x)^2) = W*(510x - 255),
// and the constant -255W of each pair cancels between the perspectives. With
// W = 102 one unit of x is worth exactly 5 centipawns after the output layer's
// divisions, so the score is 5 * (X_us - X_them) + TEMPO, where X is the sum of
// the side's feature values in units of 5 cp, spread evenly over the 64 pairs.
// Every per-pair sum stays within a few dozen units of the bias for any legal
// position, far from the clip bounds 0 and 255, so the evaluation is exact.
#include <cstdio>
#include <vector>

#include "nnue.h"

namespace {

constexpr int PAIRS = HIDDEN_SIZE / 2;
constexpr int16_t W = 102;
constexpr int CP_PER_UNIT = 5;
constexpr int TEMPO = 10;
constexpr int16_t OUTPUT_BIAS = TEMPO * (QA * QB) / SCALE;  // 408: exactly TEMPO cp
constexpr int MATERIAL[6] = {100, 320, 330, 500, 900, 0};

// 0 for d4-e5, 1 for the ring around it, ..., 3 for the edge.
int ring(int file, int rank) {
    const int df = file < 4 ? 3 - file : file - 4;
    const int dr = rank < 4 ? 3 - rank : rank - 4;
    return df > dr ? df : dr;
}

// Centipawns for a piece of `type` on (file, rank) seen from its own side
// (rank 0 is its back rank). All values are multiples of CP_PER_UNIT.
int square_value(int type, int file, int rank) {
    const bool centre = file == 3 || file == 4;
    const bool near_centre = file == 2 || file == 5;
    switch (type) {
        case 0: {  // pawns: advance, occupy the centre, free the centre pawns
            static constexpr int advance[8] = {0, 0, 5, 10, 20, 35, 60, 0};
            int v = advance[rank];
            if (rank == 1 && centre) v -= 10;
            if (rank >= 2 && rank <= 5) v += centre ? 10 : near_centre ? 5 : 0;
            return v;
        }
        case 1: {  // knights: centralise
            static constexpr int by_ring[4] = {20, 10, -5, -30};
            return by_ring[ring(file, rank)];
        }
        case 2: {
            static constexpr int by_ring[4] = {10, 10, 0, -10};
            return by_ring[ring(file, rank)];
        }
        case 3:  // rooks: seventh rank, central files
            return rank == 6 ? 20 : centre ? 5 : 0;
        case 4: {
            static constexpr int by_ring[4] = {5, 5, 0, -5};
            return by_ring[ring(file, rank)];
        }
        default: {  // king: stay home, castled
            static constexpr int back_rank[8] = {15, 20, 10, 0, 0, 5, 25, 15};
            static constexpr int second_rank[8] = {0, 0, -10, -15, -15, -10, 0, 0};
            if (rank == 0) return back_rank[file];
            if (rank == 1) return second_rank[file];
            return -20 - 10 * (rank - 2);
        }
    }
}

int floor_div(int a, int b) {
    return a / b - (a % b < 0);
}

Network build() {
    Network net{};
    for (int k = 0; k < PAIRS; k++) {
        net.feature_bias.vals[2 * k] = 127;
        net.feature_bias.vals[2 * k + 1] = 128;
        net.output_weights[0].vals[2 * k] = W;
        net.output_weights[0].vals[2 * k + 1] = -W;
        net.output_weights[1].vals[2 * k] = -W;
        net.output_weights[1].vals[2 * k + 1] = W;
    }
    net.output_bias = OUTPUT_BIAS;
    for (int type = 0; type < 6; type++)
        for (int sq = 0; sq < 64; sq++) {
            const int f = 64 * type + sq;
            const int units = (MATERIAL[type] + square_value(type, sq & 7, sq >> 3)) / CP_PER_UNIT;
            // Each pair gets units / PAIRS; the remainder goes to consecutive
            // pairs starting at a place that differs from feature to feature.
            const int base = floor_div(units, PAIRS);
            const int rest = units - base * PAIRS;
            for (int j = 0; j < PAIRS; j++) {
                const int k = (f + j) % PAIRS;
                const int x = base + (j < rest);
                net.feature_weights[f].vals[2 * k] = int16_t(x);
                net.feature_weights[f].vals[2 * k + 1] = int16_t(-x);
            }
        }
    return net;
}

// The blob format: every value int16 little-endian, in Network's field order.
std::vector<unsigned char> serialise(const Network& net) {
    std::vector<unsigned char> out;
    out.reserve(sizeof(Network));
    auto put = [&out](const Accumulator& a) {
        for (const int16_t v : a.vals) {
            out.push_back(uint16_t(v) & 0xFF);
            out.push_back(uint16_t(v) >> 8);
        }
    };
    for (const Accumulator& row : net.feature_weights) put(row);
    put(net.feature_bias);
    put(net.output_weights[0]);
    put(net.output_weights[1]);
    out.push_back(uint16_t(net.output_bias) & 0xFF);
    out.push_back(uint16_t(net.output_bias) >> 8);
    out.resize(sizeof(Network), 0);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    const std::vector<unsigned char> blob = serialise(build());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(blob.data(), 1, blob.size(), f) == blob.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%zu bytes written to %s\n", blob.size(), argv[1]);
    return 0;
}
