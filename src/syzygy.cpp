// SPDX-License-Identifier: GPL-3.0-or-later
#include "syzygy.h"

#include <fcntl.h>
#include <tbprobe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "main.h"
#include "placement.h"
#include "score.h"
#include "str.h"
#include "syzygy_check.h"

bool with_syzygy = false;
std::string syzygy_path;
std::atomic<int> syzygy_probe_depth{1};
std::atomic<int> syzygy_probe_limit{syzygy_max_pieces};
std::atomic<bool> syzygy_fifty_move_rule{true};

namespace {

constexpr unsigned MAX_DTZ = 1000;  // a root result with this DTZ or more is never chosen
enum class fathom_state { unused, initialised, freed };
fathom_state state = fathom_state::unused;

// The position in Fathom's terms: bitboards of both colours and of each piece
// type (both colours together), castling bits, clock, en-passant square.
struct pos {
    uint64_t white;
    uint64_t black;
    uint64_t kings;
    uint64_t queens;
    uint64_t rooks;
    uint64_t bishops;
    uint64_t knights;
    uint64_t pawns;
    uint8_t castling;
    uint8_t rule50;
    uint8_t ep;
    bool turn;
};

pos gen_parameters(const libchess::Position& lpos) {
    using libchess::PieceType;
    pos p;
    p.white = lpos.color_bb(libchess::WHITE).value();
    p.black = lpos.color_bb(libchess::BLACK).value();
    p.kings = lpos.piece_type_bb(PieceType::KING).value();
    p.queens = lpos.piece_type_bb(PieceType::QUEEN).value();
    p.rooks = lpos.piece_type_bb(PieceType::ROOK).value();
    p.bishops = lpos.piece_type_bb(PieceType::BISHOP).value();
    p.knights = lpos.piece_type_bb(PieceType::KNIGHT).value();
    p.pawns = lpos.piece_type_bb(PieceType::PAWN).value();
    p.castling = uint8_t(lpos.castling_rights());
    // Saturated rather than wrapped: a clock of 256 must not read as a fresh one.
    p.rule50 = uint8_t(std::min(lpos.halfmoves(), 255));
    p.ep = uint8_t(lpos.enpassant_square().value_or(0));
    p.turn = lpos.side_to_move() == libchess::WHITE;
    return p;
}

unsigned probe_wdl(const pos& p) {
    return tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, 0,
                        p.castling, p.ep, p.turn);
}

// Every multiset of up to n non-king pieces, as letters in "QRBNP" order.
std::vector<std::string> piece_sets(size_t n) {
    std::vector<std::string> sets{""};
    for (size_t i = 0; i < sets.size(); i++) {
        if (sets[i].size() == n) continue;
        const std::string letters = "QRBNP";
        const size_t first = sets[i].empty() ? 0 : letters.find(sets[i].back());
        for (size_t l = first; l < letters.size(); l++) sets.push_back(sets[i] + letters[l]);
    }
    return sets;
}

// A position with these pieces (black given in lower case) where White, to
// move, is not in check and can capture nothing, so that a WDL probe reads
// this material's own table.
std::optional<libchess::Position> quiet_position(const std::string& pieces, std::mt19937& rng) {
    for (int attempt = 0; attempt < 1000; attempt++) {
        try {
            const libchess::Position lpos(random_placement(pieces, rng) + " w - - 0 1");
            const auto moves = lpos.legal_move_list();
            if (!lpos.in_check() && std::none_of(moves.begin(), moves.end(), [&](const libchess::Move m) {
                    return lpos.piece_on(m.to_square()).has_value();
                }))
                return lpos;
        } catch (const libchess::fen_error&) {
        }
    }
    return std::nullopt;
}

// Fathom opens a WDL table on its first probe, and Debian's build does so
// without locking: two threads meeting a new table at once may crash. One
// probe per material here, on one thread, leaves the search threads only
// reads of tables already open.
void open_wdl_tables() {
    if (TB_LARGEST < 2) return;
    const size_t extra = TB_LARGEST - 2;
    const auto sets = piece_sets(extra);
    std::mt19937 rng(1);
    for (const auto& white : sets)
        for (const auto& black : sets) {
            if (white.size() + black.size() > extra) continue;
            std::string black_lower = black;
            for (char& c : black_lower) c = char(c - 'A' + 'a');
            if (const auto lpos = quiet_position("K" + white + "k" + black_lower, rng))
                probe_wdl(gen_parameters(*lpos));
        }
}

// Debian's Fathom reports every successful munmap as an error on standard
// error ("munmap: ..."), one line per open table: runs f with that noise kept away.
template <typename F>
void without_unmap_noise(F f) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    f();
    if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
}

namespace fs = std::filesystem;

// The folder of links to the tables that passed the check, while Fathom uses it.
std::string links_folder;

void remove_links_folder() {
    std::error_code ignored;
    if (!links_folder.empty()) fs::remove_all(links_folder, ignored);  // the links, not their files
    links_folder.clear();
}

// What Fathom is to be given for `path` (folders separated by ':', the first
// file of a name counting, as Fathom reads them): `path` itself when every
// table file in it passes the check, else a new folder of links to those that
// pass; each refused file is named. None (said so) when that folder cannot be made.
std::optional<std::string> checked_tables(const std::string& path) {
    std::vector<fs::path> passed;
    std::set<std::string> seen;
    bool refused = false;
    for (const std::string& folder : split(path, ":")) {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (!is_syzygy_file_name(name) || !seen.insert(name).second) continue;
            if (const std::optional<std::string> fault = syzygy_file_fault(entry.path().string())) {
                std::printf("info string Syzygy table %s refused (%s)\n", entry.path().c_str(),
                            fault->c_str());
                refused = true;
            } else {
                passed.push_back(fs::absolute(entry.path()));
            }
        }
    }
    if (!refused) return path;
    std::error_code ec;
    std::string folder = (fs::temp_directory_path(ec) / "vek-syzygy-XXXXXX").string();
    if (ec || !mkdtemp(folder.data())) {
        std::printf("info string no folder for the Syzygy tables that passed the check; \"%s\" not loaded\n",
                    path.c_str());
        return std::nullopt;
    }
    for (const fs::path& table : passed) fs::create_symlink(table, fs::path(folder) / table.filename(), ec);
    return folder;
}

}  // namespace

void fathom_init(const std::string& path) {
    if (state == fathom_state::freed) {
        std::printf("info string Syzygy tables were freed and cannot be loaded again; \"%s\" not loaded\n",
                    path.c_str());
        return;
    }
    const std::optional<std::string> tables = checked_tables(path);
    if (!tables) return;
    if (state == fathom_state::initialised)
        without_unmap_noise([&] { tb_init(tables->c_str()); });  // unmaps the tables open so far
    else
        tb_init(tables->c_str());
    remove_links_folder();  // the previous one: Fathom has let go of its tables
    if (*tables != path) links_folder = *tables;
    state = fathom_state::initialised;
    open_wdl_tables();
    std::printf("# %d men syzygy\n", int(TB_LARGEST));
}

void fathom_deinit() {
    if (state != fathom_state::initialised) return;
    state = fathom_state::freed;
    without_unmap_noise(tb_free);
    remove_links_folder();
}

void set_syzygy_path(const std::string& path) {
    const std::string folder = path == "<empty>" ? "" : path;
    if (folder.empty()) {
        // Fathom's tb_init with an empty path after tables were loaded unmaps
        // them but keeps TB_LARGEST: the next probe would crash. So the tables
        // stay as they are, unused, until another path replaces them.
        with_syzygy = false;
        std::printf("info string Syzygy tables not in use\n");
        return;
    }
    fathom_init(folder);
    with_syzygy = state == fathom_state::initialised && TB_LARGEST > 0;
    if (state == fathom_state::initialised && TB_LARGEST == 0)
        std::printf("info string no Syzygy tables in \"%s\"\n", folder.c_str());
}

std::optional<std::pair<libchess::Move, int>> get_best_dtz_move(const unsigned* results, unsigned wdl) {
    if (results[0] == TB_RESULT_FAILED) return std::nullopt;

    // Winning and drawing: zero the counter soonest; losing: hold out longest.
    const bool losing = wdl == TB_LOSS || wdl == TB_BLESSED_LOSS;
    std::optional<unsigned> selected;
    for (const unsigned* r = results; *r != TB_RESULT_FAILED; r++) {
        const unsigned dtz = TB_GET_DTZ(*r);
        if (TB_GET_WDL(*r) != wdl || dtz >= MAX_DTZ) continue;
        if (!selected || (losing ? dtz > TB_GET_DTZ(*selected) : dtz < TB_GET_DTZ(*selected))) selected = *r;
    }
    if (!selected) return std::nullopt;
    const unsigned best_dtz = TB_GET_DTZ(*selected);

    const unsigned from = TB_GET_FROM(*selected);
    const unsigned to = TB_GET_TO(*selected);
    const unsigned promotes = TB_GET_PROMOTES(*selected);
    if (promotes > TB_PROMOTES_KNIGHT) return std::nullopt;
    std::string text{char('a' + from % 8), char('1' + from / 8), char('a' + to % 8), char('1' + to / 8)};
    if (promotes != TB_PROMOTES_NONE) text += " qrbn"[promotes];

    const auto move = libchess::Move::from(text);
    if (!move) return std::nullopt;
    return std::pair{*move, int(best_dtz)};
}

namespace {

// The root probe's move and score; `failed` tells a position Fathom cannot probe.
std::optional<std::pair<libchess::Move, int>> best_root_move(const libchess::Position& lpos, bool& failed) {
    unsigned results[TB_MAX_MOVES] = {};
    const pos p = gen_parameters(lpos);
    const unsigned res = tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights,
                                       p.pawns, p.rule50, p.castling, p.ep, p.turn, results);
    failed = res == TB_RESULT_FAILED;
    if (failed) return std::nullopt;

    const bool fifty_move_rule = syzygy_fifty_move_rule;
    if (const auto best = get_best_dtz_move(results, TB_WIN))
        return std::pair{best->first, tb_root_win_score - best->second};
    if (const auto best = get_best_dtz_move(results, TB_CURSED_WIN))
        return std::pair{best->first, fifty_move_rule ? 0 : tb_root_win_score - best->second};
    if (const auto best = get_best_dtz_move(results, TB_DRAW)) return std::pair{best->first, -best->second};
    if (const auto best = get_best_dtz_move(results, TB_BLESSED_LOSS))
        return std::pair{best->first, fifty_move_rule ? 0 : best->second - tb_root_win_score};
    if (const auto best = get_best_dtz_move(results, TB_LOSS))
        return std::pair{best->first, best->second - tb_root_win_score};
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<libchess::Move, int>> probe_fathom_root(const libchess::Position& lpos) {
    const unsigned pieces = unsigned(lpos.occupancy_bb().popcount());
    if (pieces <= TB_LARGEST && pieces > unsigned(syzygy_probe_limit.load())) return std::nullopt;
    bool failed = false;
    const auto best = best_root_move(lpos, failed);
    if (failed) std::printf("# TB_RESULT_FAILED\n");
    return best;
}

tb_root_verdict_t tb_root_verdict(const int root_score) {
    const int dtz = tb_root_win_score - std::abs(root_score);
    if (dtz >= int(MAX_DTZ)) return {0, 0};
    const int outcome = root_score > 0 ? 1 : -1;
    return {outcome, outcome * (tb_win_score - dtz)};
}

std::vector<libchess::Move> tb_root_line(const libchess::Position& lpos, const libchess::Move first,
                                         const int max_plies) {
    libchess::Position pos = lpos;
    std::vector<libchess::Move> line{first};
    pos.make_move(first);
    while (int(line.size()) < max_plies && pos.game_state() == libchess::GameState::IN_PROGRESS) {
        bool failed = false;
        const auto best = best_root_move(pos, failed);
        if (!best) break;
        line.push_back(best->first);
        pos.make_move(best->first);
        if (pos.is_repeat(1)) break;
    }
    return line;
}

namespace {

// Fathom's WDL class (TB_LOSS ... TB_WIN); none when not probed or failed.
std::optional<unsigned> probe_wdl_class(const libchess::Position& lpos) {
    // Fathom's WDL tables answer only right after a zeroing move without castling rights.
    if (lpos.castling_rights() != 0 || lpos.halfmoves() != 0) return std::nullopt;

    const unsigned res = probe_wdl(gen_parameters(lpos));
    if (res == TB_RESULT_FAILED) return std::nullopt;

    const unsigned wdl = TB_GET_WDL(res);
    if (wdl > TB_WIN) {
        std::printf("# unexpected return code from fathom: %d (%d)\n", int(wdl), int(res));
        return std::nullopt;
    }
    return wdl;
}

// 1 win, 0 draw, -1 loss; with the fifty-move rule cursed wins and blessed losses are draws.
int wdl_outcome(const unsigned wdl, const bool fifty_move_rule) {
    if (wdl == TB_WIN || (wdl == TB_CURSED_WIN && !fifty_move_rule)) return 1;
    if (wdl == TB_LOSS || (wdl == TB_BLESSED_LOSS && !fifty_move_rule)) return -1;
    return 0;
}

}  // namespace

std::optional<int> probe_fathom_nonroot(const libchess::Position& lpos) {
    const auto wdl = probe_wdl_class(lpos);
    if (!wdl) return std::nullopt;
    return tb_win_score * wdl_outcome(*wdl, syzygy_fifty_move_rule);
}

std::optional<int> probe_fathom_outcome(const libchess::Position& lpos) {
    const auto wdl = probe_wdl_class(lpos);
    if (!wdl) return std::nullopt;
    return wdl_outcome(*wdl, true);
}
