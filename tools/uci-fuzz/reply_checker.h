// SPDX-License-Identifier: GPL-3.0-or-later
// Checks every line the engine writes against the EngineModel: each go answered
// by exactly one bestmove (a perft by its counts, or after a stop by the counts
// so far and "perft stopped"), in order; bestmove, ponder move, pv and currmove
// legal in the position searched (and within searchmoves); "0000" only where
// there is no legal move; scores inside the band below the mate scores, a
// mate's pv a mate of that length; "wdl W D L" shown exactly when UCI_ShowWDL
// is on, summing to 1000 and agreeing with the score; the ponder move the reply
// of the pv reported last; readyok for each isready; the FEN of "fen"; the
// ponderhits the engine says it ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_model.h"

namespace ucifuzz {

struct Counts {
    uint64_t lines_sent = 0, searches_sent = 0, perfts_sent = 0;
    uint64_t searches_answered = 0, perfts_answered = 0, perfts_stopped = 0;
    uint64_t bestmoves_checked = 0, ponder_moves_checked = 0, pvs_checked = 0, wdl_checked = 0;
    uint64_t scores_checked = 0, readyoks = 0, fens_checked = 0, restarts = 0;
    uint64_t engine_reports = 0;  // "Thread N started/finished", "TASK TERMINATED": not UCI, but no fault
};

// Faults by kind; the first few of each kind are printed in full.
class Faults {
public:
    void add(const std::string& kind, const std::string& detail);
    const std::map<std::string, int>& by_kind() const { return by_kind_; }
    int total() const;

private:
    std::map<std::string, int> by_kind_;
};

class ReplyChecker {
public:
    ReplyChecker(EngineModel& model, Counts& counts, Faults& faults)
        : model_(model), counts_(counts), faults_(faults) {}
    void line(const std::string& text);
    // With nothing left to answer: the engine must have named every ponderhit it ignored.
    void check_quiet();

private:
    void info(const std::vector<std::string>& words, const std::string& text);
    void bestmove(const std::vector<std::string>& words, const std::string& text);
    void perft_count(const std::string& move, const std::string& count, const std::string& text);
    void perft_total(const std::string& count, const std::string& text);
    void perft_stopped(const std::vector<std::string>& words, const std::string& text);
    // The perft at the front of the queue; null (and a fault) if none.
    Job* perft_job(const std::string& text);
    // The running perft taken off the queue as answered (none, and a fault, when none runs).
    std::optional<Job> finish_perft(const std::string& text);
    // The position searched by the job at the front, with what was asked of it; null (and a fault) if none.
    Job* search_job(const std::string& text);
    // `text` is the engine's line, `note` what was expected instead.
    void fault(const std::string& kind, const Job* job, const std::string& text,
               const std::string& note = "");

    EngineModel& model_;
    Counts& counts_;
    Faults& faults_;
};

}  // namespace ucifuzz
