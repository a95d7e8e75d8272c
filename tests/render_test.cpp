// SPDX-License-Identifier: GPL-3.0-or-later
// The board block, move list, score graph and principal variation, byte for byte.
#include "render.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eval.h"
#include "libchess/position.h"
#include "tt.h"

namespace {

using libchess::Move;
using libchess::Position;

// Escape sequences as display writes them: RESET returns to the terminal's defaults, BOARD sets
// black text on a yellow background. They are spelled out here so that a change in the output's
// bytes is noticed.
const std::string RESET = "\033[0m";
const std::string BOARD = "\033[43;30m";
// The move column is 17 wide as long as its entries fit, and the graph beside it is 25 wide. Both
// are padded with blanks when there is nothing to show.
const std::string MOVES_BLANK(17, ' ');
const std::string GRAPH_BLANK(25, ' ');

// Captures what display prints to standard output. Only one capture can be active at a time, so it
// is closed before the text is returned.
std::string display_text(const Position& p, bool colors, const std::vector<Move>& moves,
                         const std::vector<int16_t>& scores) {
    testing::internal::CaptureStdout();
    display(p, colors, moves, scores);
    return testing::internal::GetCapturedStdout();
}

// getline drops the line ends and adds no empty entry after a final one, so the size of the result
// is the number of printed lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Move mv(const std::string& text) {
    return *Move::from(text);
}

TEST(Display, StartPositionWithoutColors) {
    const std::string side = MOVES_BLANK + GRAPH_BLANK;
    // Each rank has 4 columns of label, 8 cells of 3 and one blank, 29 in all. The reset sequence
    // follows the eight ranks even without colours, but not the border and letter lines, which
    // have no graph part either.
    const std::string expected =
        " 8 | r  n  b  q  k  b  n  r  " + RESET + side + "\n" + " 7 | p  p  p  p  p  p  p  p  " + RESET +
        side + "\n" + " 6 |" + std::string(25, ' ') + RESET + side + "\n" + " 5 |" + std::string(25, ' ') +
        RESET + side + "\n" + " 4 |" + std::string(25, ' ') + RESET + side + "\n" + " 3 |" +
        std::string(25, ' ') + RESET + side + "\n" + " 2 | P  P  P  P  P  P  P  P  " + RESET + side + "\n" +
        " 1 | R  N  B  Q  K  B  N  R  " + RESET + side + "\n" + "   +" + std::string(24, '-') + " " +
        MOVES_BLANK + "\n" + "     A  B  C  D  E  F  G  H  " + MOVES_BLANK + "\n" +
        "Move number: 1, color: white\n";
    EXPECT_EQ(display_text(Position(), false, {}, {}), expected);
}

TEST(Display, StartPositionWithColors) {
    const std::string W = "\033[30;47m", B = "\033[40;37m";
    // Each piece switches to its side's colours and back to the board's, while empty squares stay
    // plain blanks.
    auto cells = [&](const std::string& colour, const std::string& letters) {
        std::string out;
        for (char c : letters) out += colour + " " + c + " " + BOARD;
        return out;
    };
    const std::string empty_rank(24, ' ');
    const std::string side = MOVES_BLANK + GRAPH_BLANK;
    // The coloured board has an extra blank line on top. The graph still takes the first eight
    // printed lines, so here it ends beside rank 2, and rank 1 is followed by the move column
    // alone.
    const std::string expected =
        RESET + BOARD + "    " + empty_rank + " " + RESET + side + "\n" +           //
        BOARD + " 8 |" + cells(B, "rnbqkbnr") + " " + RESET + side + "\n" +         //
        BOARD + " 7 |" + cells(B, "pppppppp") + " " + RESET + side + "\n" +         //
        BOARD + " 6 |" + empty_rank + " " + RESET + side + "\n" +                   //
        BOARD + " 5 |" + empty_rank + " " + RESET + side + "\n" +                   //
        BOARD + " 4 |" + empty_rank + " " + RESET + side + "\n" +                   //
        BOARD + " 3 |" + empty_rank + " " + RESET + side + "\n" +                   //
        BOARD + " 2 |" + cells(W, "PPPPPPPP") + " " + RESET + side + "\n" +         //
        BOARD + " 1 |" + cells(W, "RNBQKBNR") + " " + RESET + MOVES_BLANK + "\n" +  //
        BOARD + "   +" + std::string(24, '-') + " " + RESET + MOVES_BLANK + "\n" +  //
        BOARD + "     A  B  C  D  E  F  G  H  " + RESET + MOVES_BLANK + "\n" +      //
        "Move number: 1, color: white\n";
    EXPECT_EQ(display_text(Position(), true, {}, {}), expected);
}

TEST(Display, MoveListBesideTheBoard) {
    const Position after("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
    auto lines = lines_of(display_text(after, false, {mv("e2e4"), mv("e7e5"), mv("g1f3")}, {}));
    // Eight ranks, the border, the file letters and the move number line.
    ASSERT_EQ(lines.size(), 11u);
    // Rank lines end their board part with the reset sequence (4 bytes), the last two lines do not.
    EXPECT_EQ(lines[0].substr(33, 17), "  1. e2e4 e7e5   ");
    EXPECT_EQ(lines[1].substr(33, 17), "  2. g1f3        ");
    EXPECT_EQ(lines[10], "Move number: 2, color: white");

    // 23 moves: 12 full moves do not fit on 10 lines, so the list starts at move 3.
    std::vector<Move> many;
    // Even k is White's move and odd k Black's, so 23 entries make 11 full moves and a twelfth
    // with White's half only.
    for (int k = 0; k < 23; k++) many.push_back(mv(k % 2 ? "g8f6" : "g1f3"));
    lines = lines_of(display_text(Position(), false, many, {}));
    // Ten lines hold moves 3 to 12, since 12 - 10 + 1 = 3. The column starts at byte 33 here: 29
    // of board and 4 of reset sequence.
    EXPECT_EQ(lines[0].substr(33, 17), "  3. g1f3 g8f6   ");
    EXPECT_EQ(lines[8].substr(29, 17), "  11. g1f3 g8f6  ");
    EXPECT_EQ(lines[9].substr(29, 17), "  12. g1f3       ");
}

// The text as a terminal shows it: escape sequences take no columns.
std::string visible(const std::string& line) {
    std::string out;
    for (size_t k = 0; k < line.size(); k++) {
        if (line[k] == '\033')
            k = line.find('m', k);
        else
            out += line[k];
    }
    return out;
}

TEST(Display, EveryLineKeepsTheBoardMoveAndGraphColumns) {
    // Promotions at three-digit move numbers make the widest entries ("  100. h7h8q a2a1q").
    const std::vector<Move> short_game{mv("e2e4"), mv("e7e5"), mv("g1f3")};
    std::vector<Move> promotions;
    // 201 half-moves reach move 101, of which only White's half exists.
    for (int k = 0; k < 201; k++) promotions.push_back(mv(k % 2 ? "a2a1q" : "h7h8q"));
    const std::vector<Move>& long_game = promotions;
    std::vector<int16_t> scores;
    // The scores cycle through 0, 50 and 100, because equal scores would leave the graph out and
    // change the line lengths.
    for (int k = 0; k < 201; k++) scores.push_back(int16_t(k % 3 * 50));

    for (const bool colors : {false, true})
        for (const std::vector<Move>* moves : {&short_game, &long_game}) {
            const auto lines = lines_of(display_text(Position(), colors, *moves, scores));
            // Colours add the blank line on top; the move number line comes after these and is not
            // measured.
            const size_t board_lines = colors ? 11 : 10;
            ASSERT_EQ(lines.size(), board_lines + 1);
            size_t move_width = 0;
            for (size_t k = 0; k < board_lines; k++) {
                const std::string text = visible(lines[k]);
                const std::string where = (colors ? "colours, line " : "no colours, line ") + std::to_string(k);
                ASSERT_GE(text.size(), 29u) << where;
                // Column 28 is the blank that closes the board part, and the move column begins at
                // 29.
                EXPECT_EQ(text[28], ' ') << where << ": " << text;
                const std::string side = text.substr(29);
                // The graph's 25 columns on the first eight lines, nothing after the moves below.
                const size_t width = side.size() - (k < 8 ? 25 : 0);
                // The first line sets the width that all the others must match.
                if (k == 0) move_width = width;
                EXPECT_EQ(width, move_width) << where << ": " << text;
                const size_t number = side.find_first_not_of(' ');
                // On a line without a move the first non-blank is a graph mark or does not exist.
                // Both give a position at or past width, so such lines are skipped.
                if (number < width) {
                    EXPECT_EQ(number, 2u) << where << ": " << text;
                }
            }
            // The widest entry needs 2 blanks, "100.", a blank, 5 characters, a blank and 5 more:
            // 18 columns, one more than the usual 17.
            EXPECT_EQ(move_width, moves == &long_game ? 18u : 17u);
            if (moves == &long_game) {
                EXPECT_EQ(visible(lines[board_lines - 1]).substr(29, 18), "  101. h7h8q      ");
            }
        }
}

// The graph part of rows 0-7, when drawn.
std::vector<std::string> graph_rows(const std::vector<int16_t>& scores) {
    const auto lines = lines_of(display_text(Position(), false, {}, scores));
    std::vector<std::string> rows;
    // The graph starts at byte 50: 29 of board, 4 of reset sequence and 17 of moves. A line that
    // ends there has no graph and gives an empty string.
    for (int r = 0; r < 8; r++) rows.push_back(lines[r].size() > 50 ? lines[r].substr(50) : std::string());
    return rows;
}

TEST(Display, ScoreGraph) {
    // The lowest score lands in row 0, the top line, and the highest in row 7, the line of rank 1;
    // the columns run from the oldest score to the newest.
    auto rows = graph_rows({-100, 100});
    for (int r = 0; r < 8; r++) {
        std::string expected = GRAPH_BLANK;
        if (r == 0) expected[0] = '+';
        if (r == 7) expected[1] = '+';
        EXPECT_EQ(rows[r], expected) << "row " << r;
    }

    // All equal, or a single score: no graph at all.
    for (const auto& flat : {std::vector<int16_t>{42}, std::vector<int16_t>{5, 5, 5}})
        for (const auto& row : graph_rows(flat)) EXPECT_EQ(row, "");

    // Only the last 25 are drawn, scaled over all 30: the hidden -1000 keeps 0 in row 3.
    std::vector<int16_t> scores(30, 0);
    // This entry is too old to be drawn, as only indices 5 to 29 are, but it still sets the lower
    // end of the scale.
    scores[0] = -1000;
    scores[29] = 1000;
    rows = graph_rows(scores);
    // On a scale from -1000 to 1000 over rows 0 to 7, a score of 0 falls at 3.5 and is drawn in
    // row 3. Scaled over the visible scores alone, 0 would be the minimum and sit in row 0.
    EXPECT_EQ(rows[3], std::string(24, '+') + " ");
    EXPECT_EQ(rows[7], std::string(24, ' ') + "+");
    EXPECT_EQ(rows[0], GRAPH_BLANK);
}

TEST(Display, FinishedGame) {
    // The rook on a8 gives check along the back rank and the king on g6 covers f7, g7 and h7:
    // checkmate.
    const Position mated("R5k1/8/6K1/8/8/8/8/8 b - - 1 1");
    const auto lines = lines_of(display_text(mated, false, {}, {}));
    EXPECT_EQ(lines.back(), "Game is finished");
}

// emit_pv follows moves stored in the global table tti, so the table is emptied before and after
// each test; entries left by another test would lengthen the printed line.
class EmitPv : public testing::Test {
protected:
    void SetUp() override { tti.reset(); }
    void TearDown() override { tti.reset(); }

    // Stores the line in the table so that get_pv_from_tt walks it from `start`.
    static void store_line(Position p, const std::vector<std::string>& moves) {
        for (const auto& m : moves) {
            // The entry is stored before the move is made, because it belongs to the position the
            // move is played from. The position after the last move gets no entry, which is where
            // the walk ends. p is a copy, so the caller's position stays put.
            tti.store(p.hash(), EXACT, 1, 0, mv(m));
            p.make_move(mv(m));
        }
    }

    static std::string pv_text(const Position& p, const std::string& best, bool colors) {
        testing::internal::CaptureStdout();
        emit_pv(p, mv(best), colors);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(EmitPv, PlainLineWithoutLineEnd) {
    // With an empty table only the given best move can be shown.
    EXPECT_EQ(pv_text(Position(), "d2d4", false), "PV: d2d4");
    store_line(Position(), {"e2e4", "e7e5", "g1f3"});
    EXPECT_EQ(pv_text(Position(), "e2e4", false), "PV: e2e4 e7e5 g1f3");
}

TEST_F(EmitPv, ColouredLineBreaksBeforeTheSixthMoveAndShowsTheEnginesView) {
    const std::vector<std::string> line{"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4"};
    store_line(Position(), line);
    const std::string text = pv_text(Position(), "e2e4", true);

    char header[64];
    // The evaluation is printed in hundredths, so 35 appears as 0.35. The line break and indent
    // belong to the header.
    snprintf(header, sizeof header, "%sPV[%.2f]:%s\n    ", BOARD.c_str(), nnue_evaluate(Position()) / 100.0,
             RESET.c_str());
    // rfind from position 0 can match only at the very start, so this checks that the text begins
    // with the header.
    ASSERT_EQ(text.rfind(header, 0), 0u) << text;
    // The search starts behind the header, which contains the same break and would otherwise be
    // found first.
    const size_t second_break = text.find("\n    ", strlen(header));
    ASSERT_NE(second_break, std::string::npos);
    EXPECT_EQ(text.find("\n", second_break + 1), std::string::npos);
    // Five moves before the break, two after it; the line has no end.
    EXPECT_NE(text.substr(0, second_break).find("f1b5"), std::string::npos);
    EXPECT_EQ(text.substr(0, second_break).find("a7a6"), std::string::npos);
    EXPECT_NE(text.find("b5a4", second_break), std::string::npos);
    EXPECT_NE(text.back(), '\n');

    // Every bracketed score is from the engine's (White's) point of view.
    Position p;
    // Each search goes on from the end of the previous match, so the scores must appear in the
    // order of the moves.
    size_t at = 0;
    for (size_t k = 0; k < line.size(); k++) {
        p.make_move(mv(line[k]));
        // nnue_evaluate takes the view of the side to move. After White's move (k even) that is
        // Black, so the sign is turned; after Black's move it already is White's view.
        const int white_view = k % 2 ? nnue_evaluate(p) : -nnue_evaluate(p);
        char score[32];
        snprintf(score, sizeof score, " [%.2f] ", white_view / 100.0);
        at = text.find(score, at);
        ASSERT_NE(at, std::string::npos) << "after " << line[k] << ": " << text;
        at += strlen(score);
    }
}

TEST_F(EmitPv, ColoursAndArrowsCompareTheEnginesViewThroughout) {
    const std::string WORSE = "\033[40;31m", BETTER = "\033[40;32m";
    struct Case {
        std::string fen;
        std::vector<std::string> line;
    };
    // No line is longer than five moves, so the break before the sixth move stays out of the
    // expected text.
    const Case cases[] = {
        {libchess::constants::STARTPOS_FEN, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"}},
        // White wins a pawn and Black wins it back.
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", {"e4d5", "d8d5", "b1c3", "d5a5"}},
        // The knights go out and back: the last position is the root's, so its view is equal.
        {libchess::constants::STARTPOS_FEN, {"g1f3", "g8f6", "f3g1", "f6g8"}},
    };
    std::set<std::string> verdicts;
    for (const auto& c : cases) {
        // Two cases start from the same position, so moves left over from the first could be
        // followed in the last.
        tti.reset();
        const Position root(c.fen);
        store_line(root, c.line);
        const int start = nnue_evaluate(root);
        char header[64];
        snprintf(header, sizeof header, "%sPV[%.2f]:%s\n    ", BOARD.c_str(), start / 100.0, RESET.c_str());
        std::string expected = header;
        Position p = root;
        int prev = start;
        for (const auto& m : c.line) {
            p.make_move(mv(m));
            const int raw = nnue_evaluate(p);
            // Comparing the side to move with the root's keeps all values in the root player's
            // view, whichever colour that is.
            const int view = p.side_to_move() == root.side_to_move() ? raw : -raw;
            // The move's colour compares with the root and the arrow below with the preceding
            // position, so they can disagree. With 20 at the root, 50 before and 30 now, the move
            // is green and the arrow a red one pointing down.
            const std::string verdict = view < start ? WORSE : view == start ? "" : BETTER;
            verdicts.insert(verdict);
            // A move whose view equals the root's is printed bare, without even a reset sequence.
            expected += " " + (verdict.empty() ? m : verdict + m + RESET);
            expected += view > prev ? BETTER + "\u25b2" + RESET : view < prev ? WORSE + "\u25bc" + RESET : "-";
            char score[32];
            snprintf(score, sizeof score, " [%.2f] ", view / 100.0);
            expected += score;
            prev = view;
        }
        EXPECT_EQ(pv_text(root, c.line[0], true), expected) << c.fen;
    }
    // Worse, better and equal each have to occur at least once, or one of the branches above would
    // go untested without notice.
    EXPECT_EQ(verdicts.size(), 3u) << "the lines should show every verdict";
}

}  // namespace
