// SPDX-License-Identifier: GPL-3.0-or-later
// The whole engine (main_task with the real UCI handlers, search threads and
// table) on a console session built from the input: "uci", then one command per
// choice (positions, searches with small limits, options, console commands,
// garbage), then "quit". Like a GUI it sends "stop" before "setoption".
#include <array>
#include <string>

#include "frontend.h"
#include "fuzz.h"
#include "inbuf.h"
#include "main.h"

namespace {

// Turns fuzz bytes into the text of a console session and runs the engine on it through a
// redirected standard input. LLVMFuzzerTestOneInput() calls command() repeatedly, and each call
// draws bytes from the shared fuzz_input to pick a command and its arguments from these tables.
// The full session is written to a file before main_task() starts, so the engine's timing does not
// affect which commands it is given.
const std::array<const char*, 8> fens = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k3/8/8/8/8/8/8/4K2R w K - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",     // stalemate
    "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1",  // checkmate
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/P7/8/8/8/8/7p/k6K w - - 0 1",
};
// Picked without regard to the position, so many are illegal where they land; "a1a1" and "zz" are
// legal nowhere.
const std::array<const char*, 12> moves = {"e2e4", "e7e5",  "g1f3", "b8c6", "e1g1", "a7a8q",
                                           "e5f6", "h2h1n", "a1a1", "zz",   "e2e5", "0000"};
const std::array<const char*, 12> console = {"eval", "fen", "d",       "display", "status", "help",
                                             "vek",  "max", "perft 1", "perft 2", "perft",  "ponderhit"};
// Edge cases for number parsing: 2147483648 is one above the largest signed 32-bit value, and the
// twenty nines do not fit in 64 bits.
const std::array<const char*, 8> numbers = {"0", "1", "-1", "abc", "2147483648", "99999999999999999999",
                                            "3", ""};

std::string number(fuzz_input& in, unsigned below) {
    // One draw covers both ranges: with below = 4, picks 0 to 3 give "1" to "4", and picks 4 to 11
    // index numbers.
    const unsigned pick = in.below(below + numbers.size());
    return pick < below ? std::to_string(pick + 1) : numbers[pick - below];
}

// Text from the input with the commands that would leave the session (text
// interface, whole games, deep perft, the benchmark) taken out.
std::string garbage(fuzz_input& in) {
    std::string text = in.line(40);
    for (const char* word : {"tui", "play", "perft", "go", "setoption", "bench"})
        if (text.starts_with(word)) text = "x" + text;
    return text;
}

std::string command(fuzz_input& in) {
    // Values 0 to 12 have their own case and 13 falls to garbage(). If the input runs out inside a
    // command, the remaining draws are 0, so the command is still completed.
    switch (in.below(14)) {
        case 0: {
            std::string line = in.byte() % 2 ? "position startpos"
                                             : std::string("position fen ") + fens[in.below(fens.size())];
            if (in.byte() % 2) {
                line += " moves";
                // Zero to five moves; with zero the line ends in a bare "moves".
                for (unsigned n = in.below(6); n > 0; n--)
                    line += std::string(" ") + moves[in.below(moves.size())];
            }
            return line;
        }
        case 1:
            return "position fen " + garbage(in);
        case 2:
            return "go depth " + number(in, 4);
        case 3:
            return "go nodes " + number(in, 3000);
        case 4:
            return "go movetime " + number(in, 20);
        case 5:
            return "go wtime " + number(in, 200) + " btime " + number(in, 200) + " winc " + number(in, 10) +
                   " binc " + number(in, 10) + (in.byte() % 2 ? " movestogo " + number(in, 40) : "");
        case 6:
            return in.byte() % 2 ? "go infinite" : "go ponder searchmoves e2e4 d2d4";
        case 7:
            return "stop";
        case 8:
            return "isready";
        case 9: {
            static const std::array<const char*, 6> names = {"Threads", "Hash",         "Ponder",
                                                             "Trace",   "UCI_Opponent", "NoSuchOption"};
            const char* name = names[in.below(names.size())];
            // The names are char pointers, so they are wrapped in std::string to compare text
            // rather than addresses.
            std::string value = std::string(name) == "Ponder" || std::string(name) == "Trace"
                                    ? (in.byte() % 2 ? "true" : "false")
                                    : number(in, 3);
            // One choice yields two console lines, with the search stopped before the option
            // changes.
            return std::string("stop\nsetoption name ") + name + " value " + value;
        }
        case 10:
            return "ucinewgame";
        case 11:
            return console[in.below(console.size())];
        case 12:
            return "uci";
        default:
            return garbage(in);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine talks a lot; the fuzzer reports on standard error.
    FUZZ_CHECK(freopen("/dev/null", "w", stdout));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in(data, size);
    std::string session = "uci\n";
    // The cap of 40 bounds the length of a run, however long the input is. An empty input still
    // gives "uci" and "quit".
    for (int n = 0; n < 40 && !in.empty(); n++) session += command(in) + "\n";
    session += "quit\n";

    // The path is made once per process, and the file is overwritten for each input.
    static const std::string path = fuzz_temp_path("console");
    fuzz_write_file(path, reinterpret_cast<const uint8_t*>(session.data()), session.size());
    // Reopened on every run, because the previous session has already consumed its standard input.
    FUZZ_CHECK(freopen(path.c_str(), "r", stdin));
    is.clear();

    allocate_threads(1);
    main_task();
    // Checked after each session, so leftover state is reported against the input that caused it,
    // not a later one.
    FUZZ_CHECK(sp.empty());
    return 0;
}
