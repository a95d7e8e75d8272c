// SPDX-License-Identifier: GPL-3.0-or-later
// Move ordering scores and the late-move-reduction table.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "search.h"

// Gives each move an ordering score and hands moves out best first, doing the work as late as it
// can. sorted_moves may try a first move before the full list is generated, and scores the list
// only when a pick needs it. The moves stay in given in generation order, while pick writes its
// choices into move_list from the front; keys and places therefore refer to given. The reduction
// table is separate and must be filled by init_lmr before use.
uint8_t lmr_reductions[lmr_table_size][lmr_table_size];

void init_lmr() {
    constexpr double lmr_base = 1.0;
    constexpr double lmr_mul = 0.5;
    // Depth starts at 1 because log(0) has no finite value; row 0 stays zero. The n + 1 does the
    // same for the first move. Depth 8 with n = 7 gives 1 + 0.5 * 2.08 * 2.08 = 3.16, stored as 3.
    for (int d = 1; d < lmr_table_size; d++)
        for (int n = 0; n < lmr_table_size; n++)
            lmr_reductions[d][n] =
                uint8_t(lmr_base + lmr_mul * std::log(double(d)) * std::log(double(n + 1)));
}

namespace {

// Score layout: first moves near INT_MAX; piece values shifted by
// piece_value_shift bits for promotions and victims (a pawn victim adds 0), so
// that they outrank every history score; capture_attacker_base -
// attacker_step * attacker for a capture by anything but the king (the least
// valuable attacker first); quiet moves by history (-1023 ... 1023).
constexpr int piece_value_shift = 19;
// A pawn taking a pawn scores 1024, just above the best history score. A queen's term is 1024 - 4
// * 256 = 0, the same as a king's, which gets no term. A pawn taking a queen scores 4 * 2^19 +
// 1024 = 2098176.
constexpr int capture_attacker_base = 1024;
constexpr int attacker_step = 256;
constexpr unsigned capture_types =
    1u << libchess::Move::CAPTURE | 1u << libchess::Move::CAPTURE_PROMOTION | 1u << libchess::Move::ENPASSANT;

}  // namespace

const int16_t* sort_movelist_compare::side_history() const {
    return ctx.history + ctx.pos.side_to_move() * history_cells_per_side;
}

int sort_movelist_compare::move_evaluator(const libchess::Move move, const int16_t* side_cells) const {
    for (int i = 0; i < n_first_moves; i++)
        if (move == first_moves[i]) return INT_MAX - i;

    using libchess::Move;
    using libchess::PieceType;
    const libchess::Position& pos = ctx.pos;
    const PieceType from_type = pos.piece_type_on(move.from_square()).value_or(PieceType::PAWN);

    // No promotion reads as a pawn, which scores nothing; a present one is a knight at least.
    const int promotion = move.promotion_piece_type().value_or(PieceType::PAWN).value();
    int score = promotion <= PieceType::QUEEN ? promotion << piece_value_shift : 0;

    const Move::Type type = move.type();
    if (capture_types >> type & 1) {
        // An empty target (en passant) reads as a pawn too.
        score += pos.piece_type_on(move.to_square()).value_or(PieceType::PAWN).value() << piece_value_shift;
        if (from_type != PieceType::KING) score += capture_attacker_base - from_type.value() * attacker_step;
        return score;
    }

    return score + side_cells[history_cell(from_type, move.to_square())];
}

void sort_movelist(libchess::MoveList& move_list, sort_movelist_compare& smc) {
    move_list.sort([&smc](const libchess::Move m) { return smc.move_evaluator(m); });
}

sorted_moves::sorted_moves(libchess::MoveList& list, const sort_movelist_compare& smc)
    : move_list(list), compare(smc) {
    if (compare.first_move_count() > 0) note_given();
    start(true);
}

sorted_moves::sorted_moves(libchess::MoveList& list, const sort_movelist_compare& smc,
                           const libchess::Position& pos, const bool history_changes)
    : move_list(list), compare(smc) {
    if (compare.first_move_count() == 0) {
        pos.pseudo_legal_moves(move_list);
    } else {
        to_generate = &pos;
    }
    start(history_changes);
}

void sorted_moves::note_given() {
    for (int place = 0; place < move_list.size(); place++) given[place] = move_list[place].value();
}

void sorted_moves::start(const bool history_changes) {
    // With first moves, scoring waits for a later pick but should see the history of this moment.
    // If the history may change meanwhile, this side's cells are copied; otherwise the live cells
    // are used and must stay unchanged.
    if (compare.first_move_count() == 0)
        score(compare.side_history());
    else if (history_changes)
        std::memcpy(history_copy, compare.side_history(), sizeof history_copy);
    else
        scoring_cells = compare.side_history();
}

bool sorted_moves::stage_or_generate(const int i) {
    if (i == 0) {
        for (int f = 0; f < compare.first_move_count(); f++) {
            const libchess::Move m = to_generate->generated_move(compare.first_move(f));
            // A first move that this position does not yield is skipped and the next one tried.
            if (!m.value()) continue;
            move_list.clear();
            move_list.add(m);
            // Marks place 0 as picked, so that pick(0) returns this move without scoring.
            n_picked = 1;
            return true;
        }
    }
    generate();
    return i < move_list.size();
}

void sorted_moves::generate() {
    to_generate->pseudo_legal_moves(move_list);
    to_generate = nullptr;
    note_given();
    // The move picked before is the first of the first moves that the list holds.
    if (n_picked > 0) move_list[0] = libchess::Move(given[taken = find_first_move()]);
}

void sorted_moves::score(const int16_t* side_cells) {
    // Without first moves nothing is picked before scoring: the list is still as given.
    const bool from_given = compare.first_move_count() > 0;
    int64_t best_key = INT64_MIN;
    for (int place = 0; place < move_list.size(); place++) {
        const uint32_t value = from_given ? given[place] : move_list[place].value();
        const int64_t key =
            (int64_t(compare.move_evaluator(libchess::Move(value), side_cells)) * places +
             (places - 1 - place)) * move_values +
            value;
        keys[place] = key;
        if (key > best_key) {
            best_key = key;
            first = place;
        }
    }
    if (taken >= 0) keys[taken] = picked;
    scored = true;
}

int sorted_moves::find_first_move() const {
    for (int f = 0; f < compare.first_move_count(); f++)
        for (int place = 0; place < move_list.size(); place++)
            if (libchess::Move(given[place]) == compare.first_move(f)) return place;
    return -1;
}

libchess::Move sorted_moves::pick(const int i) {
    n_picked = i + 1;
    if (!scored) {
        if (i == 0 && (taken = find_first_move()) >= 0) return move_list[0] = libchess::Move(given[taken]);
        score(scoring_cells);
    }
    int64_t best_key = keys[first];
    if (i > 0) {
        best_key = keys[0];
        for (int j = 1; j < move_list.size(); j++) best_key = std::max(best_key, keys[j]);
    }
    keys[places - 1 - (best_key >> move_bits & (places - 1))] = picked;
    return move_list[i] = libchess::Move(uint32_t(best_key & (move_values - 1)));
}
