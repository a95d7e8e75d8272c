// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply_checker.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>

#include "score.h"

namespace ucifuzz {

namespace {

// Limits the printing alone; the counts go on.
constexpr int faults_printed_per_kind = 5;
constexpr int wdl_total = 1000;
// Compared with the engine's output as a whole line, so a change of wording in the engine must be
// made here too.
const std::string ponderhit_ignored_line = "info string ponderhit without a ponder search, ignored";
const std::string network_loaded_prefix = "info string EvalFile: network ", network_loaded_suffix = " loaded";
// Fields of an info line with one value each (ebf has a decimal point).
const std::set<std::string> single_value_fields = {"depth", "seldepth", "nodes",    "ebf",           "time",
                                                   "nps",   "tbhits",   "hashfull", "currmovenumber"};

// Accepts a text only if the whole of it is a number in range: "-5" gives -5, while "", "12x",
// "1.5" and an overflowing value give none.
std::optional<long long> number(const std::string& text) {
    long long v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Lines the engine prints outside UCI: "Thread 3 started" and "Thread 3 finished"
// as Threads changes, "TASK TERMINATED" at quit.
bool is_engine_report(const std::vector<std::string>& words) {
    if (words.size() == 2 && words[0] == "TASK" && words[1] == "TERMINATED") return true;
    return words.size() == 3 && words[0] == "Thread" && number(words[1]) &&
           (words[2] == "started" || words[2] == "finished");
}

// "info string perft stopped after K of N moves"
bool is_perft_stopped_line(const std::vector<std::string>& words) {
    // The words at 5 and 7 are K and N. They are not tested here; perft_stopped checks that they
    // are numbers.
    return words.size() == 9 && words[2] == "perft" && words[3] == "stopped" && words[4] == "after" &&
           words[6] == "of" && words[8] == "moves";
}

std::vector<std::string> split(const std::string& text) {
    // Runs of blanks count as one separator, so a blank line gives no words and extra spaces are
    // not a fault.
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A move as the engine must write it: lower case (the loop reads e7e8Q too, but writes e7e8q).
std::optional<libchess::Move> uci_move(const std::string& text) {
    const std::optional<libchess::Move> m = libchess::Move::from(text);
    // Writing the move back and comparing rejects spellings that the parser accepts but the engine
    // must not print.
    if (!m || m->to_str() != text) return std::nullopt;
    return m;
}

bool contains(const std::vector<libchess::Move>& moves, const libchess::Move m) {
    for (const libchess::Move x : moves)
        if (x == m) return true;
    return false;
}

}  // namespace

void Faults::add(const std::string& kind, const std::string& detail) {
    // The sixth fault of a kind is still counted but no longer printed.
    if (++by_kind_[kind] <= faults_printed_per_kind)
        std::printf("FAULT %s: %s\n", kind.c_str(), detail.c_str());
    std::fflush(stdout);
}

int Faults::total() const {
    int n = 0;
    for (const auto& [kind, count] : by_kind_) n += count;
    return n;
}

void ReplyChecker::fault(const std::string& kind, const Job* job, const std::string& text,
                         const std::string& note) {
    std::string detail = "\"" + text + "\"" + note;
    if (job) detail += " after \"" + job->line + "\" in " + job->root.fen();
    faults_.add(kind, detail);
}

// Sends each line to the check for its form. What matches none of them ends as unexpected output,
// so a new kind of engine line needs a branch here.
void ReplyChecker::line(const std::string& text) {
    const std::vector<std::string> words = split(text);
    if (words.empty() || text.starts_with("#") || text.starts_with("id ") || text.starts_with("option ") ||
        text == "uciok") {
        // Of the lines passed over in this branch, this one is an answer to a command and is
        // compared with the oldest expected FEN.
        if (text.starts_with("# fen: ")) {
            if (model_.fens.empty()) return fault("extra-fen", nullptr, text);
            // 7 is the length of "# fen: ".
            if (text.substr(7) != model_.fens.front())
                fault("fen-mismatch", nullptr, text, ", expected " + model_.fens.front());
            // Taken off after a mismatch too, so that one wrong FEN does not shift the later
            // comparisons.
            model_.fens.pop_front();
            counts_.fens_checked++;
        }
        return;
    }
    if (words[0] == "info") return info(words, text);
    if (words[0] == "bestmove") return bestmove(words, text);
    if (text == "readyok") {
        // Checked first because pop_front on an empty deque is undefined.
        if (model_.readyok_due.empty()) return fault("extra-readyok", nullptr, text);
        model_.readyok_due.pop_front();
        counts_.readyoks++;
        return;
    }
    // 16 is the length of "Nodes searched: ", which leaves the number.
    if (text.starts_with("Nodes searched: ")) return perft_total(text.substr(16), text);
    // "e2e4: 20" is a perft line with move e2e4 and count 20. The part before the colon must be a
    // well-formed move, or the line falls through to the tests below.
    const size_t colon = text.find(": ");
    if (colon != std::string::npos && uci_move(text.substr(0, colon)))
        return perft_count(text.substr(0, colon), text.substr(colon + 2), text);
    if (is_engine_report(words)) {
        counts_.engine_reports++;
        return;
    }
    fault("unexpected-output", nullptr, text);
}

// Gives the oldest job if it is a search. Answers come in order, so output of a search while a
// perft is at the front is a fault. The pointer is valid until that job is popped.
Job* ReplyChecker::search_job(const std::string& text) {
    if (model_.jobs.empty() || model_.jobs.front().kind != Job::Kind::SEARCH) {
        fault("output-without-search", model_.jobs.empty() ? nullptr : &model_.jobs.front(), text);
        return nullptr;
    }
    return &model_.jobs.front();
}

void ReplyChecker::info(const std::vector<std::string>& words, const std::string& text) {
    if (words.size() >= 2 && words[1] == "string") {
        if (text.starts_with(network_loaded_prefix) && text.ends_with(network_loaded_suffix))
            model_.network =
                text.substr(network_loaded_prefix.size(),
                            text.size() - network_loaded_prefix.size() - network_loaded_suffix.size());
        // The count goes up for each such line. With 2 ponderhits expected to be ignored, the
        // third line is a fault.
        if (text == ponderhit_ignored_line && ++model_.ponderhits_ignored > model_.ponderhits_to_ignore)
            fault("ponderhit-ignored", nullptr, text);  // a ponderhit that had a ponder search to act on
        // This line ends a perft, so it is the one info string that takes a job off the queue.
        if (is_perft_stopped_line(words)) perft_stopped(words, text);
        return;
    }
    Job* job = search_job(text);
    if (!job) return;

    int multipv = 1;
    std::optional<std::string> score_kind;
    long long score = 0;
    bool bound = false;
    std::optional<std::vector<long long>> wdl;
    std::optional<std::string> currmove;
    std::optional<std::vector<std::string>> pv;
    // i stands on a key. Each branch moves it to the last word it used, and the loop's i++ goes on
    // to the next key.
    for (size_t i = 1; i < words.size(); i++) {
        const std::string& key = words[i];
        // Reads relative to the current i, which is captured by reference. It gives none past the
        // end of the line or when the word is not a whole number.
        const auto value = [&](const size_t ahead) -> std::optional<long long> {
            return i + ahead < words.size() ? number(words[i + ahead]) : std::nullopt;
        };
        if (key == "score" && i + 2 < words.size() && (words[i + 1] == "cp" || words[i + 1] == "mate") &&
            value(2)) {
            // For "score cp 35 lowerbound", i moves to 35 and then, below, to the bound word.
            score_kind = words[i + 1];
            score = *value(2);
            i += 2;
            if (i + 1 < words.size() && (words[i + 1] == "lowerbound" || words[i + 1] == "upperbound")) {
                bound = true;
                i++;
            }
        } else if (key == "wdl" && value(1) && value(2) && value(3)) {
            wdl = std::vector<long long>{*value(1), *value(2), *value(3)};
            i += 3;
        } else if (key == "multipv" && value(1)) {
            multipv = int(*value(1));
            i++;
        } else if (key == "currmove" && i + 1 < words.size()) {
            currmove = words[++i];
        } else if (single_value_fields.count(key) && i + 1 < words.size()) {
            // The value is skipped without a test, as ebf would fail a test for a whole number.
            i++;
        } else if (key == "pv") {
            // The pv takes the rest of the line, so a field printed after it would be read as a
            // move.
            pv = std::vector<std::string>(words.begin() + long(i) + 1, words.end());
            break;
        } else {
            // The checks below are skipped, since the fields were read only in part.
            return fault("info-syntax", job, text);
        }
    }

    // Judged by the number of lines the job was started with.
    if (multipv < 1 || multipv > job->multi_pv) fault("multipv-index", job, text);
    if (currmove) {
        const std::optional<libchess::Move> m = uci_move(*currmove);
        if (!m || !job->root.is_legal_move(*m) ||
            (!job->searchmoves.empty() && !contains(job->searchmoves, *m)))
            fault("illegal-currmove", job, text);
    }
    std::vector<libchess::Move> line_moves;
    bool line_legal = true;
    if (pv) {
        counts_.pvs_checked++;
        // A copy to play the line on; the root stays as it is for the other checks and the fault
        // texts.
        libchess::Position pos = job->root;
        for (const std::string& move : *pv) {
            const std::optional<libchess::Move> m = uci_move(move);
            if (!m || !pos.is_legal_move(*m)) {
                line_legal = false;
                fault("illegal-pv", job, text);
                // Later moves cannot be judged once one is illegal. line_moves keeps the legal
                // moves before it.
                break;
            }
            pos.make_move(*m);
            line_moves.push_back(*m);
        }
        if (pv->empty()) fault("empty-pv", job, text);
        if (!line_moves.empty() && !job->searchmoves.empty() && !contains(job->searchmoves, line_moves[0]))
            fault("pv-outside-searchmoves", job, text);
        // The ponder move comes from a completed depth's line, never from a bound's.
        if (multipv == 1 && !bound) job->last_pv = line_moves;
        // A mate score's line ends in that mate: 2n - 1 plies when mating in n, 2n when mated in n.
        if (score_kind == "mate" && !bound && line_legal && score != 0) {
            // A score of mate 3 needs 5 plies, mate -2 needs 4.
            const size_t plies = size_t(score > 0 ? 2 * score - 1 : -2 * score);
            // The final position must be checkmate: no legal move, and in check, which tells it
            // from stalemate.
            if (line_moves.size() != plies || !pos.legal_move_list().empty() || !pos.in_check())
                fault("mate-pv", job, text);
        }
    }
    // Lines such as those with just a currmove end here. A wdl is judged only together with a
    // score.
    if (!score_kind) return;
    counts_.scores_checked++;
    // No tablebases are set: the band is that of the evaluation.
    if (*score_kind == "cp" && (score > max_eval_score || score < -max_eval_score))
        fault("score-band", job, text);
    // The job's own show_wdl decides, not the model's, which a later setoption may have changed.
    if (!wdl) {
        if (job->show_wdl) fault("wdl-missing", job, text);
        return;
    }
    if (!job->show_wdl) fault("wdl-unasked", job, text);
    counts_.wdl_checked++;
    const long long w = (*wdl)[0], d = (*wdl)[1], l = (*wdl)[2];
    // For example 600, 300 and 100 pass.
    if (w < 0 || d < 0 || l < 0 || w + d + l != wdl_total) fault("wdl-sum", job, text);
    // A score of cp 50 with 300 wins and 400 losses is a fault; equal shares pass, and a score of
    // 0 is not judged.
    if (*score_kind == "cp" && ((score > 0 && w < l) || (score < 0 && w > l))) fault("wdl-sign", job, text);
    // A mate for the side to move needs 1000 wins, one against it 1000 losses.
    if (*score_kind == "mate" && ((score > 0 && w != wdl_total) || (score < 0 && l != wdl_total)))
        fault("wdl-mate", job, text);
}

void ReplyChecker::bestmove(const std::vector<std::string>& words, const std::string& text) {
    Job* front = search_job(text);
    if (!front) return;
    // Copied because pop_front destroys the job, while the checks and fault texts below still need
    // it.
    const Job job = *front;
    // Popped before the checks, so a malformed or illegal bestmove still counts as the answer and
    // the session does not wait for another.
    model_.jobs.pop_front();
    counts_.searches_answered++;
    counts_.bestmoves_checked++;
    if (job.must_hold()) fault("early-bestmove", &job, text);
    const bool with_ponder = words.size() == 4 && words[2] == "ponder";
    // The accepted forms are "bestmove e2e4" and "bestmove e2e4 ponder e7e5". Returning here also
    // protects words[1] below when the line is a bare "bestmove".
    if (words.size() != 2 && !with_ponder) return fault("bestmove-syntax", &job, text);

    const libchess::MoveList legal = job.root.legal_move_list();
    const std::optional<libchess::Move> best = uci_move(words[1]);
    // The null move is right only when the root has no legal move, by mate or stalemate, and then
    // there can be no ponder move. It is handled before the legality test, which it would fail.
    if (words[1] == "0000") {
        if (!legal.empty()) fault("null-bestmove", &job, text);
        if (with_ponder) fault("illegal-ponder", &job, text);
        return;
    }
    if (!best || !job.root.is_legal_move(*best)) return fault("illegal-bestmove", &job, text);
    // An empty searchmoves means no restriction, so it must not be searched for the move.
    if (!job.searchmoves.empty() && !contains(job.searchmoves, *best))
        fault("bestmove-outside-searchmoves", &job, text);

    // The last pv predicts the reply only if it starts with the move played: with e2e4 e7e5 and
    // bestmove e2e4, the ponder move must be e7e5. With a shorter pv or another first move,
    // nothing is expected.
    const bool pv_has_reply = job.last_pv.size() >= 2 && job.last_pv[0] == *best;
    if (with_ponder) {
        counts_.ponder_moves_checked++;
        if (!job.ponder_option) fault("ponder-unasked", &job, text);
        // The ponder move is the opponent's, so it is tested in the position after the bestmove.
        libchess::Position after = job.root;
        after.make_move(*best);
        const std::optional<libchess::Move> reply = uci_move(words[3]);
        if (!reply || !after.is_legal_move(*reply))
            fault("illegal-ponder", &job, text);
        else if (pv_has_reply && !(job.last_pv[1] == *reply))
            fault("ponder-not-pv", &job, text, " (pv reply " + job.last_pv[1].to_str() + ")");
    } else if (job.ponder_option && pv_has_reply) {
        // A missing ponder move is a fault only when the pv had a reply to offer.
        fault("ponder-missing", &job, text, " (pv reply " + job.last_pv[1].to_str() + ")");
    }
}

Job* ReplyChecker::perft_job(const std::string& text) {
    if (model_.jobs.empty() || model_.jobs.front().kind != Job::Kind::PERFT) {
        fault("output-without-perft", model_.jobs.empty() ? nullptr : &model_.jobs.front(), text);
        return nullptr;
    }
    return &model_.jobs.front();
}

void ReplyChecker::perft_count(const std::string& move, const std::string& count, const std::string& text) {
    Job* job = perft_job(text);
    if (!job) return;
    const std::optional<long long> n = number(count);
    if (!n) return fault("perft-syntax", job, text);
    // Kept in the order printed, since the final checks compare order as well as counts.
    job->perft_seen.emplace_back(move, uint64_t(*n));
}

// Takes the perft off the queue and returns a copy, which stays valid after the pop. Both endings,
// the total and the stopped line, go through here, so each perft is counted as answered once.
std::optional<Job> ReplyChecker::finish_perft(const std::string& text) {
    Job* front = perft_job(text);
    if (!front) return std::nullopt;
    const Job job = *front;
    model_.jobs.pop_front();
    counts_.perfts_answered++;
    return job;
}

void ReplyChecker::perft_total(const std::string& count, const std::string& text) {
    const std::optional<Job> finished = finish_perft(text);
    if (!finished) return;
    const Job& job = *finished;
    uint64_t total = 0;
    // The expected total is the sum over the root moves; at depth 1 with 20 moves it is 20.
    for (const auto& [move, n] : job.perft_expected) total += n;
    const std::optional<long long> n = number(count);
    // Comparing the lists catches a wrong, missing, repeated or misplaced move line even when the
    // total is right. A complete count is accepted after a stop too, as the perft may have
    // finished first.
    if (!n || uint64_t(*n) != total || job.perft_seen != job.perft_expected)
        fault("perft-count", &job, text, ", expected " + std::to_string(total));
}

// "info string perft stopped after K of N moves": only after a stop, the lines
// printed being the first K of the move list with their counts.
void ReplyChecker::perft_stopped(const std::vector<std::string>& words, const std::string& text) {
    const std::optional<Job> finished = finish_perft(text);
    if (!finished) return;
    const Job& job = *finished;
    counts_.perfts_stopped++;
    // Ending short is allowed only once a stop, or a command that acts as one, was sent.
    if (!job.stopped) fault("perft-unasked-stop", &job, text);
    const std::optional<long long> k = number(words[5]), n = number(words[7]);
    const size_t seen = job.perft_seen.size();
    // "after 3 of 20 moves" needs 3 lines seen and 20 expected. The size test must come before
    // std::equal, which would read past the end of perft_expected if more lines were seen than
    // expected.
    if (!k || !n || size_t(*k) != seen || size_t(*n) != job.perft_expected.size() ||
        seen > job.perft_expected.size() ||
        !std::equal(job.perft_seen.begin(), job.perft_seen.end(), job.perft_expected.begin()))
        fault("perft-stopped-count", &job, text,
              ", " + std::to_string(seen) + " move lines seen of " + std::to_string(job.perft_expected.size()));
}

void ReplyChecker::check_quiet() {
    // While an answer is owed, a report on a ponderhit may still be on its way, so the counts
    // cannot be compared yet.
    if (!model_.jobs.empty() || !model_.readyok_due.empty()) return;
    if (model_.ponderhits_ignored < model_.ponderhits_to_ignore)
        faults_.add("ponderhit-unreported",
                    std::to_string(model_.ponderhits_to_ignore - model_.ponderhits_ignored) +
                        " ponderhit(s) without a ponder search not named");
    // Makes the counts equal so that a shortage is reported once: with 3 due and 1 seen the fault
    // names 2, and the next check starts from 3 and 3.
    model_.ponderhits_ignored = model_.ponderhits_to_ignore;
}

}  // namespace ucifuzz
