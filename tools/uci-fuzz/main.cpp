// SPDX-License-Identifier: GPL-3.0-or-later
// UCI command fuzz: drives the engine over pipes with a seeded random stream of
// commands (command_stream.h) and checks every reply (reply_checker.h). A hang
// (an answer overdue) or a crash is a fault with the last lines of the
// conversation printed; the engine is then started afresh and the stream goes
// on. Prints the counts and the faults by kind; exit status 1 after any fault.
//   uci-fuzz [--seed S] [--lines N] [--engine PATH] [--networks DIR] [--timeout SECONDS] [--transcript FILE]
#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <string>

#include "command_stream.h"
#include "engine_process.h"
#include "eval_files.h"
#include "reply_checker.h"
#include "tools/common/cli.h"

namespace {

using namespace ucifuzz;
using std::chrono::milliseconds;

constexpr const char* program = "uci-fuzz";
constexpr size_t last_lines_kept = 40;  // printed with a hang or a crash
constexpr int max_restarts = 50;        // then the run ends
// Keeps the waits in read_replies short, so that deadlines are looked at again about every 50 ms
// even while the engine prints nothing.
constexpr milliseconds read_slice(50);  // the longest single wait for a line

struct Options {
    unsigned seed = 1;
    long lines = 2000;
    std::string engine = VEK_BINARY;
    std::string networks = VEK_NETWORKS_DIR;
    milliseconds timeout{30000};
    std::string transcript;
};

Options parse_options(int argc, char* argv[]) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Each option takes a value, so a last argument standing alone must not get past this
        // line: argv[++i] would then be the null pointer at argv[argc].
        if (i + 1 >= argc) vekcli::fail(program, arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--seed")
            o.seed = unsigned(vekcli::parse_number(program, arg, value, 0, 4294967295.0));
        else if (arg == "--lines")
            o.lines = long(vekcli::parse_number(program, arg, value, 1, 1e9));
        else if (arg == "--engine")
            o.engine = value;
        else if (arg == "--networks")
            o.networks = value;
        else if (arg == "--timeout")
            o.timeout = milliseconds(long(1000 * vekcli::parse_number(program, arg, value, 1, 3600)));
        else if (arg == "--transcript")
            o.transcript = value;
        else
            vekcli::fail(program, "unknown option " + arg);
    }
    return o;
}

// How long read_replies reads.
enum class Until { TIME, READYOK, ALL_ANSWERED };

// One engine process at a time and the conversation with it.
class Session {
public:
    Session(const Options& o, EngineModel& model, ReplyChecker& checker, Counts& counts, Faults& faults)
        : o_(o), model_(model), checker_(checker), counts_(counts), faults_(faults) {
        if (!o.transcript.empty()) transcript_.open(o.transcript);
    }

    // Starts the engine and waits for uciok; false (a fault) when it does not come.
    bool start() {
        // The engine starts with no process before it: on a restart, lost() has already dropped
        // the old one.
        engine_ = std::make_unique<EngineProcess>(std::vector<std::string>{},
                                                  std::map<std::string, std::string>{}, false, o_.engine);
        send("uci");
        // The timeout applies to each line, not to the whole handshake. The loop ends without
        // uciok when one wait brings no line, and the lines read here are noted but not passed to
        // the checker.
        while (const auto line = engine_->read_line(o_.timeout)) {
            note("< " + *line);
            if (*line == "uciok") return true;
        }
        return lost("no-uciok", "no uciok after uci");
    }

    void send(const std::string& lines) {
        engine_->send(lines);
        // One call may carry several commands joined by newlines, with none after the last: "a\nb"
        // counts as 2 lines.
        counts_.lines_sent += uint64_t(std::count(lines.begin(), lines.end(), '\n') + 1);
        note("> " + lines);
    }

    // Reads and checks replies; false when the engine hung or died (the fault is counted, the process gone).
    bool read_replies(const Until until, const milliseconds duration = milliseconds(0)) {
        const Clock::time_point end = Clock::now() + duration;
        for (;;) {
            const Clock::time_point now = Clock::now();
            const bool ready = model_.readyok_due.empty();
            // With no answer owed there is nothing left to wait for, whatever the mode, unless a
            // plain reading time was asked for. This is also the moment to compare the ponderhit
            // counts, as check_quiet needs both queues empty.
            if (until != Until::TIME && ready && model_.jobs.empty()) {
                checker_.check_quiet();
                return true;
            }
            // READYOK may return while a search is still running; its job stays in the queue for
            // later calls.
            if ((until == Until::TIME && now >= end) || (until == Until::READYOK && ready)) return true;
            // Looking at the front job is enough because answers come in order. A job without a
            // deadline, such as an infinite search, can stay here indefinitely without a fault.
            if (!model_.jobs.empty() && model_.jobs.front().deadline && now > *model_.jobs.front().deadline) {
                const Job& job = model_.jobs.front();
                return lost(job.kind == Job::Kind::PERFT ? "no-perft-answer" : "no-bestmove",
                            "\"" + job.line + "\" in " + job.root.fen() + " unanswered");
            }
            // Measured from when the oldest unanswered isready was sent, not from the start of
            // this call.
            if (!ready && now > model_.readyok_due.front() + o_.timeout)
                return lost("no-readyok", "isready unanswered");
            // With 120 ms left the waits are about 50, 50 and 20 ms. A remainder below 1 ms would
            // be cut to 0, so it is raised to 1 ms.
            const milliseconds wait = until == Until::TIME
                                          ? std::clamp(std::chrono::duration_cast<milliseconds>(end - now),
                                                       milliseconds(1), read_slice)
                                          : read_slice;
            // Tells silence from a closed pipe. An empty read that took under 25 ms of a full 50
            // ms slice means the output has ended. Shorter waits are not judged, since half of a
            // few milliseconds is too little to tell; a later full slice finds the end.
            const Clock::time_point asked = Clock::now();
            if (const auto line = engine_->read_line(wait)) {
                note("< " + *line);
                checker_.line(*line);
            } else if (wait >= read_slice && Clock::now() - asked < wait / 2) {
                return lost("crash", "end of output");  // read_line returns early only at the end of output
            }
        }
    }

    // Sends quit; every reply left is checked, and the engine must exit with status 0.
    void quit() {
        send("quit");
        // Lines that arrive after quit go through the same checks, so a late bestmove is still
        // matched with its job.
        for (const std::string& line : engine_->read_all(o_.timeout)) {
            note("< " + line);
            checker_.line(line);
        }
        const int status = engine_->wait_exit(o_.timeout);
        if (status != 0)
            faults_.add(status < 0 ? "no-exit" : "exit-status", "quit gave " + exit_text(status));
    }

private:
    // Negative means the process did not exit in time, and above 128 means it died from a signal:
    // 139 reads as "signal 11".
    static std::string exit_text(const int status) {
        if (status < 0) return "no exit (killed)";
        if (status > 128) return "signal " + std::to_string(status - 128);
        return "exit status " + std::to_string(status);
    }

    // Common end of a failed conversation. It returns false so that callers can return its result
    // directly, and it leaves engine_ null: start() must run before the next send().
    bool lost(const std::string& kind, const std::string& what) {
        // After a crash the output has ended, so waiting lets the process finish and give its
        // signal or status. A hung engine gets no further time.
        const int status = engine_->wait_exit(kind == "crash" ? o_.timeout : milliseconds(0));
        std::string detail =
            what + " (network " + model_.network + "), engine " + exit_text(status) + "; last lines:";
        for (const std::string& line : last_lines_) detail += "\n    " + line;
        faults_.add(kind, detail);
        // Noted after the detail is built, so the marker does not appear in its own list of last
        // lines.
        note("!! " + kind + ": " + what);
        engine_.reset();
        return false;
    }

    void note(const std::string& line) {
        last_lines_.push_back(line);
        // Bounds the memory to 40 entries, while the transcript gets the whole conversation. A
        // send of several commands is one entry.
        if (last_lines_.size() > last_lines_kept) last_lines_.pop_front();
        if (transcript_.is_open()) transcript_ << line << '\n';
    }

    // References to objects in main, which must outlive the session.
    const Options& o_;
    EngineModel& model_;
    ReplyChecker& checker_;
    Counts& counts_;
    Faults& faults_;
    std::unique_ptr<EngineProcess> engine_;
    std::deque<std::string> last_lines_;
    std::ofstream transcript_;
};

void report(const Options& o, const Counts& c, const Faults& faults) {
    // The casts match %llu, since uint64_t is a different type on different platforms.
    std::printf("uci-fuzz: seed %u, %llu lines sent to %s, engine restarts %llu\n", o.seed,
                (unsigned long long)c.lines_sent, o.engine.c_str(), (unsigned long long)c.restarts);
    std::printf("go sent: %llu searches, %llu perfts; answered: %llu bestmoves, %llu perfts (%llu stopped)\n",
                (unsigned long long)c.searches_sent, (unsigned long long)c.perfts_sent,
                (unsigned long long)c.searches_answered, (unsigned long long)c.perfts_answered,
                (unsigned long long)c.perfts_stopped);
    std::printf(
        "checked: %llu bestmoves, %llu ponder moves, %llu pvs, %llu scores, %llu wdl, %llu readyok, %llu "
        "fen\n",
        (unsigned long long)c.bestmoves_checked, (unsigned long long)c.ponder_moves_checked,
        (unsigned long long)c.pvs_checked, (unsigned long long)c.scores_checked,
        (unsigned long long)c.wdl_checked, (unsigned long long)c.readyoks,
        (unsigned long long)c.fens_checked);
    std::printf("engine reports outside UCI (Thread N started/finished, TASK TERMINATED): %llu\n",
                (unsigned long long)c.engine_reports);
    std::printf("faults: %d\n", faults.total());
    for (const auto& [kind, n] : faults.by_kind()) std::printf("  %s: %d\n", kind.c_str(), n);
}

}  // namespace

int main(int argc, char* argv[]) {
    const Options o = parse_options(argc, argv);
    // Declared before the session, so destroyed after it: the scratch files still exist while an
    // engine may read them.
    const EvalFiles eval_files(o.networks, o.seed);
    EngineModel model;
    Counts counts;
    Faults faults;
    ReplyChecker checker(model, counts, faults);
    // The stream and the checker share one model: the stream adds jobs as it makes commands, the
    // checker takes them off as answers arrive.
    CommandStream stream(o.seed, model, eval_files.values(), o.timeout);
    Session session(o, model, checker, counts, faults);
    std::printf("uci-fuzz: seed %u, %ld lines, %s, %zu networks from %s\n", o.seed, o.lines, o.engine.c_str(),
                eval_files.networks(), o.networks.c_str());

    bool running = session.start();
    // The highest job id counted so far. A new go shows as a higher id at the back of the queue:
    // after 6, a 7 is counted once, and an isready that leaves 7 at the back adds nothing. This
    // needs ids that keep rising across restarts.
    int last_job = 0;
    // Counts lines, not commands, and includes the "uci" of each start. The last command may carry
    // the total past the limit.
    while (running && long(counts.lines_sent) < o.lines) {
        const Command command = stream.next();
        if (!model.jobs.empty() && model.jobs.back().id > last_job) {
            last_job = model.jobs.back().id;
            (model.jobs.back().kind == Job::Kind::PERFT ? counts.perfts_sent : counts.searches_sent)++;
        }
        session.send(command.line);
        if (session.read_replies(command.wait_for_readyok ? Until::READYOK : Until::TIME, command.read_for))
            continue;
        // The 51st lost engine ends the run. Clearing running also skips the closing drain, which
        // needs a live engine.
        if (int(++counts.restarts) > max_restarts) {
            std::printf("uci-fuzz: more than %d restarts, giving up\n", max_restarts);
            running = false;
            break;
        }
        // The model must be back at the defaults before the new process gets its first command, or
        // its replies would be checked against the old engine's state.
        stream.restart();
        running = session.start();
    }
    if (running) {
        // A pondering or infinite search has no answer due until it is stopped, so the drain below
        // could wait forever without this.
        session.send(stream.stop().line);
        // This isready does not come from the stream, so it is entered by hand; otherwise its
        // readyok would count as a fault.
        model.readyok_due.push_back(Clock::now());
        session.send("isready");
        // After a failed drain the process is already gone and quit must not be sent.
        if (session.read_replies(Until::ALL_ANSWERED)) session.quit();
    }
    report(o, counts, faults);
    return faults.total() ? 1 : 0;
}
