// The search: iterative deepening (search_it), principal-variation alpha-beta
// (search), quiescence (qs), move ordering, history and reduction tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"
#include "main.h"
#include "stats.h"

extern uint8_t lmr_reductions[64][64];
void init_lmr();

class sort_movelist_compare {
public:
    explicit sort_movelist_compare(const search_pars_t& sp) : sp(sp) {}
    void add_first_move(const libchess::Move m) { first_moves.push_back(m); }
    int move_evaluater(const libchess::Move move) const;

private:
    const search_pars_t& sp;
    std::vector<libchess::Move> first_moves;
};

void sort_movelist(libchess::MoveList& move_list, sort_movelist_compare& smc);

inline int history_index(const libchess::Color& side, const libchess::PieceType& from_type,
                         const libchess::Square& sq) {
    return side * 384 + from_type.value() * 64 + sq;
}
void update_history(const search_pars_t& sp, const int index, const int bonus);

bool is_insufficient_material_draw(const libchess::Position& pos);
int qs(int alpha, const int beta, const int qsdepth, search_pars_t& sp);
int search(int depth, int16_t alpha, const int16_t beta, const int null_move_depth, const int16_t max_depth,
           libchess::Move* m, search_pars_t& sp);
std::pair<libchess::Move, int> search_it(const int search_time, const bool is_absolute_time, search_pars_t* sp,
                                         const int ultimate_max_depth,
                                         std::optional<unsigned long long> max_n_nodes, const bool output);
void timer(const int think_time, end_t* ei);
double calculate_EBF(const std::vector<unsigned long long>& node_counts);

void emit_statistics(const chess_stats& counts, const std::string& header);
