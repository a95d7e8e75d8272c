// SPDX-License-Identifier: GPL-3.0-or-later
#include "render.h"

#include <algorithm>
#include <limits>
#include <string>

#include "console.h"
#include "eval.h"
#include "tt.h"

namespace {

// Draws a position, its move history and its score curve as rows of text, and prints the engine's
// expected line move by move. display() works on one vector of strings: board_lines() fills it,
// then the helpers append to the ends of those same rows, so the board has to come first and its
// height limits what fits beside it. The board block is printed only once its rows are complete.
// emit_pv() shares only the colours with that path: it replays the line on a copy of the position
// and evaluates after each move.
constexpr const char* RESET = "\033[0m";
constexpr const char* BOARD = "\033[43;30m";
constexpr const char* WHITE_PIECE = "\033[30;47m";
constexpr const char* BLACK_PIECE = "\033[40;37m";
constexpr const char* WORSE = "\033[40;31m";
constexpr const char* BETTER = "\033[40;32m";

constexpr size_t MOVE_COLUMN_WIDTH = 17;
// append_score_graph() indexes this many rows without a check, so board_lines() must return at
// least as many; it returns 10, or 11 with colours.
constexpr int GRAPH_ROWS = 8;
constexpr size_t GRAPH_COLUMNS = 25;

std::vector<std::string> board_lines(const libchess::Position& p, bool colors) {
    std::vector<std::string> lines;
    if (colors) lines.push_back(std::string(RESET) + BOARD + "    " + std::string(8 * 3, ' ') + " " + RESET);

    for (int y = 7; y >= 0; y--) {
        // Four columns of margin, 24 for the squares and a closing blank make 29, the same as the
        // other rows, so whatever is appended later lines up.
        std::string line = (colors ? std::string(BOARD) + " " : " ") + std::to_string(y + 1) + " |";
        for (int x = 0; x < 8; x++) {
            auto piece = p.piece_on(libchess::make_square(x, y));
            if (!piece) {
                line += "   ";
                continue;
            }
            const bool white = piece->color() == libchess::WHITE;
            const char letter = piece->to_char();  // upper case for White
            // A piece switches back to BOARD after itself, because an empty square adds only
            // blanks and relies on the board's colours still being active.
            if (colors)
                line += std::string(white ? WHITE_PIECE : BLACK_PIECE) + " " + letter + " " + BOARD;
            else
                line += std::string(" ") + letter + " ";
        }
        lines.push_back(line + " " + RESET);
    }

    // As wide as the rank lines: the closing blank in both modes.
    const std::string end = colors ? std::string(" ") + RESET : std::string(" ");
    lines.push_back((colors ? std::string(BOARD) : std::string()) + "   +" + std::string(8 * 3, '-') + end);

    std::string files = (colors ? std::string(BOARD) : std::string()) + "    ";
    for (char f = 'A'; f <= 'H'; f++) files += std::string(" ") + f + " ";
    lines.push_back(files + end);
    return lines;
}

// Only the last full moves that fit beside the board; numbered from the first
// move. The column is as wide as its widest entry, at least MOVE_COLUMN_WIDTH.
void append_move_list(std::vector<std::string>& lines, const std::vector<libchess::Move>& moves) {
    const size_t n = moves.size();
    const size_t half = (n + 1) / 2;
    // Counted in single moves and kept even, so the list starts with a complete numbered pair.
    // With 45 moves and 10 rows, half is 23 and skip is 26: the first entry is number 14 and
    // exactly 10 entries follow.
    const size_t skip = half > lines.size() ? (half - lines.size()) * 2 : 0;
    std::vector<std::string> entries;
    size_t width = MOVE_COLUMN_WIDTH;
    for (size_t i = skip; i < n; i += 2) {
        std::string entry = "  " + std::to_string(i / 2 + 1) + ". " + moves[i].to_str();
        if (i + 1 < n) {
            entry += ' ';
            entry += moves[i + 1].to_str();
        }
        width = std::max(width, entry.size());
        entries.push_back(entry);
    }
    // Rows without an entry turn into padding, so the graph starts at the same column everywhere.
    // The entries contain no escape codes, so their size is their width on screen, unlike that of
    // the coloured board rows.
    entries.resize(lines.size());
    for (size_t row = 0; row < lines.size(); row++) {
        entries[row].resize(width, ' ');
        lines[row] += entries[row];
    }
}

// The last 25 scores scaled to rows 0-7 over the range of all scores.
void append_score_graph(std::vector<std::string>& lines, const std::vector<int16_t>& scores) {
    // No scores yet: an empty graph still takes its columns.
    int max = std::numeric_limits<int16_t>::min(), min = std::numeric_limits<int16_t>::max();
    for (const int16_t s : scores) {
        max = std::max(max, int(s));
        min = std::min(min, int(s));
    }
    // A single score, or equal ones, leaves no range to divide by below, so nothing is appended.
    // With no scores max stays below min, and the blank grid is still added.
    if (max == min) return;

    std::vector<std::string> grid(GRAPH_ROWS, std::string(GRAPH_COLUMNS, ' '));
    const size_t start = scores.size() >= GRAPH_COLUMNS ? scores.size() - GRAPH_COLUMNS : 0;
    // Integer scaling: with scores from -50 to 90, a 20 lands on row 70 * 7 / 140 = 3. Subtracting
    // start puts the oldest score shown in column 0.
    for (size_t k = start; k < scores.size(); k++) grid[(scores[k] - min) * 7 / (max - min)][k - start] = '+';
    for (int r = 0; r < GRAPH_ROWS; r++) lines[r] += grid[r];
}

}  // namespace

void display(const libchess::Position& p, bool colors,
             const std::optional<std::vector<libchess::Move>>& moves, const std::vector<int16_t>& scores) {
    std::vector<std::string> lines = board_lines(p, colors);
    if (moves) append_move_list(lines, *moves);
    append_score_graph(lines, scores);
    for (const auto& line : lines) my_printf("%s\n", line.c_str());

    if (p.game_state() != libchess::GameState::IN_PROGRESS)
        my_printf("Game is finished\n");
    else
        my_printf("Move number: %d, color: %s\n", p.fullmoves(),
                  p.side_to_move() == libchess::WHITE ? "white" : "black");
}

void emit_pv(const libchess::Position& pos, const libchess::Move& best_move, bool colors) {
    const std::vector<libchess::Move> pv = get_pv_from_tt(pos, best_move);
    const libchess::Color start_color = pos.side_to_move();
    const int start_score = nnue_evaluate(pos);

    if (!colors) {
        my_printf("PV:");
        for (const auto& m : pv) my_printf(" %s", m.to_str().c_str());
        return;
    }

    my_printf("%sPV[%.2f]:%s\n    ", BOARD, start_score / 100.0, RESET);
    libchess::Position line_pos = pos;
    int prev_score = start_score;
    int counter = 0;
    for (const auto& m : pv) {
        // The sixth move opens a new row and resets the counter, so the first row holds five moves
        // and later full rows six.
        if (++counter == 6) {
            counter = 0;
            my_printf("\n    ");
        }
        my_printf(" ");

        line_pos.make_move(m);
        // Colour, arrow and number all take the engine's view (the side to move in `pos`).
        const int raw = nnue_evaluate(line_pos);
        // The evaluation is from the side to move's view, which flips with each move: a raw -30
        // with the opponent to move counts as +30 here.
        const int cur_score = line_pos.side_to_move() == start_color ? raw : -raw;
        const std::string text = m.to_str();
        // The text colour compares with the starting score, the arrow below with the previous
        // move. From 20, scores of 35 and then 25 print the second move in BETTER with a down
        // arrow in WORSE.
        if (cur_score < start_score)
            my_printf("%s%s%s", WORSE, text.c_str(), RESET);
        else if (cur_score == start_score)
            my_printf("%s", text.c_str());
        else
            my_printf("%s%s%s", BETTER, text.c_str(), RESET);

        if (cur_score > prev_score)
            my_printf("%s\u25b2%s", BETTER, RESET);
        else if (cur_score < prev_score)
            my_printf("%s\u25bc%s", WORSE, RESET);
        else
            my_printf("-");

        my_printf(" [%.2f] ", cur_score / 100.0);
        prev_score = cur_score;
    }
}
