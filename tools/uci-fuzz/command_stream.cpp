// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_stream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <sstream>

#include "perft.h"

namespace ucifuzz {

namespace {

// Produces a random stream of UCI commands, valid and broken, and keeps a model of what the engine
// should hold and answer after each. next() draws the kind of command; its builder returns the
// text with a pause and updates model_ to match: position, options, replies due and jobs.
// running_id_ names the last job that no command has ended yet, 0 for none, even if that search
// has finished by itself. A command that ends a search calls answer_running() before it changes
// the model or starts a new job.
constexpr int max_game_plies = 80;       // random games from the start position
constexpr int max_move_list = 40;        // moves after the position of a "position" command
constexpr int max_depth = 6;             // go depth
constexpr int max_nodes = 100000;        // go nodes
constexpr int max_movetime_ms = 300;     // go movetime
constexpr int max_clock_ms = 10000;      // go wtime/btime
// perft() works out the expected counts itself before the command is returned, so each further ply
// costs this program time as well: from the start position 20, 400 and 8902 leaves.
constexpr int deepest_fuzzed_perft = 3;  // go perft that is counted
constexpr int max_extra_queens = 8;      // lopsided positions: up to nine queens with the one of the game
constexpr int max_multi_pv = 5;
constexpr int max_threads = 4;
constexpr int max_hash_mb = 32;
constexpr size_t long_line_length = 5000;

// The UCI loop's command words (and the engine's own): a garbage line must not start with one.
const std::set<std::string> command_words = {
    "quit",      "exit",       "uci",  "isready", "setoption", "position", "go",  "stop",
    "ponderhit", "play",       "eval", "fen",     "d",         "display",  "vek", "max",
    "perft",     "ucinewgame", "tui",  "bench",   "status",    "help"};

// The moves, each after a blank; promotions upper case (e7e8Q, as some GUIs send them) when asked.
std::string move_text(const std::vector<libchess::Move>& moves, const bool upper_promotions = false) {
    // Each move brings its own leading blank, so the result can be appended directly and no moves
    // give an empty string.
    std::string text;
    for (const libchess::Move m : moves) {
        std::string move = m.to_str();
        // A promotion is the one move text of five characters, with the piece last: e7e8q becomes
        // e7e8Q.
        if (upper_promotions && move.size() == 5) move[4] = char(std::toupper(move[4]));
        text += ' ' + move;
    }
    return text;
}

// The words of `text` joined by single spaces, as the UCI loop reads a FEN.
std::string normalised(const std::string& text) {
    // Text of blanks alone comes out empty, which position() tests for.
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace

// eval_files must not be empty, since setoption() picks an entry from it by index.
CommandStream::CommandStream(const unsigned seed, EngineModel& model, std::vector<std::string> eval_files,
                             const std::chrono::milliseconds answer_grace)
    : rng_(seed), model_(model), eval_files_(std::move(eval_files)), answer_grace_(answer_grace) {}

void CommandStream::restart() {
    // Forgets the old jobs and replies due. next_id_ and rng_ are left alone, so job ids are not
    // reused and the stream goes on instead of starting over.
    model_ = EngineModel{};
    running_id_ = 0;
    running_ponders_ = running_ponderhit_ = false;
}

std::chrono::milliseconds CommandStream::pause() {
    // uniform() includes both ends. Four pauses in five are at most 20 ms, so that commands often
    // arrive while a search is still running.
    return std::chrono::milliseconds(chance(0.2) ? uniform(20, 300) : uniform(0, 20));
}

Command CommandStream::next() {
    const bool running = running_id_ != 0;
    // The order must match the case numbers below. With nothing running the weights add up to 70
    // and stop has 2 of them; during a search that does not ponder it has 14 of 82. The small
    // weights are not zero, so a stop or ponderhit without a search is sent too.
    const std::array<int, 10> weights = {
        14,                         // position
        18,                         // go
        running ? 14 : 2,           // stop
        running_ponders_ ? 10 : 1,  // ponderhit
        8,                          // isready
        2,                          // ucinewgame
        3,                          // fen
        16,                         // setoption
        5,                          // garbage
        1,                          // uci
    };
    switch (std::discrete_distribution<int>(weights.begin(), weights.end())(rng_)) {
        case 0:
            return position();
        case 1:
            return go();
        case 2:
            answer_running();
            return {"stop", pause()};
        case 3:
            return ponderhit();
        case 4:
            // isready does not end a search, so answer_running() is not called; a readyok is due
            // while the search goes on.
            model_.readyok_due.push_back(Clock::now());
            return {"isready", pause(), chance(0.5)};
        case 5:
            answer_running();
            return {"ucinewgame", pause()};
        case 6:
            answer_running();
            // The expected FEN is stored now, because a later position command replaces
            // model_.position before the reply may have been checked.
            model_.fens.push_back(model_.position.fen());
            return {"fen", pause()};
        case 7:
            return setoption();
        case 8:
            return garbage();
        default:
            return {"uci", pause()};
    }
}

// Unlike the stop that next() draws, this one has no pause and takes no number from rng_.
Command CommandStream::stop() {
    answer_running();
    return {"stop", std::chrono::milliseconds(0)};
}

// Marks the running job as stopped, sets the time by which its answer is due and leaves nothing
// running. A second call in a row does nothing.
void CommandStream::answer_running() {
    if (!running_id_) return;
    const Clock::time_point due = Clock::now() + answer_grace_;
    for (Job& job : model_.jobs)
        if (job.id == running_id_) {
            job.stopped = true;
            // A deadline can only move closer. With a grace of 2000 ms, a search due in 1500 ms
            // keeps that time, while an infinite one, which had no deadline, gets 2000 ms.
            job.deadline = std::min(job.deadline.value_or(due), due);
        }
    running_id_ = 0;
    running_ponders_ = running_ponderhit_ = false;
}

// Works on its own copy of the position, so the caller has to play the returned moves itself.
std::vector<libchess::Move> CommandStream::random_moves(libchess::Position pos, const int plies) {
    std::vector<libchess::Move> moves;
    for (int i = 0; i < plies; i++) {
        const libchess::MoveList legal = pos.legal_move_list();
        // Mate or stalemate ends the game early, so fewer than `plies` moves may come back. It
        // also keeps the index below valid.
        if (legal.empty()) break;
        moves.push_back(legal[uniform(0, legal.size() - 1)]);
        pos.make_move(moves.back());
    }
    return moves;
}

libchess::Position CommandStream::random_position() {
    libchess::Position pos;
    // The move list is built once, from the untouched start position, before the loop plays the
    // first move on pos.
    for (const libchess::Move m : random_moves(pos, uniform(0, max_game_plies))) pos.make_move(m);
    return pos;
}

// The pieces of `pos` with most of one side's men taken off and queens added
// for the other, castling and en passant cleared; `pos`'s own FEN when no side
// to move makes it a legal position.
std::string CommandStream::lopsided_fen(const libchess::Position& pos) {
    std::string fen = pos.fen();
    std::string board;  // 64 squares, a8 first, '.' for an empty one
    for (const char c : fen.substr(0, fen.find(' '))) {
        // A digit is a run of empty squares, so "3p4" becomes "...p....", and the square of a rank
        // and file is at rank * 8 + file.
        if (c >= '1' && c <= '8')
            board.append(size_t(c - '0'), '.');
        else if (c != '/')
            board += c;
    }
    const bool white_strong = chance(0.5);
    const double taken = chance(0.5) ? 1.0 : 0.8;  // half of them a bare king
    for (char& c : board) {
        // Upper case is White, so the comparison picks the men of the side that is not strong.
        // Kings are left out because a position without one is not legal.
        const bool weak_piece = c != '.' && c != 'k' && c != 'K' && bool(std::isupper(c)) != white_strong;
        if (weak_piece && chance(taken)) c = '.';
    }
    for (int q = uniform(0, max_extra_queens); q > 0; q--) {
        // A queen that falls on an occupied square is dropped, so fewer than q may appear, and no
        // king is overwritten.
        char& c = board[size_t(uniform(0, 63))];
        if (c == '.') c = white_strong ? 'Q' : 'q';
    }
    std::string placement;
    for (int rank = 0; rank < 8; rank++) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const char c = board[size_t(rank * 8 + file)];
            if (c == '.') {
                empty++;
                continue;
            }
            // The run of empty squares is written before a piece and at the end of the rank:
            // "..Q....." gives 2Q5. The test for zero keeps a digit 0 out of the FEN.
            if (empty) placement += char('0' + empty);
            empty = 0;
            placement += c;
        }
        if (empty) placement += char('0' + empty);
        if (rank < 7) placement += '/';
    }
    // The new queens may give check, and the side not to move must not be in check, so the other
    // side is tried when the first is refused. The order is random so that neither side is
    // favoured.
    for (const char* side : chance(0.5) ? std::array{"w", "b"} : std::array{"b", "w"}) {
        const std::string candidate = placement + " " + side + " - - 0 1";
        try {
            libchess::Position check(candidate);
            return candidate;
        } catch (const libchess::fen_error&) {
        }
    }
    return fen;
}

// Makes one random edit to a FEN that must not be empty. The result can still be valid, for
// instance when a character is replaced by itself, so position() parses it to find out.
std::string CommandStream::broken_fen(const std::string& fen) {
    static const std::string letters = "pnbrqkPNBRQK12345678/ wb-KQkq09a";
    std::string text = fen;
    switch (uniform(0, 4)) {
        case 0:
            text.erase(size_t(uniform(0, int(text.size()) - 1)), 1);
            break;
        case 1:
            text[size_t(uniform(0, int(text.size()) - 1))] =
                letters[size_t(uniform(0, int(letters.size()) - 1))];
            break;
        case 2:
            // Keeps 0 to size - 1 characters; 0 leaves an empty FEN, which position() treats as a
            // case of its own.
            text = text.substr(0, size_t(uniform(0, int(text.size()) - 1)));
            break;
        case 3:
            text.insert(size_t(uniform(0, int(text.size()))), 1,
                        letters[size_t(uniform(0, int(letters.size()) - 1))]);
            break;
        default:
            text = garbage_word() + " " + garbage_word();
    }
    return text;
}

// A move the position does not allow, or text that is no move.
std::string CommandStream::broken_move(const libchess::Position& pos) {
    static const std::vector<std::string> malformed = {"e9e4",  "zz", "e2e4x", "0000",
                                                       "e7e8k", "a1", "--",    "E2E4"};
    if (chance(0.4)) return malformed[size_t(uniform(0, int(malformed.size()) - 1))];
    // Draws pairs of squares until one is not legal. This ends quickly, since only a small part of
    // the 64 * 64 = 4096 pairs can be legal in a position.
    for (;;) {
        const libchess::Move m(libchess::Square(uniform(0, 63)), libchess::Square(uniform(0, 63)));
        if (!pos.is_legal_move(m)) return m.to_str();
    }
}

Command CommandStream::position() {
    // Forms 0 to 2 use startpos, 3 to 6 a FEN from a random game, 7 a lopsided one, 8 a lopsided
    // one that is then broken, and 9 a refused line. Forms 3 to 7 are also broken one time in ten.
    const int form = uniform(0, 9);
    if (form == 9) {  // neither startpos nor fen: refused, no search ended
        static const std::vector<std::string> lines = {"position", "position fen", "position moves e2e4",
                                                       "position startpos_", "position  fen   "};
        return {lines[size_t(uniform(0, int(lines.size()) - 1))], pause()};
    }
    libchess::Position base;
    std::string line = "position startpos";
    if (form >= 3) {
        base = random_position();
        std::string fen = base.fen();
        if (form >= 7) fen = lopsided_fen(base);
        if (form == 8 || chance(0.1)) fen = broken_fen(fen);
        line = "position fen " + fen;
        // The line sent keeps its odd spacing; only the copy parsed here is normalised, so that
        // the model accepts or refuses what the engine's loop would read.
        fen = normalised(fen);
        if (fen.empty()) return {line, pause()};  // "position fen" alone: refused, the search runs on
        // Comes before the parse because a FEN that is then refused still ends the search,
        // although model_.position stays.
        answer_running();
        try {
            base = libchess::Position(fen);
        } catch (const libchess::fen_error&) {
            return {line, pause()};  // position unchanged
        }
    }
    // Needed for startpos. After a FEN the search has already been ended above and this returns at
    // once.
    answer_running();
    std::vector<libchess::Move> moves = random_moves(base, uniform(0, max_move_list));
    libchess::Position expected = base;
    for (const libchess::Move m : moves) expected.make_move(m);
    const bool broken_tail = chance(0.15);  // an illegal or malformed move: the moves before it are taken
    // With no moves and no broken tail, half of the lines still get a bare "moves" with nothing
    // after it.
    if (chance(0.5) || !moves.empty() || broken_tail) line += " moves" + move_text(moves, chance(0.5));
    if (broken_tail) {
        // The move is broken for the position after the valid moves, which is where the engine
        // would meet it.
        line += " " + broken_move(expected);
        // These moves would be legal if the broken one were skipped, but `expected` does not
        // follow them: an engine that reads on past the bad move ends up in a different position
        // from the model.
        if (chance(0.5)) line += move_text(random_moves(expected, uniform(1, 3)));
    }
    model_.position = expected;
    return {line, pause()};
}

// Records a search as a Job and makes it the running one. `budget` is the time its own limits may
// take, without the grace; depth and node searches pass 0 and rely on the grace alone.
Command CommandStream::search(std::string fields, const bool ends_by_itself, const bool holds_until_stop,
                              const std::chrono::milliseconds budget,
                              std::vector<libchess::Move> searchmoves) {
    // The previous job has to be closed while running_id_ still names it.
    answer_running();
    Job job;
    job.id = next_id_++;
    job.root = model_.position;
    job.ponder = chance(0.2);
    if (job.ponder) fields = "ponder " + fields;
    job.line = "go" + (fields.empty() ? "" : " " + fields);
    job.sent = Clock::now();
    job.ends_by_itself = ends_by_itself;
    job.holds_until_stop = holds_until_stop;
    job.budget = budget;
    // A pondering search waits for ponderhit or stop, so its deadline is left to ponderhit() or
    // answer_running(). Otherwise movetime 200 with a grace of 2000 ms is due 2200 ms after
    // sending.
    if (ends_by_itself && !job.ponder) job.deadline = job.sent + budget + answer_grace_;
    job.searchmoves = std::move(searchmoves);
    // The options are copied as they stand now, so a later setoption does not change what this
    // search is judged by.
    job.multi_pv = model_.multi_pv;
    job.show_wdl = model_.show_wdl;
    job.ponder_option = model_.ponder_option;
    model_.jobs.push_back(job);
    running_id_ = job.id;
    running_ponders_ = job.ponder;
    running_ponderhit_ = false;
    return {job.line, pause()};
}

Command CommandStream::perft(const int depth) {
    answer_running();
    Job job;
    job.kind = Job::Kind::PERFT;
    job.id = next_id_++;
    job.root = model_.position;
    job.line = "go perft " + std::to_string(depth);
    job.sent = Clock::now();
    job.deadline = job.sent + answer_grace_;
    job.perft_depth = depth;
    libchess::Position pos = job.root;
    for (const libchess::Move m : pos.legal_move_list()) {
        pos.make_move(m);
        // The expected result is one count per root move. At depth 1 each move is itself a leaf
        // and counts 1; deeper, the leaves below it are counted with one ply less.
        job.perft_expected.emplace_back(m.to_str(), depth == 1 ? 1 : do_perft(pos, depth - 1));
        // The same position serves every root move, so each must be taken back before the next is
        // made.
        pos.unmake_move();
    }
    model_.jobs.push_back(job);
    running_id_ = job.id;  // a command that ends a search stops the count
    running_ponders_ = running_ponderhit_ = false;
    return {job.line, pause()};
}

Command CommandStream::go() {
    using std::chrono::milliseconds;
    // Drawn even when the case below does not use it, so moving it into the cases would change the
    // stream a seed gives. Depth 0 is among the values.
    const std::string depth = "depth " + std::to_string(uniform(0, max_depth));
    switch (uniform(0, 12)) {
        case 0:
        case 1:
            return search(depth, true, false, milliseconds(0));
        case 2:
            return search("nodes " + std::to_string(uniform(100, max_nodes)), true, false, milliseconds(0));
        case 3: {
            const int ms = uniform(10, max_movetime_ms);
            return search("movetime " + std::to_string(ms), true, false, milliseconds(ms));
        }
        case 4: {
            const int wtime = uniform(50, max_clock_ms), btime = uniform(50, max_clock_ms);
            std::string fields = "wtime " + std::to_string(wtime) + " btime " + std::to_string(btime);
            if (chance(0.5))
                fields +=
                    " winc " + std::to_string(uniform(0, 100)) + " binc " + std::to_string(uniform(0, 100));
            if (chance(0.3)) fields += " movestogo " + std::to_string(uniform(1, 40));
            // Taking the larger clock makes the budget hold whichever side is to move: wtime 3000
            // and btime 8000 give 8000 / 10 + 100 = 900 ms.
            return search(fields, true, false, milliseconds(std::max(wtime, btime) / 10 + 100));
        }
        case 5:
            return search("infinite", false, true, milliseconds(0));
        case 6:
            return search("", false, true, milliseconds(0));
        case 7: {
            const std::string mate = "mate " + std::to_string(uniform(1, 5));
            // Without a depth, a mate search may end when it finds the mate or run on until
            // stopped, so both flags are false and no deadline is set. Adding a depth makes it end
            // by itself.
            return chance(0.5) ? search(mate, false, false, milliseconds(0))
                               : search(mate + " " + depth, true, false, milliseconds(0));
        }
        case 8: {
            const libchess::MoveList legal = model_.position.legal_move_list();
            std::vector<libchess::Move> chosen;
            std::string fields = "searchmoves";
            // Each legal move is taken with a chance of 0.15, about 3 of 20, so the list can also
            // stay empty.
            for (const libchess::Move m : legal)
                if (chance(0.15)) chosen.push_back(m);
            fields += move_text(chosen, chance(0.5));
            // The broken move goes into the text only; `chosen`, which the job keeps, holds legal
            // moves alone.
            if (chance(0.3)) fields += " " + broken_move(model_.position);
            return chance(0.5) ? search(fields + " " + depth, true, false, milliseconds(0), chosen)
                               : search(fields + " infinite", false, true, milliseconds(0), chosen);
        }
        case 9:
        case 10:
            return perft(uniform(1, deepest_fuzzed_perft));
        case 11: {  // a perft depth that is refused: nothing is counted and nothing answers
            answer_running();
            static const std::vector<std::string> lines = {
                "go perft 0",  "go perft -1",         "go perft x",   "go perft",
                "go perft 65", "go perft 2147483647", "go perft 5000"};
            return {lines[size_t(uniform(0, int(lines.size()) - 1))], pause()};
        }
        default: {  // fields named and left out, the search runs with the limits left
            static const std::vector<std::string> with_limit = {"depth 2 wibble",       "nodes -5 depth 2",
                                                                "depth 1x movetime 50", "movetime 40 mate 0",
                                                                "wtime 1e5 depth 1",    "depth 0"};
            static const std::vector<std::string> without_limit = {"depth x", "nodes -5", "movetime abc",
                                                                   "foo"};
            // Each of the first lines keeps one usable limit once the bad field is dropped, and 50
            // ms covers the longest of them, movetime 50. The second group keeps none and so runs
            // until stopped, like a bare go.
            if (chance(0.7))
                return search(with_limit[size_t(uniform(0, int(with_limit.size()) - 1))], true, false,
                              milliseconds(50));
            return search(without_limit[size_t(uniform(0, int(without_limit.size()) - 1))], false, true,
                          milliseconds(0));
        }
    }
}

Command CommandStream::ponderhit() {
    // Only the first ponderhit for a pondering job has an effect. Any other, including one with
    // nothing running, is counted as one to ignore.
    const bool acts = running_id_ && running_ponders_ && !running_ponderhit_;
    if (!acts) {
        model_.ponderhits_to_ignore++;
        return {"ponderhit", pause()};
    }
    // running_ponders_ stays true, so next() keeps the high weight for ponderhit and repeated ones
    // are sent often.
    running_ponderhit_ = true;
    for (Job& job : model_.jobs)
        if (job.id == running_id_) {
            job.ponderhit = true;
            // The search's own time starts now, not when go was sent: movetime 200 is due 200 ms
            // plus the grace from here. A search that runs until stopped still gets no deadline.
            if (job.ends_by_itself) job.deadline = Clock::now() + job.budget + answer_grace_;
        }
    if (chance(0.2)) {  // a second one at once: ignored
        model_.ponderhits_to_ignore++;
        // Two commands go out as one text with a line break between them; the first takes effect
        // and the second is the one counted.
        return {"ponderhit\nponderhit", pause()};
    }
    return {"ponderhit", pause()};
}

Command CommandStream::setoption() {
    answer_running();  // every setoption ends the running search first
    const auto value = [](const std::string& name, const std::string& v) {
        return "setoption name " + name + " value " + v;
    };
    const auto flag = [this] { return std::string(chance(0.5) ? "true" : "false"); };
    switch (uniform(0, 11)) {
        case 0:
        case 1: {
            const int lines = uniform(1, max_multi_pv);
            // The model changes together with the option, and search() copies the value into the
            // jobs that follow.
            model_.multi_pv = lines;
            return {value("MultiPV", std::to_string(lines)), pause()};
        }
        case 2:
        case 3: {
            const std::string on = flag();
            model_.show_wdl = on == "true";
            return {value("UCI_ShowWDL", on), pause()};
        }
        case 4:
        case 5:
            // Threads, Hash and EvalFile leave no trace in the model, as none of the expectations
            // recorded in a job are taken from them.
            return {value("Threads", std::to_string(uniform(1, max_threads))), pause()};
        case 6:
            return {value("Hash", std::to_string(uniform(1, max_hash_mb))), pause()};
        case 7: {
            const std::string on = flag();
            model_.ponder_option = on == "true";
            return {value("Ponder", on), pause()};
        }
        case 8:
        case 9:
            return {value("EvalFile", eval_files_[size_t(uniform(0, int(eval_files_.size()) - 1))]), pause()};
        case 10: {
            // Option names with blanks in them, and a button that has no value.
            static const std::vector<std::string> others = {
                "setoption name Background Ponder value true", "setoption name Background Ponder value false",
                "setoption name Clear Hash", "setoption name Move Overhead value 30"};
            return {others[size_t(uniform(0, int(others.size()) - 1))], pause()};
        }
        // The model keeps its values, so after a refused MultiPV the next search is still held to
        // the earlier number of lines.
        default: {  // refused: nothing changes
            static const std::vector<std::string> refused = {
                "setoption name MultiPV value 0",
                "setoption name MultiPV value 300",
                "setoption name MultiPV value x",
                "setoption name Threads value 0",
                "setoption name Hash value -1",
                "setoption name No Such Option value 3",
                "setoption",
                "setoption name",
                "setoption value 3",
                "setoption name Threads value 99999999999999999999"};
            return {refused[size_t(uniform(0, int(refused.size()) - 1))], pause()};
        }
    }
}

std::string CommandStream::garbage_word() {
    for (;;) {
        std::string word;
        // One to eight characters, each with a chance of 0.1 of being a byte from 0x80 to 0xff, so
        // the word need not be ASCII or valid UTF-8.
        for (int n = uniform(1, 8); n > 0; n--)
            word += char(chance(0.1) ? uniform(0x80, 0xff) : uniform('a', 'z'));
        // Short words can hit a command by chance, such as "d" or "go"; these are drawn again.
        if (!command_words.count(word)) return word;
    }
}

// No case calls answer_running() or touches the model: a garbage line is expected to leave a
// running search alone.
Command CommandStream::garbage() {
    static const std::vector<std::string> words = {"go",    "depth", "moves", "startpos", "fen",
                                                   "value", "name",  "3",     "-1",       "e2e4"};
    switch (uniform(0, 5)) {
        case 0:
            return {"", pause()};
        case 1:
            return {" \t ", pause()};
        case 2:
            // The word in front has 1 to 8 characters, so the line is 5001 to 5008 long and has no
            // blank in it.
            return {garbage_word() + std::string(long_line_length, 'x'), pause()};
        default: {
            std::string line = garbage_word();
            // Only the first word is kept clear of the commands. Words such as "go" or "fen" may
            // follow it, and the model expects them to have no effect there.
            for (int n = uniform(0, 5); n > 0; n--)
                line +=
                    " " + (chance(0.5) ? words[size_t(uniform(0, int(words.size()) - 1))] : garbage_word());
            return {line, pause()};
        }
    }
}

}  // namespace ucifuzz
