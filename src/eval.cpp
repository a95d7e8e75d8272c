// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval.h"

#include "eval_file.h"

namespace {

// Rows of a piece in its own side's and in the other side's accumulator.
int own_row(int piece, int square, bool is_white) {
    return feature_row(piece, square, is_white, is_white);
}
int other_row(int piece, int square, bool is_white) {
    return feature_row(piece, square, is_white, !is_white);
}

}  // namespace

Eval::Eval(const Network& network) : white(network.feature_bias), black(network.feature_bias), net(network) {}

template <Arith A>
int Eval::evaluate(bool white_to_move) const {
    return white_to_move ? net.evaluate<A>(white, black) : net.evaluate<A>(black, white);
}

int piece_rows(const libchess::Position& pos, int (&white_rows)[MAX_BOARD_PIECES],
               int (&black_rows)[MAX_BOARD_PIECES]) {
    int n = 0;
    for (int type = libchess::PieceType::PAWN; type <= libchess::PieceType::KING; type++) {
        const libchess::PieceType t{libchess::PieceType::Value(type)};
        for (const bool is_white : {true, false})
            for (const libchess::Square sq :
                 pos.piece_type_bb(t, is_white ? libchess::WHITE : libchess::BLACK)) {
                (is_white ? white_rows : black_rows)[n] = own_row(type, sq, is_white);
                (is_white ? black_rows : white_rows)[n] = other_row(type, sq, is_white);
                n++;
            }
    }
    return n;
}

// The rows of all pieces are gathered first so that each accumulator is
// summed in one pass; the wrapping additions commute, so the order is free.
template <Arith A>
int nnue_evaluate(const Network& net, const libchess::Position& pos) {
    int white_rows[MAX_BOARD_PIECES], black_rows[MAX_BOARD_PIECES];
    const int n = piece_rows(pos, white_rows, black_rows);
    Eval e(net);
    net.add_features<A>(e.white, white_rows, n);
    net.add_features<A>(e.black, black_rows, n);
    return e.evaluate<A>(pos.side_to_move() == libchess::WHITE);
}

int nnue_evaluate(const libchess::Position& pos) {
    return nnue_evaluate<Arith::VECTOR>(current_network(), pos);
}

template int Eval::evaluate<Arith::SCALAR>(bool) const;
template int Eval::evaluate<Arith::VECTOR>(bool) const;
template int nnue_evaluate<Arith::SCALAR>(const Network&, const libchess::Position&);
template int nnue_evaluate<Arith::VECTOR>(const Network&, const libchess::Position&);
