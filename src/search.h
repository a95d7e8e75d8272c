// SPDX-License-Identifier: GPL-3.0-or-later
// The search: iterative deepening (search_it), principal-variation alpha-beta
// (search), quiescence (qs), move ordering, history and reduction tables.
//
// History table: 768 int16 cells per thread, index side * 384 + piece type * 64
// + destination square; every cell stays within min_history ... max_history.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"
#include "main.h"
#include "score.h"
#include "stats.h"

// [depth][moves already played], filled by init_lmr; row 0 stays 0. Deeper
// nodes and later moves use the last row and column.
constexpr int lmr_table_size = 64;
extern uint8_t lmr_reductions[lmr_table_size][lmr_table_size];
void init_lmr();

constexpr int min_history = -1023;
constexpr int max_history = 1023;
constexpr int history_cells_per_side = 384;

// The cell of a move within its side's cells.
inline int history_cell(const libchess::PieceType& from_type, const libchess::Square& sq) {
    return from_type.value() * 64 + sq;
}

inline int history_index(const libchess::Color& side, const libchess::PieceType& from_type,
                         const libchess::Square& sq) {
    return side * history_cells_per_side + history_cell(from_type, sq);
}

// Move scorer of one node. First moves (table move, capture hint) come before
// everything; then captures by victim and attacker, promotions boosted; then
// quiet moves by history. A node adds at most max_first_moves first moves, so
// they live inline (no heap traffic per node); further ones are ignored.
class sort_movelist_compare {
public:
    static constexpr int max_first_moves = 2;

    explicit sort_movelist_compare(const search_pars_t& context) : ctx(context) {}
    void add_first_move(const libchess::Move m) {
        if (n_first_moves < max_first_moves) first_moves[n_first_moves++] = m;
    }
    int move_evaluator(const libchess::Move move) const { return move_evaluator(move, side_history()); }
    // The same with side_cells standing for the side to move's history cells.
    int move_evaluator(libchess::Move move, const int16_t* side_cells) const;
    // The history cells of the side to move (history_cells_per_side of them).
    const int16_t* side_history() const;
    int first_move_count() const { return n_first_moves; }
    libchess::Move first_move(const int index) const { return first_moves[index]; }

private:
    const search_pars_t& ctx;
    libchess::Move first_moves[max_first_moves];
    int n_first_moves = 0;
};

// Descending score, stable for equal scores.
void sort_movelist(libchess::MoveList& move_list, sort_movelist_compare& smc);

// The order of sort_movelist, produced lazily for a range-for over the moves:
// every move is scored as on construction (the history as it is then), and
// entry i of the list receives its move when the iteration reaches it (or
// next_after_latest names it), so a node cut off after a few moves never
// orders the rest. The list's first i + 1
// entries are then those of the sorted list; the later ones are left as given
// (a move picked already may stand there too). Each move's key is its score,
// then its place as given (the earlier first), then the move's value, so keys
// are unique, and the highest key of the moves not picked is the next move of
// the stable sort.
// With first moves, construction only copies the side to move's history
// cells: a first move in the list comes first without scoring the others, and
// they are scored from the copy when the iteration goes on.
class sorted_moves {
public:
    // The moves of list as given.
    sorted_moves(libchess::MoveList& list, const sort_movelist_compare& smc);
    // The moves of pos's pseudo-legal generator (the check evasions in check),
    // which fill list. The first of the first moves that the generator lists
    // comes first before any generation (list then holds just that move); the
    // others are generated when the iteration goes on, in the same order.
    // history_changes false: nothing changes the history during the iteration
    // (the moves' subtrees are quiescence searches), so it is not copied.
    sorted_moves(libchess::MoveList& list, const sort_movelist_compare& smc, const libchess::Position& pos,
                 bool history_changes);

    struct sentinel {};
    class iterator {
    public:
        iterator(sorted_moves& of, const int index) : moves(of), i(index) {}
        libchess::Move operator*() const { return moves.entry(i); }
        iterator& operator++() {
            i++;
            return *this;
        }
        bool operator!=(sentinel) const { return moves.has(i); }

    private:
        sorted_moves& moves;
        int i;
    };
    iterator begin() { return iterator(*this, 0); }
    sentinel end() { return {}; }
    // The move the iteration gives next, when the moves are generated already and
    // there is one; else the null move. Picks it now, as the iteration would.
    libchess::Move next_after_latest() {
        if (to_generate || n_picked >= move_list.size()) return libchess::Move();
        return pick(n_picked);
    }

private:
    // Entry `at` in sorted order, picked already or picked now (pick).
    libchess::Move entry(const int at) { return at < n_picked ? move_list[at] : pick(at); }
    // Whether there is an entry i, generating the moves when that needs them.
    bool has(const int entry) { return to_generate ? stage_or_generate(entry) : entry < move_list.size(); }
    // has(i) before the moves are generated.
    bool stage_or_generate(int i);
    // Entry i in sorted order, i the number of entries picked already.
    libchess::Move pick(int i);
    // Scores the moves at once without first moves, else notes the history
    // cells to score them from later (a copy when the history may change).
    void start(bool history_changes);
    // Notes the list's moves as given, with first moves: one picked may take entry 0 before scoring.
    void note_given();
    // Generates the moves into the list; a move picked before stays entry 0.
    void generate();
    // Keys of every move as given, scored with side_cells; the highest goes to `first`.
    void score(const int16_t* side_cells);
    // The place as given of the first of the first moves that the list holds; -1 when it holds none.
    int find_first_move() const;

    static constexpr int64_t places = libchess::MoveList::CAPACITY;
    static constexpr int move_bits = 18;  // a Move's value fits in these
    static constexpr int64_t move_values = int64_t(1) << move_bits;
    static constexpr int64_t picked = INT64_MIN;  // the key of a move picked already

    libchess::MoveList& move_list;
    const sort_movelist_compare& compare;
    const libchess::Position* to_generate = nullptr;  // the moves' position until they are generated
    bool scored = false;
    int first = 0;   // the place of the highest key, found while scoring
    int taken = -1;  // the place of the first move picked before scoring
    int n_picked = 0;
    // With first moves, the moves' values as given (no construction to zero).
    uint32_t given[libchess::MoveList::CAPACITY];
    // By place as given: (score * places + places - 1 - place) * move_values + the move's value.
    int64_t keys[libchess::MoveList::CAPACITY];
    const int16_t* scoring_cells = history_copy;   // the side to move's cells as on construction
    int16_t history_copy[history_cells_per_side];  // the side to move's cells on construction
};

// Moves the cell toward +-max_history by the clamped bonus, scaled down by how
// far the cell already is in that direction.
inline void update_history(const search_pars_t& ctx, const int index, const int bonus) {
    const int clamped_bonus = std::clamp(bonus, min_history, max_history);
    int16_t& h = ctx.history[index];
    h = int16_t(h + clamped_bonus - std::abs(clamped_bonus) * h / max_history);
}

// After a beta cutoff by the quiet move cutoff_move: rewards it with depth^2
// and penalises every quiet move sorted before it in move_list (pseudo-legal
// ones that were never searched included). Captures are left alone.
void update_history_at_cutoff(search_pars_t& ctx, const libchess::MoveList& move_list,
                              const libchess::Move cutoff_move, const int depth);

// Aspiration window of the iterative-deepening driver: re-centred on the score
// of every depth, widened on fail low / fail high (16-bit arithmetic).
struct aspiration_window {
    // About the change of the score from one depth to the next: most searches
    // land inside, and a miss costs one re-search.
    static constexpr int16_t initial_margin = 75;
    // Each widening grows the margin by a fifteenth (plus one); after
    // max_widenings in one direction the bound goes to the mate score.
    static constexpr int margin_growth_divisor = 15;
    static constexpr int max_widenings = 3;

    int16_t alpha = -infinite_score;
    int16_t beta = infinite_score;
    int16_t add_alpha = initial_margin;
    int16_t add_beta = initial_margin;
    int alpha_repeat = 0;
    int beta_repeat = 0;

    void fail_low(const int score);
    void fail_high(const int score);
    void centre(const int score);
    void next_depth();
};

bool is_insufficient_material_draw(const libchess::Position& pos);
// Half-move clock at 100 or more, unless the side to move is checkmated.
bool is_fifty_move_draw(const libchess::Position& pos);
// Promotions then captures; all check evasions when in check.
libchess::MoveList gen_qs_moves(libchess::Position& pos);
// ply: moves played since the root of the search (ctx.root_ply), which mates are scored by.
int qs(int alpha, const int beta, const int ply, search_pars_t& ctx);
int search(int depth, int16_t alpha, const int16_t beta, const int null_move_depth, const int16_t max_depth,
           libchess::Move* m, search_pars_t& ctx);
// The limits of a think time of search_time ms: with is_absolute_time the
// search ends when it has passed (0: after the first depth), otherwise no depth
// starts after half of it (the next depth would take about as long as all
// before it). None for no or a negative search_time.
std::optional<time_limits_t> think_time_limits(const std::optional<int> search_time, const bool is_absolute_time);
// Iterative deepening up to the limits; an empty limit is none. Depth 1 is
// always completed, whatever the limits and the stop flag say (a position with
// fewer than two legal moves is not searched). search_time as think_time_limits
// reads it; its clock starts at the call.
std::pair<libchess::Move, int> search_it(const std::optional<int> search_time, const bool is_absolute_time,
                                         search_pars_t* ctx, const std::optional<int> ultimate_max_depth,
                                         std::optional<unsigned long long> max_n_nodes, const bool output);
// The same with the root's options: only the given moves, root.multi_pv lines
// (the k-th line the best move apart from those of lines 1 ... k-1; the lines
// carry "multipv k" when more than one is asked for), an end at a mate found
// within root.mate moves, and for root.elo a node budget and a random choice
// among the lines (strength.h). Returns the first line's move and score, or the
// chosen move with the first line's score; ctx->best_line is then that move's
// line. The time counts from clock_start_us (esp_timer_get_time; the pool's
// workers pass the moment the request was published); when it is up, every
// search thread of sp is stopped.
std::pair<libchess::Move, int> search_it(const std::optional<time_limits_t>& limits, search_pars_t* ctx,
                                         const std::optional<int> ultimate_max_depth,
                                         std::optional<unsigned long long> max_n_nodes, const bool output,
                                         const root_options_t& root, const uint64_t clock_start_us);
// The limits of a search that started at start_us.
void set_time_limits(search_pars_t& ctx, const uint64_t start_us, const time_limits_t& limits);
void clear_time_limits(search_pars_t& ctx);
// Square root of the growth over the last two root searches; negative with fewer than three.
double calculate_EBF(const std::vector<unsigned long long>& node_counts);

void emit_statistics(const chess_stats& counts, const std::string& header);
