// SPDX-License-Identifier: GPL-3.0-or-later
#include "selfplay.h"

#include <cstdlib>
#include <optional>

#include "random_opening.h"
#include "score.h"
#include "search.h"
#include "syzygy.h"

namespace vekdata {

using libchess::Move;
using libchess::Position;

namespace {

constexpr int RESIGN_SCORE = 2000;
constexpr int RESIGN_PLIES = 4;
constexpr int DRAW_SCORE = 10;
constexpr int DRAW_PLIES = 12;
constexpr int DRAW_FROM_PLY = 80;
constexpr int MAX_PLIES = 400;

// The opening: a random number of random legal plies from the start position.
Position random_opening(std::mt19937_64& rng) {
    // A walk can come back without a position, so this retries until one succeeds. Each retry
    // draws further numbers from rng.
    for (;;)
        if (const auto pos = random_walk(Position(), start_walk_min_plies, start_walk_max_plies, rng))
            return *pos;
}

// Leaves result at the Board default of a draw; play_game overwrites it once the game has ended.
// Piece type values and castling bits are copied unchanged, so libchess's numbering has to match
// the record layout.
Record to_record(const Position& pos, int score) {
    Board b;
    for (int sq = 0; sq < 64; sq++) {
        const auto piece = pos.piece_on(sq);
        b.square[sq] = piece ? piece_code(piece->color(), piece->type().value()) : EMPTY;
    }
    b.black_to_move = pos.side_to_move() == libchess::BLACK;
    b.castling = pos.castling_rights();
    b.score = score;
    b.fullmove = pos.fullmoves();
    b.halfmove = pos.halfmoves();
    return encode(b);
}

// The result from the side to move's view when the game is over, else none.
std::optional<int> game_over(const Position& pos) {
    // The side to move is the one checkmated, hence a loss. Every other finished state counts as a
    // draw.
    switch (pos.game_state()) {
        case libchess::GameState::CHECKMATE:
            return RESULT_LOSS;
        case libchess::GameState::IN_PROGRESS:
            break;
        default:
            return RESULT_DRAW;
    }
    if (is_insufficient_material_draw(pos)) return RESULT_DRAW;
    // Syzygy tables do not cover positions with castling rights. When the probe gives no outcome,
    // the game simply goes on.
    if (with_syzygy && pos.castling_rights() == 0 && unsigned(pos.occupancy_bb().popcount()) <= TB_LARGEST) {
        if (const auto outcome = probe_fathom_outcome(pos))
            return *outcome > 0 ? RESULT_WIN : *outcome < 0 ? RESULT_LOSS : RESULT_DRAW;
    }
    return std::nullopt;
}

}  // namespace

search_pars_t* create_search_context() {
    auto* history = static_cast<int16_t*>(std::calloc(1, history_malloc_size));
    auto* ctx = new search_pars_t{history, new end_t, 0, chess_stats(), Position(), {}, nullptr};
    sp.push_back(ctx);
    return ctx;
}

Game play_game(search_pars_t* ctx, std::mt19937_64& rng, const SelfPlayOptions& options) {
    Game game;
    Position pos = random_opening(rng);
    // Kept from White's view. It stays a draw when the loop ends through the ply cap, an empty
    // move or the draw streak.
    int white_result = RESULT_DRAW;
    int resign_streak = 0;  // plies in a row with one side above RESIGN_SCORE; sign: that side (+ White)
    int draw_streak = 0;    // plies in a row with |score| <= DRAW_SCORE
    for (;; game.plies++) {
        if (const auto over = game_over(pos)) {
            const bool white = pos.side_to_move() == libchess::WHITE;
            // Subtracting from RESULT_WIN swaps sides: Black to move and mated gives 0, so White
            // gets 2 - 0 = 2.
            white_result = white ? *over : RESULT_WIN - *over;
            break;
        }
        if (game.plies >= MAX_PLIES) break;

        ctx->pos = pos;
        clear_flag(ctx->stop);
        reset_search_statistics();
        const auto [move, score] =
            search_it(options.max_move_ms, true, ctx, std::nullopt, options.nodes, false);
        if (move == Move()) break;

        const bool white = pos.side_to_move() == libchess::WHITE;
        // A forced move is not searched: its score is the static evaluation.
        const bool forced = pos.legal_move_list().size() == 1;
        // This filter affects recording only: a skipped position still counts towards the streaks
        // below and its move is still played.
        if (!forced && !pos.in_check() && !pos.is_capture_move(move) && !pos.is_promotion_move(move) &&
            std::abs(score) < tb_win_score) {
            game.records.push_back(to_record(pos, score));
        }

        const int white_score = white ? score : -score;
        const int side = white_score > RESIGN_SCORE ? 1 : white_score < -RESIGN_SCORE ? -1 : 0;
        // With a streak of 3, another score above 2000 for White gives 4 and ends the game, one
        // below -2000 restarts at -1, and anything between resets to 0.
        resign_streak = side == 0 ? 0 : (resign_streak * side > 0 ? resign_streak + side : side);
        if (std::abs(resign_streak) >= RESIGN_PLIES) {
            white_result = resign_streak > 0 ? RESULT_WIN : RESULT_LOSS;
            break;
        }
        // Counted from the first ply, so a streak already 12 long before ply 80 ends the game as
        // soon as plies reaches 80.
        draw_streak = std::abs(score) <= DRAW_SCORE ? draw_streak + 1 : 0;
        if (game.plies >= DRAW_FROM_PLY && draw_streak >= DRAW_PLIES) break;
        pos.make_move(move);
    }
    // The outcome is known only now. With white_result 2, Black-to-move records get 0 and the
    // others 2; a draw stays 1 for both.
    for (Record& r : game.records)
        r.result = uint8_t(black_to_move(r) ? RESULT_WIN - white_result : white_result);
    return game;
}

}  // namespace vekdata
