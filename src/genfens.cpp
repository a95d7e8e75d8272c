// SPDX-License-Identifier: GPL-3.0-or-later
#include "genfens.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>

#include "libchess/position.h"
#include "main.h"
#include "random_opening.h"
#include "str.h"

namespace {

const char* const usage = "genfens N seed S book <None|FILE>";

std::string next_word(std::istringstream& words, const std::string& what) {
    std::string word;
    if (!(words >> word)) throw std::invalid_argument(what + " missing (" + usage + ")");
    return word;
}

void expect_keyword(std::istringstream& words, const std::string& keyword) {
    // The keyword goes in with its quotes, so that a missing one is reported as "seed" in quotes,
    // followed by the usage.
    const std::string word = next_word(words, "\"" + keyword + "\"");
    if (word != keyword)
        throw std::invalid_argument("\"" + keyword + "\" expected, got \"" + word + "\" (" + usage + ")");
}

// A whole decimal number from 0 to max, digits only.
uint64_t read_number(std::istringstream& words, const std::string& what, const uint64_t max) {
    // Read as text first, so the message can quote the word; extracting straight into an unsigned
    // number would accept "-1" and wrap it.
    const std::string word = next_word(words, what);
    const std::optional<uint64_t> value = whole_number(word, uint64_t(0), max);
    if (!value)
        throw std::invalid_argument(what + " \"" + word + "\" is not a whole number from 0 to " +
                                    std::to_string(max));
    return *value;
}

bool is_whole_number(const std::string& word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

// The FEN of a book line: its first six words when the last two are the
// clocks, else the four fields of an EPD line.
std::string book_line_fen(const std::string& line) {
    std::vector<std::string> fields = split_words(line);
    // "... w KQkq - 0 1" has numbers in fields 4 and 5 and keeps six fields; "... w KQkq - bm e4;"
    // has "bm" there and keeps four.
    const bool clocks = fields.size() >= 6 && is_whole_number(fields[4]) && is_whole_number(fields[5]);
    // The minimum keeps resize from padding a short line with empty fields.
    fields.resize(std::min<size_t>(fields.size(), clocks ? 6 : 4));
    std::string fen;
    for (const std::string& field : fields) fen += (fen.empty() ? "" : " ") + field;
    return fen;
}

// The search's score of pos from its side to move's view, from a fresh history.
int judged_score(const libchess::Position& pos) {
    {
        // The block releases the lock before the search is started and waited for.
        std::lock_guard<std::mutex> lock(work.search_fen_lock);
        sp.at(0)->pos = pos;
        // Without this, move history left by earlier searches could sway the score, and with it
        // which walks are kept.
        memset(sp[0]->history, 0, history_malloc_size);
    }
    search_request_t request;
    // Depth is the one limit set here; a time limit would make the choice of openings depend on
    // the machine's speed.
    request.max_depth = genfens_judge_depth;
    start_search(request);
    return wait_search().second;
}

}  // namespace

std::vector<std::string> read_genfens_book(const std::string& path, const bool chess960) {
    const auto unreadable = [&](const std::string& reason) {
        return std::invalid_argument("book \"" + path + "\" cannot be read: " + reason);
    };
    // On some platforms a directory opens like a file and fails only when read, so it is ruled out
    // first.
    if (std::filesystem::is_directory(path)) throw unreadable("it is a directory");
    std::ifstream in(path);
    if (!in) throw unreadable(std::strerror(errno));
    std::vector<std::string> fens;
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
        line_number++;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string fen = book_line_fen(line);
        try {
            // Parsing while loading finds a bad line before any opening is printed, and storing
            // the position's own FEN gives EPD lines the full form.
            fens.push_back(libchess::Position(fen, chess960).fen());
        } catch (const libchess::fen_error& e) {
            throw std::invalid_argument("book \"" + path + "\" line " + std::to_string(line_number) +
                                        ": invalid position \"" + fen + "\" (" + e.what() + ")");
        }
    }
    // getline stops the loop on a read error just as at the end of the file; without this check a
    // book cut short would pass as complete.
    if (in.bad()) throw unreadable(std::strerror(errno));
    // print_genfens takes a remainder by the number of starts, which must therefore not be zero.
    if (fens.empty()) throw std::invalid_argument("book \"" + path + "\" holds no position");
    return fens;
}

genfens_request_t parse_genfens_request(std::istringstream& words, const bool chess960) {
    genfens_request_t request;
    // The INT_MAX bound makes the cast lossless. A count of 0 is accepted and prints nothing.
    request.count = int(read_number(words, "count", INT_MAX));
    expect_keyword(words, "seed");
    request.seed = read_number(words, "seed", UINT64_MAX);
    expect_keyword(words, "book");
    const std::string book = next_word(words, "book");
    request.chess960 = chess960;
    // The match is exact: "none" would be opened as a file. The name is a single word, so a path
    // cannot contain blanks.
    if (book == "None") {
        request.starts = {libchess::constants::STARTPOS_FEN};
        request.min_plies = start_walk_min_plies;
        request.max_plies = start_walk_max_plies;
    } else {
        request.starts = read_genfens_book(book, chess960);
        request.min_plies = genfens_book_min_plies;
        request.max_plies = genfens_book_max_plies;
    }
    return request;
}

void print_genfens(const genfens_request_t& request) {
    // One generator serves the whole request, so a rejected walk also shifts the random numbers of
    // every later opening. The standard fixes this engine's sequence for a given seed, and the
    // plain remainder below keeps the choice of start equally repeatable.
    std::mt19937_64 rng(request.seed);
    for (int i = 0; i < request.count; i++) {
        std::optional<libchess::Position> opening;
        for (int walk = 0; walk < genfens_max_walks && !opening; walk++) {
            const std::string& start = request.starts[size_t(rng() % request.starts.size())];
            opening = random_walk(libchess::Position(start, request.chess960), request.min_plies,
                                  request.max_plies, rng);
            // The limit itself is kept: 300 or -300 passes, 301 does not. Resetting makes the loop
            // condition draw a new start and walk again.
            if (opening && std::abs(judged_score(*opening)) > genfens_max_score) opening.reset();
        }
        if (!opening) {
            // Here i equals the number of openings already printed; those lines stand, and the
            // rest of the request is dropped.
            printf("info string only %d of %d openings: no playable position in %d random walks\n", i,
                   request.count, genfens_max_walks);
            return;
        }
        printf("info string genfens %s\n", opening->fen().c_str());
    }
}
