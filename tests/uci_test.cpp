// SPDX-License-Identifier: GPL-3.0-or-later
#include "libchess/uci.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

using namespace libchess;

namespace {

// Drives UCIService through string streams and checks the command loop, option handling, the
// position and go parsers and the way output is written. The Loop fixture feeds whole scripts to
// run() and records what the handlers see; its fake go blocks until a stop arrives, so counts of
// stops and finished searches reveal the order in which the service stops, joins and calls. The
// parser tests need no loop: they call the static parse functions on the text after the command
// word. The option and output tests build services of their own, with fresh streams, so nothing
// carries over between cases.
const std::string STARTPOS = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Flattens the parsed parameters into one line, in a fixed field order rather than the order of
// the input, so a table of strings can cover all fields at once. "depth 7 movetime 500" therefore
// becomes "movetime=500 depth=7". Rejected and unknown words come last.
std::string describe(const UCIGoParameters& go) {
    std::string text;
    // Generic because the fields need not share one integer type. It tests whether the optional is
    // set, not its value, so an explicit "depth 0" still shows as "depth=0".
    auto add = [&](const char* name, const auto& field) {
        if (field) text += std::string(" ") + name + "=" + std::to_string(*field);
    };
    add("nodes", go.nodes);
    add("movetime", go.movetime);
    add("depth", go.depth);
    add("wtime", go.wtime);
    add("winc", go.winc);
    add("btime", go.btime);
    add("binc", go.binc);
    add("movestogo", go.movestogo);
    add("mate", go.mate);
    if (go.infinite) text += " infinite";
    if (go.ponder) text += " ponder";
    // An empty list still prints "searchmoves:", which keeps a bare "searchmoves" distinct from
    // its absence.
    if (go.searchmoves) {
        text += " searchmoves:";
        for (const auto& move : *go.searchmoves) text += " " + move;
    }
    if (go.perft) text += " perft=" + std::to_string(*go.perft);
    for (const auto& field : go.rejected) text += " rejected " + field;
    for (const auto& word : go.unknown) text += " unknown " + word;
    // Each piece starts with a space, so the first character is dropped. The empty case is split
    // off because substr(1) on an empty string throws std::out_of_range.
    return text.empty() ? text : text.substr(1);
}

// A service with fake handlers. The fake go handler blocks until the stop
// handler has been called for it, like an infinite search.
class Loop : public ::testing::Test {
protected:
    // Registers the three handlers that run() insists on. They share the counters and vectors
    // under `mutex`, since the go handler runs on a thread of its own while the loop goes on
    // reading commands.
    void SetUp() override {
        service = std::make_unique<UCIService>("Vek v3.1", "Ostrik", out, in);
        service->register_position_handler([this](const UCIPositionParameters& p) {
            std::lock_guard lock(mutex);
            positions.push_back(p);
            events.push_back("position after " + std::to_string(go_finished) + " finished");
        });
        service->register_go_handler([this](const UCIGoParameters& p) {
            std::unique_lock lock(mutex);
            gos.push_back(p);
            const int index = go_started++;
            // Search number `index` waits for stop number index + 1: the first needs stops >= 1,
            // the second stops >= 2. Counting instead of using a flag means a stop that comes
            // before the wait begins is not lost, and an old stop cannot release a later search.
            // The wait gives up the mutex, so the stop handler can take it.
            stopped.wait(lock, [&] { return stops > index; });
            go_finished++;
        });
        service->register_stop_handler([this] {
            std::lock_guard lock(mutex);
            stops++;
            // Snapshot of the output at the moment of the stop, to prove what had been printed
            // while the search was still blocked. A later stop overwrites it.
            out_at_stop = out.str();
            stopped.notify_all();
        });
    }
    // Runs the loop over `input`; returns what followed the last "uci" answer.
    std::string run(const std::string& input) {
        // A previous run leaves the stream at end of file; without clearing that state the next
        // run could not read its new input.
        in.clear();
        in.str(input);
        service->run();
        const std::string text = out.str();
        // `out` keeps growing over several runs, and run() prints a uci answer of its own before
        // reading commands. Searching from the back skips all earlier output; 6 is the length of
        // "uciok\n".
        const auto end = text.rfind("uciok\n");
        return end == std::string::npos ? text : text.substr(end + 6);
    }

    // The streams are declared before the service so that they are destroyed after it: the service
    // goes on using them, which is why run() can refill `in` later.
    std::istringstream in;
    std::ostringstream out;
    std::unique_ptr<UCIService> service;
    std::mutex mutex;
    std::condition_variable stopped;
    int stops = 0, go_started = 0, go_finished = 0;
    std::string out_at_stop;
    std::vector<UCIPositionParameters> positions;
    std::vector<UCIGoParameters> gos;
    std::vector<std::string> events;
};

TEST_F(Loop, UciAnswerGroupsOptionsBySpinStringCheck) {
    // The kinds are registered in mixed order on purpose. The answer groups them, but inside a
    // group the registration order stays: Threads before Hash, UCI_EngineAbout before
    // UCI_Opponent. An empty string default is shown as "<empty>".
    UCIButtonOption clear("Clear Hash", nullptr);
    UCICheckOption ponder("Ponder", false, nullptr);
    UCISpinOption threads("Threads", 1, 1, 65536, nullptr);
    UCIStringOption about("UCI_EngineAbout", "https://example.org/vek", nullptr);
    UCISpinOption hash("Hash", 16, 1, 1024, nullptr);
    UCIStringOption opponent("UCI_Opponent", "", nullptr);
    UCICheckOption trace("Trace", true, nullptr);
    for (UCIOption* option :
         std::initializer_list<UCIOption*>{&clear, &ponder, &threads, &about, &hash, &opponent, &trace})
        service->register_option(*option);
    const std::string answer =
        "id name Vek v3.1\n"
        "id author Ostrik\n"
        "option name Threads type spin default 1 min 1 max 65536\n"
        "option name Hash type spin default 16 min 1 max 1024\n"
        "option name UCI_EngineAbout type string default https://example.org/vek\n"
        "option name UCI_Opponent type string default <empty>\n"
        "option name Ponder type check default false\n"
        "option name Trace type check default true\n"
        "option name Clear Hash type button\n"
        "uciok\n";
    // The defaults stay the defaults, whatever was set since.
    run("uci\nsetoption name Threads value 8\nsetoption name UCI_Opponent value Bob\n"
        "setoption name Trace value false\nuci\n");
    // Three answers for two "uci" commands: the first is the one run() prints on its own at the
    // start.
    EXPECT_EQ(out.str(), answer + answer + answer);
}

TEST(UciService, MissingHandlerThrows) {
    // Leaves out one handler per round: 0 position, 1 go, 2 stop. The "quit" in the input lets a
    // run that fails to throw end normally and reach ADD_FAILURE. The empty output shows that the
    // check comes before the uci answer.
    for (int missing = 0; missing < 3; missing++) {
        std::istringstream input("quit\n");
        std::ostringstream output;
        UCIService bare("n", "a", output, input);
        if (missing != 0) bare.register_position_handler([](const UCIPositionParameters&) {});
        if (missing != 1) bare.register_go_handler([](const UCIGoParameters&) {});
        if (missing != 2) bare.register_stop_handler([] {});
        try {
            bare.run();
            ADD_FAILURE() << "no exception with handler " << missing << " missing";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Must register a position, go and stop handler!");
        }
        EXPECT_EQ(output.str(), "");
    }
}

TEST_F(Loop, StandardAnswersAndIgnoredLines) {
    // Blank lines and a "stop" without a search are passed over silently, a trailing carriage
    // return does not spoil a command, and the "isready" after "quit" is never answered, hence
    // just two "readyok".
    EXPECT_EQ(run("isready\nponderhit\n\n   \nfoo bar\nstop\nisready\r\nquit\nisready\n"),
              "readyok\ninfo string ponderhit without a ponder search, ignored\n"
              "info string unknown command \"foo\", ignored\nreadyok\n");
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(positions.empty());
    EXPECT_TRUE(gos.empty());
}

TEST_F(Loop, SetoptionParsing) {
    struct Case {
        std::string line, calls;
        std::string reply = "";  // after "uciok"
    };
    const std::string no_name = "info string setoption needs \"name\" and the option's name\n";
    // Threads accepts 1 to 65536, so 0 and 65537 sit just outside; bad numbers are dropped without
    // a message. For a check, "true" and "1" mean on and "yes" counts as off, with the handler
    // called although the value was already false. Runs of spaces in a name collapse, while quotes
    // preserve them in a value.
    const Case cases[] = {
        {"setoption name Threads value 4", "Threads=4"},
        {"setoption name threads value 8", "Threads=8"},
        {"setoption name Threads value 0", ""},
        {"setoption name Threads value 65537", ""},
        {"setoption name Threads value 12abc", ""},
        {"setoption name Threads value", ""},
        {"setoption name Threads value -3", ""},
        {"setoption name Ponder value true", "Ponder=1"},
        {"setoption name Ponder value 1", "Ponder=1"},
        {"setoption name Ponder value yes", "Ponder=0"},
        {"setoption name Book File value \"my  book.bin\" rest", "Book File=my  book.bin"},
        {"setoption name Book File value one two", "Book File=one two"},  // GUIs do not quote
        {"setoption name UCI_Opponent value GM 2800 human Foo Bar ", "UCI_Opponent=GM 2800 human Foo Bar"},
        {"setoption name UCI_Opponent value \"GM Foo\"", "UCI_Opponent=GM Foo"},
        {"setoption name Book   File value one", "Book File=one"},
        {"setoption name UCI_Opponent value \"\"", "UCI_Opponent="},
        {"setoption name UCI_Opponent value <empty>", "UCI_Opponent="},
        {"setoption name UCI_Opponent value", "UCI_Opponent="},
        {"setoption name UCI_Opponent", "UCI_Opponent="},
        {"setoption name Clear Hash", "Clear Hash="},
        {"setoption name clear hash value now", "Clear Hash="},
        {"setoption name Unknown value 3", "", "info string unknown option \"Unknown\", ignored\n"},
        {"setoption Threads value 3", "", no_name},
        {"setoption", "", no_name},
    };
    for (const auto& c : cases) {
        std::string calls;
        // run() is called from this thread, so comparing ids proves that option handlers execute
        // on the loop's thread and not on another one.
        const auto loop_thread = std::this_thread::get_id();
        auto record = [&](const std::string& name, const std::string& value) {
            EXPECT_EQ(std::this_thread::get_id(), loop_thread);
            // Calls are appended with no separator, so a handler called twice gives
            // "Threads=4Threads=4" and fails the comparison.
            calls += name + "=" + value;
        };
        UCISpinOption threads("Threads", 2, 1, 65536,
                              [&](const int& v) { record("Threads", std::to_string(v)); });
        UCICheckOption ponder("Ponder", false, [&](const bool& v) { record("Ponder", v ? "1" : "0"); });
        UCIStringOption book("Book File", "x", [&](const std::string& v) { record("Book File", v); });
        UCIStringOption opponent("UCI_Opponent", "x",
                                 [&](const std::string& v) { record("UCI_Opponent", v); });
        UCIButtonOption clear("Clear Hash", [&] { record("Clear Hash", ""); });
        std::istringstream input(c.line + "\n");
        std::ostringstream output;
        UCIService options_service("n", "a", output, input);
        for (UCIOption* o : std::initializer_list<UCIOption*>{&threads, &ponder, &book, &opponent, &clear})
            options_service.register_option(*o);
        options_service.register_position_handler([](const UCIPositionParameters&) {});
        options_service.register_go_handler([](const UCIGoParameters&) {});
        options_service.register_stop_handler([] {});
        options_service.run();
        EXPECT_EQ(calls, c.calls) << c.line;
        // No call alone would not prove a refusal: the option must also still hold its default of
        // 2.
        if (c.calls.empty()) {
            EXPECT_EQ(threads.value(), 2) << c.line;
        }
        // With an empty c.reply this demands that nothing at all follows "uciok".
        EXPECT_TRUE(output.str().ends_with("uciok\n" + c.reply)) << c.line << "\n" << output.str();
    }
}

// The optional move list separates a missing "moves" word (nullopt) from "moves" with nothing
// after it (an empty list). Extra spaces in a FEN are squeezed, but a four-field FEN is passed on
// as it is, without counters being added.
TEST(UciParse, Position) {
    using Moves = std::optional<std::vector<std::string>>;
    const std::string bare = "8/8/8/8/8/8/8/K6k w - - 0 1";
    struct Case {
        std::string rest;
        std::optional<std::pair<std::string, Moves>> expected;
    };
    const Case cases[] = {
        {"startpos", {{STARTPOS, std::nullopt}}},
        {"startpos moves e2e4 e7e5", {{STARTPOS, Moves({"e2e4", "e7e5"})}}},
        {"startpos moves", {{STARTPOS, Moves(std::vector<std::string>{})}}},
        {"fen " + bare, {{bare, std::nullopt}}},
        {"fen " + bare + " moves a1a2", {{bare, Moves({"a1a2"})}}},
        {"fen  8/8/8/8/8/8/8/K6k   w - -", {{"8/8/8/8/8/8/8/K6k w - -", std::nullopt}}},
        {"", std::nullopt},
        {"fen", std::nullopt},
        {"fen moves e2e4", std::nullopt},
        {"startfen moves e2e4", std::nullopt},
    };
    for (const auto& c : cases) {
        std::istringstream rest(c.rest);
        const auto parsed = UCIService::parse_position(rest);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.rest;
        if (!parsed) continue;
        EXPECT_EQ(parsed->fen(), c.expected->first) << c.rest;
        EXPECT_EQ(parsed->move_list(), c.expected->second) << c.rest;
    }
}

// A keyword with a missing value does not swallow the next keyword: "depth wtime 5" rejects depth
// and still sets wtime. A malformed value is consumed along with its keyword. Clock times may be
// negative, increments may not. A bad or zero perft is rejected yet leaves perft set to 0, so the
// request remains recognisable as a perft.
TEST(UciParse, Go) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"wtime 300000 btime 299000 winc 1000 binc 2000 movestogo 30",
         "wtime=300000 winc=1000 btime=299000 binc=2000 movestogo=30"},
        {"depth 7 nodes 123456789012 movetime 500", "nodes=123456789012 movetime=500 depth=7"},
        {"infinite", "infinite"},
        {"ponder wtime 1000", "wtime=1000 ponder"},
        {"searchmoves e2e4 d2d4 wtime 100", "wtime=100 searchmoves: e2e4 d2d4"},
        {"searchmoves", "searchmoves:"},
        {"wtime -50", "wtime=-50"},  // an overdrawn clock
        {"wtime 3000000000 btime 9000000000000 winc 2147483648", "wtime=3000000000 winc=2147483648 btime=9000000000000"},
        {"depth x movetime 10", "movetime=10 rejected depth \"x\""},
        {"depth", "rejected depth"},
        {"depth wtime 5", "wtime=5 rejected depth"},
        {"depth 99999999999", "rejected depth \"99999999999\""},
        {"depth 5abc", "rejected depth \"5abc\""},
        {"depth 1x", "rejected depth \"1x\""},
        {"depth -1", "rejected depth \"-1\""},  // -1 would be no depth limit
        {"nodes -5", "rejected nodes \"-5\""},
        {"movetime -1 depth 3", "depth=3 rejected movetime \"-1\""},
        {"wtime 1e5 btime 1e5", "rejected wtime \"1e5\" rejected btime \"1e5\""},
        {"wtime 1000 winc -10 movestogo -1", "wtime=1000 rejected winc \"-10\" rejected movestogo \"-1\""},
        {"depth 0 movetime 0 nodes 0", "nodes=0 movetime=0 depth=0"},
        {"mate 3 depth 2", "depth=2 mate=3"},
        {"mate x infinite", "infinite rejected mate \"x\""},
        {"mate -3", "mate=-3"},  // refused by the go handler, in its own words
        {"bogus 4 infinite", "infinite unknown bogus unknown 4"},
        {"perft 3", "perft=3"},
        {"perft 0", "perft=0 rejected perft \"0\""},
        {"perft x", "perft=0 rejected perft \"x\""},
        {"perft", "perft=0 rejected perft"},
        {"searchmoves e2e4 perft 2", "searchmoves: e2e4 perft=2"},
        {"depth 3 perfect", "depth=3 unknown perfect"},
    };
    for (const auto& [rest, expected] : cases) {
        std::istringstream line(rest);
        EXPECT_EQ(describe(UCIService::parse_go(line)), expected) << rest;
    }
}

// The event text holds the number of finished searches when the position handler ran; 1 means the
// search had been stopped and joined first. The garbage line never reaches the handler, and
// neither it nor "quit" causes a second stop, as no search is left.
TEST_F(Loop, PositionStopsTheGoAndReachesTheHandler) {
    const std::string text = run("go infinite\nposition startpos moves e2e4\nposition garbage\nquit\n");
    EXPECT_EQ(text, "info string position needs startpos or fen\n");
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].fen(), STARTPOS);
    EXPECT_EQ(positions[0].move_list(), std::vector<std::string>{"e2e4"});
    EXPECT_EQ(events, std::vector<std::string>{"position after 1 finished"});
    EXPECT_EQ(stops, 1);
}

TEST_F(Loop, IsreadyAnsweredDuringSearch) {
    // The fake search can end only through the stop that "quit" triggers, so a "readyok" in the
    // snapshot taken there must have been printed while the search was still going.
    run("go infinite\nisready\nquit\n");
    EXPECT_TRUE(out_at_stop.ends_with("uciok\nreadyok\n")) << out_at_stop;
    EXPECT_EQ(go_finished, 1);  // quit joined the go thread
    ASSERT_EQ(gos.size(), 1u);
    EXPECT_TRUE(gos[0].infinite);
}

TEST_F(Loop, EachGoStopsAndJoinsThePreviousOne) {
    // The fake go ignores its depth and blocks. The second go brings stop 1 and frees the first;
    // the first "stop" brings stop 2 and frees the second; the last "stop" finds no search and
    // adds nothing.
    run("go depth 3\ngo depth 4\nstop\nstop\n");
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(go_finished, 2);
    ASSERT_EQ(gos.size(), 2u);
    EXPECT_EQ(gos[1].depth, 4);
}

// The handler gets a ponderhit only while a go thread is present; the go keeps running.
TEST_F(Loop, PonderhitReachesTheHandlerOnlyDuringAGo) {
    int ponderhits = 0;
    service->register_ponderhit_handler([&] { ponderhits++; });
    // Two hits arrive before the stop and are counted; the third comes after it and gets the
    // message instead. The single stop shows that a ponderhit does not end the search.
    EXPECT_EQ(run("go ponder\nponderhit\nponderhit\nstop\nponderhit\nquit\n"),
              "info string ponderhit without a ponder search, ignored\n");
    EXPECT_EQ(ponderhits, 2);
    EXPECT_EQ(stops, 1);
    ASSERT_EQ(gos.size(), 1u);
    EXPECT_TRUE(gos[0].ponder);
}

TEST_F(Loop, EndOfInputEndsRunAndJoinsTheGo) {
    // There is neither "stop" nor "quit" here, so the end of input must itself call the stop
    // handler; joining without that would hang on the blocked fake search.
    run("go infinite\n");
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(go_finished, 1);
}

TEST_F(Loop, ExtraCommandsFirstWithTheRestOfTheLine) {
    std::vector<std::string> calls;
    // The final argument, true, has a running search stopped and joined before the handler is
    // called: "perft" sees 1 finished search, while "status", registered with false, still sees 0.
    service->register_handler(
        "perft",
        [&](std::istringstream& rest) {
            std::string a, b;
            rest >> a >> b;
            calls.push_back("perft " + a + "," + b + " after " + std::to_string(go_finished));
        },
        true);
    service->register_handler(
        "status",
        [&](std::istringstream&) { calls.push_back("status after " + std::to_string(go_finished)); }, false);
    // A registered handler takes precedence over the built-in command of the same name, which is
    // why the expected output contains no "readyok".
    service->register_handler(
        "isready", [&](std::istringstream&) { calls.push_back("own isready"); }, false);
    EXPECT_EQ(run("go infinite\nstatus\nperft 5 x\nperft\nisready\nquit\n"), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"status after 0", "perft 5,x after 1", "perft , after 1",
                                               "own isready"}));
    EXPECT_EQ(stops, 1);
}

TEST_F(Loop, HandlerExceptionsDoNotEndTheLoop) {
    // Replaces the fixture's handler. The parser accepts "x" as a FEN, so it is the handler's
    // exception that gets reported, and the final "readyok" shows the loop went on.
    service->register_position_handler(
        [](const UCIPositionParameters&) { throw std::runtime_error("bad fen"); });
    service->register_handler(
        "boom", [](std::istringstream&) { throw std::out_of_range("stoi"); }, false);
    EXPECT_EQ(run("position fen x\nboom\nisready\n"),
              "info string position failed: bad fen\ninfo string boom failed: stoi\nreadyok\n");

    // The go thread's own exception; nothing else writes meanwhile.
    service->register_go_handler([](const UCIGoParameters&) { throw std::runtime_error("no threads"); });
    // The fixture's stop handler copies out.str(), which could overlap with the go thread writing
    // its failure message, so a handler that does nothing takes its place.
    service->register_stop_handler([] {});
    EXPECT_EQ(run("go\n"), "info string go failed: no threads\n");
}

// Records every chunk handed to the stream buffer.
class ChunkRecorder : public std::streambuf {
public:
    std::vector<std::string> chunks;

protected:
    // The buffer has no storage of its own, so each block write arrives here whole and becomes one
    // chunk. Returning n reports all of it as accepted; a smaller count would put the stream into
    // an error state.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        chunks.emplace_back(s, n);
        return n;
    }
    // Receives characters written one at a time. Each becomes its own chunk, so a line whose
    // newline is written separately shows up as two.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) chunks.emplace_back(1, char(c));
        return c;
    }
};

TEST(UciOutput, EveryLineIsOneWrite) {
    ChunkRecorder recorder;
    std::ostream out(&recorder);
    UCIService::bestmove("e2e4", std::nullopt, out);
    UCIService::bestmove("e7e8q", "d7d8", out);
    EXPECT_EQ(recorder.chunks, (std::vector<std::string>{"bestmove e2e4\n", "bestmove e7e8q ponder d7d8\n"}));

    recorder.chunks.clear();
    UCISpinOption hash("Hash", 16, 1, 1024, nullptr);
    std::istringstream in("isready\nposition\n");
    UCIService service("Vek v3.1", "Ostrik", out, in);
    service.register_option(hash);
    service.register_position_handler([](const UCIPositionParameters&) {});
    service.register_go_handler([](const UCIGoParameters&) {});
    service.register_stop_handler([] {});
    service.run();
    // Four lines for the uci answer (name, author, Hash, uciok), one "readyok", and one message
    // for the bare "position".
    ASSERT_EQ(recorder.chunks.size(), 6u);
    for (const auto& chunk : recorder.chunks) {
        // The first newline must also be the last character, which rules out both two lines in one
        // write and a line without its end.
        EXPECT_EQ(chunk.find('\n'), chunk.size() - 1) << chunk;
    }
}

}  // namespace
