// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval_cache.h"

#include <bit>
#include <cstring>

using libchess::Color;
using libchess::PieceType;

namespace {

constexpr int COLORS = 2;
constexpr int PIECE_TYPES = 6;
constexpr uint8_t EMPTY = 0;

uint8_t code_of(int color, int type) {
    return uint8_t(1 + PIECE_TYPES * color + type);
}

}  // namespace

EvalCache::EvalCache(const Network& network) : net(network) {
    for (Entry& e : entries) {
        e.acc[libchess::WHITE] = e.acc[libchess::BLACK] = net.feature_bias;
        std::memset(e.pieces, 0, sizeof e.pieces);
        std::memset(e.board, EMPTY, sizeof e.board);
        e.score = 0;
        e.score_side = -1;
    }
}

template <Arith A>
int EvalCache::evaluate(const libchess::Position& pos, const int ply) {
    if (ply < 0 || ply >= PLIES) return nnue_evaluate<A>(net, pos);

    uint64_t now[COLORS][PIECE_TYPES];
    for (int c = 0; c < COLORS; c++)
        for (int t = 0; t < PIECE_TYPES; t++)
            now[c][t] = pos.piece_type_bb(PieceType(PieceType::Value(t)), Color(c)).value();

    // The source that differs on the fewest squares; nullptr is the empty board.
    const Entry* source = nullptr;
    uint64_t changed = pos.occupancy_bb().value();
    int fewest = std::popcount(changed);
    for (const int p : {ply, ply - 1}) {
        if (p < 0) continue;
        uint64_t differing = 0;
        for (int c = 0; c < COLORS; c++)
            for (int t = 0; t < PIECE_TYPES; t++) differing |= now[c][t] ^ entries[p].pieces[c][t];
        if (std::popcount(differing) < fewest) {
            fewest = std::popcount(differing);
            changed = differing;
            source = &entries[p];
        }
    }

    Entry& e = entries[ply];
    const int side = pos.side_to_move();
    if (source == &e && changed == 0 && e.score_side == side) return e.score;

    if (!source)
        std::memset(e.board, EMPTY, sizeof e.board);
    else if (source != &e)
        std::memcpy(e.board, source->board, sizeof e.board);
    const uint64_t white = pos.color_bb(libchess::WHITE).value();
    int n_added = 0, n_removed = 0;
    for (uint64_t b = changed; b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (const uint8_t before = e.board[sq]; before != EMPTY) {
            const int color = (before - 1) / PIECE_TYPES, type = (before - 1) % PIECE_TYPES;
            for (int persp = 0; persp < COLORS; persp++)
                removed[persp][n_removed] = feature_row(type, sq, color == libchess::WHITE, persp == libchess::WHITE);
            n_removed++;
        }
        uint8_t after = EMPTY;
        if (const auto type = pos.piece_type_on(sq)) {
            const int color = white >> sq & 1 ? libchess::WHITE : libchess::BLACK;
            after = code_of(color, type->value());
            for (int persp = 0; persp < COLORS; persp++)
                added[persp][n_added] = feature_row(type->value(), sq, color == libchess::WHITE, persp == libchess::WHITE);
            n_added++;
        }
        e.board[sq] = after;
    }

    for (int persp = 0; persp < COLORS; persp++)
        net.update<A>(source ? source->acc[persp] : net.feature_bias, e.acc[persp], added[persp], n_added,
                      removed[persp], n_removed);
    std::memcpy(e.pieces, now, sizeof now);
    e.score = net.evaluate<A>(e.acc[side], e.acc[1 - side]);
    e.score_side = side;
    return e.score;
}

template int EvalCache::evaluate<Arith::SCALAR>(const libchess::Position&, int);
template int EvalCache::evaluate<Arith::VECTOR>(const libchess::Position&, int);
