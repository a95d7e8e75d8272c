// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960 self-play with a referee: the engine plays itself (one process per
// side, UCI_Chess960 on) from random start positions at a fast clock, and
// every move it plays is checked against the legal moves an external UCI
// engine lists for the same position ("go perft 1" with UCI_Chess960 on).
// Reports illegal moves, crashes (no answer, end of output), stalls (no
// bestmove within the side's clock plus a grace period) and time forfeits
// (beyond --margin ms over the clock), and exits with 1 when there was an
// illegal move, a crash or a stall.
//   chess960-selfplay [--games N] [--concurrency C] [--tc SECONDS+INC] [--margin MS] [--seed S]
//                     [--engine PATH] [--referee PATH]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "libchess/chess960.h"
#include "libchess/position.h"
#include "search.h"
#include "tools/common/cli.h"

namespace {

constexpr const char* program = "chess960-selfplay";
constexpr int max_plies = 600;  // adjudicated a draw after that
// Added to the mover's remaining clock before the wait is given up. A move that comes late but
// within this time is still read, and ends the game as a time forfeit, not a stall.
constexpr auto grace = std::chrono::seconds(10);
// Limits the wait for the handshake replies and for each single line of the referee's move list,
// not for the list as a whole.
constexpr auto answer_timeout = std::chrono::seconds(30);

using Clock = std::chrono::steady_clock;

struct Options {
    int games = 200;
    int concurrency = 4;
    int base_ms = 5000;
    int inc_ms = 50;
    int margin_ms = 0;
    unsigned seed = 1;
    std::string engine = VEK_BINARY;
    std::string referee = VEK_REFEREE;
};

// Arguments are read in pairs, an option and then its value. The check for a missing value comes
// before ++i, because argv[argc] is a null pointer.
Options parse_options(int argc, char* argv[]) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) vekcli::fail(program, arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--games") {
            o.games = int(vekcli::parse_number(program, arg, value, 1, 1e6));
        } else if (arg == "--concurrency") {
            o.concurrency = int(vekcli::parse_number(program, arg, value, 1, 64));
        } else if (arg == "--tc") {
            const std::string text = value;
            // "5+0.05" splits into "5" and "0.05", giving 5000 ms and 50 ms. Without a plus,
            // substr(0, npos) keeps the whole text as the base and the increment becomes "0".
            const size_t plus = text.find('+');
            const std::string base = text.substr(0, plus),
                              inc = plus == std::string::npos ? "0" : text.substr(plus + 1);
            o.base_ms = int(1000 * vekcli::parse_number(program, arg + " base", base.c_str(), 0.1, 3600));
            o.inc_ms = int(1000 * vekcli::parse_number(program, arg + " increment", inc.c_str(), 0, 60));
        } else if (arg == "--margin") {
            o.margin_ms = int(vekcli::parse_number(program, arg, value, 0, 60000));
        } else if (arg == "--seed") {
            o.seed = unsigned(vekcli::parse_number(program, arg, value, 0, 4294967295.0));
        } else if (arg == "--engine") {
            o.engine = value;
        } else if (arg == "--referee") {
            o.referee = value;
        } else {
            vekcli::fail(program, "unknown option " + arg);
        }
    }
    return o;
}

// The order matters: main takes everything up to DRAW as a regular result and groups those games
// by reason. A new kind of fault therefore belongs after DRAW.
enum class Outcome { WHITE_WINS, BLACK_WINS, DRAW, TIME_FORFEIT, ILLEGAL_MOVE, MOVES_DIFFER, CRASH, STALL };

struct GameRecord {
    int number = 0, start = 0, plies = 0, castlings = 0;
    Outcome outcome = Outcome::DRAW;
    std::string reason;  // how it ended, with the FEN and move for a fault
};

// Starts a UCI engine with UCI_Chess960 on; no value when it does not answer.
std::unique_ptr<EngineProcess> start_engine(const std::string& path) {
    // The option is sent only after "uciok", as the UCI protocol asks, and "readyok" confirms that
    // the engine has worked through the commands before it. A timeout at either step yields a null
    // pointer, which play_game turns into a CRASH record.
    auto engine = std::make_unique<EngineProcess>(std::vector<std::string>{},
                                                  std::map<std::string, std::string>{}, false, path);
    engine->send("uci");
    if (!engine->wait_for("uciok", answer_timeout)) return nullptr;
    engine->send("setoption name UCI_Chess960 value true");
    engine->send("ucinewgame");
    engine->send("isready");
    if (!engine->wait_for("readyok", answer_timeout)) return nullptr;
    return engine;
}

// The referee's legal moves for the position; no value when it does not answer.
std::optional<std::set<std::string>> legal_moves(EngineProcess& referee, const std::string& position) {
    referee.send(position);
    referee.send("go perft 1");
    std::set<std::string> moves;
    // Perft prints one line per move, such as "e2e4: 1", of which the part before the colon is
    // kept. Other output containing ": " is dropped unless that part parses as a move. The "Nodes
    // searched" line ends the list, so a position without legal moves gives an empty set, which
    // differs from no value.
    for (;;) {
        const auto line = referee.read_line(answer_timeout);
        if (!line) return std::nullopt;
        if (line->starts_with("Nodes searched")) return moves;
        const size_t colon = line->find(": ");
        if (colon != std::string::npos && libchess::Move::from(line->substr(0, colon)))
            moves.insert(line->substr(0, colon));
    }
}

// Plays one game from start to finish and returns at the first result or fault. Each turn asks the
// referee for the legal moves, tests for the end of the game, lets the side to move think, then
// checks its answer and its clock. The local position, the UCI command text and the ply count
// advance together only after a move has passed both checks.
GameRecord play_game(int number, int start, const Options& o) {
    GameRecord g;
    g.number = number;
    g.start = start;
    const std::string start_fen = libchess::chess960_start_fen(start);
    // All three processes are new for each game, so no engine state carries over from an earlier
    // one.
    auto white = start_engine(o.engine), black = start_engine(o.engine), referee = start_engine(o.referee);
    if (!referee) {
        g.outcome = Outcome::CRASH;
        g.reason = "the referee does not answer";
        return g;
    }
    if (!white || !black) {
        g.outcome = Outcome::CRASH;
        g.reason = "the engine does not answer uci";
        return g;
    }
    libchess::Position pos(start_fen, true);
    // Grows by one move per ply and goes to the players and the referee alike. Sending the whole
    // history instead of the current FEN lets the engine see repetitions.
    std::string position = "position fen " + start_fen + " moves";
    int clock_ms[2] = {o.base_ms, o.base_ms};
    for (;;) {
        // Also serves as the index into clock_ms, whose element 0 is sent as wtime and element 1
        // as btime, so the colour values must match that order.
        const libchess::Color us = pos.side_to_move();
        const auto legal = legal_moves(*referee, position);
        if (!legal) {
            g.outcome = Outcome::CRASH;
            g.reason = "the referee stopped answering";
            return g;
        }
        // Compares only the number of moves, as a check of the local move generator against the
        // referee; the move actually played is looked up by its text further down.
        if (legal->size() != size_t(pos.legal_move_list().size()) &&
            pos.game_state() == libchess::GameState::IN_PROGRESS) {
            g.outcome = Outcome::MOVES_DIFFER;
            g.reason =
                "legal move counts differ (referee " + std::to_string(legal->size()) + ") in " + pos.fen();
            return g;
        }
        // The end of the game is tested before the mover is asked, since a mated or stalemated
        // side has no move to give.
        const libchess::GameState state = pos.game_state();
        if (state != libchess::GameState::IN_PROGRESS || is_insufficient_material_draw(pos) ||
            g.plies >= max_plies) {
            // The side to move is the one that is mated, so the other side wins. Checkmate is also
            // tested ahead of the ply limit: a mate on ply 600 counts as a win, not as an
            // adjudicated draw.
            const bool mate = state == libchess::GameState::CHECKMATE;
            g.outcome =
                mate ? (us == libchess::WHITE ? Outcome::BLACK_WINS : Outcome::WHITE_WINS) : Outcome::DRAW;
            g.reason = mate                                                 ? "checkmate"
                       : state == libchess::GameState::STALEMATE            ? "stalemate"
                       : state == libchess::GameState::THREEFOLD_REPETITION ? "repetition"
                       : state == libchess::GameState::FIFTY_MOVES          ? "fifty moves"
                       : g.plies >= max_plies                               ? "ply limit"
                                                                            : "insufficient material";
            return g;
        }

        EngineProcess& mover = us == libchess::WHITE ? *white : *black;
        mover.send(position);
        mover.send("go wtime " + std::to_string(clock_ms[0]) + " btime " + std::to_string(clock_ms[1]) +
                   " winc " + std::to_string(o.inc_ms) + " binc " + std::to_string(o.inc_ms));
        const auto t0 = Clock::now();
        std::optional<std::string> answer;
        // Skips info lines until "bestmove". The time left is worked out anew from t0 for each
        // line, so a stream of output does not extend the deadline: with 5000 ms on the clock and
        // 4000 ms gone, 11000 ms remain. The lower bound of 1 ms keeps the timeout positive once
        // the deadline has passed.
        for (;;) {
            const auto waited = Clock::now() - t0;
            const auto left = std::chrono::milliseconds(clock_ms[us]) + grace - waited;
            answer = mover.read_line(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                              std::chrono::milliseconds(1)));
            if (!answer || answer->starts_with("bestmove")) break;
        }
        const int used_ms =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        if (!answer) {
            // A missing line alone does not tell why it is missing, so the elapsed time decides.
            // With 5000 ms on the clock, 15000 ms or more counts as a stall and anything less as a
            // crash.
            const bool over = used_ms >= clock_ms[us] + int(std::chrono::milliseconds(grace).count());
            g.outcome = over ? Outcome::STALL : Outcome::CRASH;
            g.reason = std::string(over ? "no bestmove in time" : "end of output") + " in " + pos.fen();
            return g;
        }
        // Position 9 follows "bestmove ". In "bestmove e2e4 ponder e7e5" the next space is at 13,
        // so 4 characters are taken; without a ponder move find returns npos and substr stops at
        // the end of the line.
        const std::string text = answer->substr(9, answer->find(' ', 9) - 9);
        // The comparison is by text, so engine and referee must write castling alike, which is why
        // both run with UCI_Chess960 on. The set holds only strings that Move::from accepted, so
        // the dereference of its result below relies on this check.
        if (!legal->count(text)) {
            g.outcome = Outcome::ILLEGAL_MOVE;
            g.reason = "\"" + text + "\" in " + pos.fen();
            return g;
        }
        // The increment is added only after the overrun check, so it cannot rescue a late move.
        // With 300 ms left and 320 ms used the clock is at -20: a forfeit with margin 0, but
        // accepted with margin 50.
        clock_ms[us] -= used_ms;
        if (clock_ms[us] < -o.margin_ms) {
            g.outcome = Outcome::TIME_FORFEIT;
            g.reason = std::string(us == libchess::WHITE ? "white" : "black") + " over by " +
                       std::to_string(-clock_ms[us]) + " ms";
            return g;
        }
        // A tolerated overrun is not carried forward: -20 becomes 0 before the increment is added.
        clock_ms[us] = std::max(clock_ms[us], 0) + o.inc_ms;
        const libchess::Move m = *libchess::Move::from(text);
        // The castling type is read from the generated move, not from the parsed text. This has to
        // happen before make_move, while the list still belongs to the position the move was
        // played in.
        for (const libchess::Move generated : pos.legal_move_list())
            if (generated == m && generated.type() == libchess::Move::CASTLING) g.castlings++;
        pos.make_move(m);
        position += " " + text;
        g.plies++;
    }
}

// There is no default case, so compilers that check enum switches can report an outcome without a
// name. The last return covers values outside the enum.
const char* outcome_name(Outcome o) {
    switch (o) {
        case Outcome::WHITE_WINS:
            return "1-0";
        case Outcome::BLACK_WINS:
            return "0-1";
        case Outcome::DRAW:
            return "1/2-1/2";
        case Outcome::TIME_FORFEIT:
            return "time forfeit";
        case Outcome::ILLEGAL_MOVE:
            return "ILLEGAL MOVE";
        case Outcome::MOVES_DIFFER:
            return "MOVES DIFFER";
        case Outcome::CRASH:
            return "CRASH";
        case Outcome::STALL:
            return "STALL";
    }
    return "?";
}

}  // namespace

int main(int argc, char* argv[]) {
    const Options o = parse_options(argc, argv);
    std::mt19937 rng(o.seed);
    std::vector<int> starts;
    // All start positions are drawn before any thread runs, so for a given seed game i gets the
    // same start whatever the concurrency. Draws are independent and may repeat, hence the
    // separate count of distinct starts at the end.
    for (int i = 0; i < o.games; i++)
        starts.push_back(std::uniform_int_distribution<int>(0, libchess::CHESS960_POSITIONS - 1)(rng));
    printf("%d games, %d at once, %g+%g s (margin %d ms), %s against itself, moves checked by %s\n", o.games,
           o.concurrency, o.base_ms / 1000.0, o.inc_ms / 1000.0, o.margin_ms, o.engine.c_str(),
           o.referee.c_str());

    std::atomic<int> next{0};
    std::mutex lock;
    std::vector<GameRecord> records;
    auto play_games = [&] {
        // The atomic counter hands each index to exactly one thread, and a thread ends when its
        // index reaches the number of games. The game itself runs outside the lock; only printing
        // and storing are serialised, so results appear in order of completion.
        for (int i; (i = next++) < o.games;) {
            const GameRecord g = play_game(i + 1, starts[i], o);
            std::lock_guard<std::mutex> guard(lock);
            printf("game %d (start %d): %s, %s, %d plies, %d castlings\n", g.number, g.start,
                   outcome_name(g.outcome), g.reason.c_str(), g.plies, g.castlings);
            fflush(stdout);
            records.push_back(g);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < o.concurrency; t++) threads.emplace_back(play_games);
    // The threads use main's locals by reference, and records is read below without the lock, so
    // all of them must have finished here.
    for (std::thread& t : threads) t.join();

    std::map<Outcome, int> by_outcome;
    std::map<std::string, int> by_reason;
    std::set<int> distinct_starts;
    long plies = 0, castlings = 0, games_with_castling = 0;
    for (const GameRecord& g : records) {
        by_outcome[g.outcome]++;
        // Reasons of faults are left out because many contain a FEN or a time and would hardly
        // ever group.
        if (g.outcome <= Outcome::DRAW) by_reason[g.reason]++;
        distinct_starts.insert(g.start);
        plies += g.plies;
        castlings += g.castlings;
        games_with_castling += g.castlings > 0;
    }
    printf("games %zu from %zu start positions: white %d, black %d, draws %d\n", records.size(),
           distinct_starts.size(), by_outcome[Outcome::WHITE_WINS], by_outcome[Outcome::BLACK_WINS],
           by_outcome[Outcome::DRAW]);
    for (const auto& [reason, n] : by_reason) printf("  %s: %d\n", reason.c_str(), n);
    // The ply total counts accepted moves only; a move that ended its game as illegal or late is
    // not in it.
    printf("moves checked %ld, castling moves %ld (in %ld games)\n", plies, castlings, games_with_castling);
    printf("illegal moves %d, legal move lists differing %d, crashes %d, stalls %d, time forfeits %d\n",
           by_outcome[Outcome::ILLEGAL_MOVE], by_outcome[Outcome::MOVES_DIFFER], by_outcome[Outcome::CRASH],
           by_outcome[Outcome::STALL], by_outcome[Outcome::TIME_FORFEIT]);
    // Differing move lists also set the exit status, while time forfeits are only reported.
    const bool faults = by_outcome[Outcome::ILLEGAL_MOVE] || by_outcome[Outcome::MOVES_DIFFER] ||
                        by_outcome[Outcome::CRASH] || by_outcome[Outcome::STALL];
    return faults ? 1 : 0;
}
