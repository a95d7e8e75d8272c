// SPDX-License-Identifier: GPL-3.0-or-later
#include "book.h"

#include <cerrno>
#include <cstring>

#include "regular_file.h"

using libchess::Move;
using libchess::PieceType;
using libchess::Square;

namespace {

// A long, so that index * entry_size is computed in the type std::fseek takes as its offset.
constexpr long entry_size = 16;

// Each step moves the bytes read so far up by eight bits, so the first byte ends up most
// significant whatever the host's byte order: 0x12, 0x34 gives 0x1234. n may be at most 8, or the
// first bytes are shifted out.
uint64_t big_endian(const unsigned char* bytes, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | bytes[i];
    return v;
}

// The system's error text, or a plain one when a short read set no error.
const char* read_error_text(FILE* fh) {
    return ferror(fh) && errno ? std::strerror(errno) : "end of file";
}

}  // namespace

// The generator is seeded from dev, which works because dev is declared before rng in the class
// and is therefore constructed first.
polyglot_book::polyglot_book(const std::string& filename) : rng(dev()) {
    std::string error;
    // release() passes ownership of the handle to this object, and the destructor closes it.
    fh = open_regular_file(filename, error).release();
    if (!fh) std::printf("Failed to open book %s: %s\n", filename.c_str(), error.c_str());
}

polyglot_book::~polyglot_book() {
    if (fh) std::fclose(fh);
}

// Seeks for itself, so callers may read entries in any order. fh must not be null, which query
// checks before the first read.
std::optional<polyglot_entry> polyglot_book::read_entry(long index) {
    if (std::fseek(fh, index * entry_size, SEEK_SET) != 0) {
        std::printf("Seek in book failed: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    unsigned char bytes[entry_size];
    // A short read at the end of the file need not set errno, so an older value would otherwise be
    // reported as its cause.
    errno = 0;
    if (std::fread(bytes, entry_size, 1, fh) != 1) {
        std::printf("Problem reading from book: %s\n", read_error_text(fh));
        // The stream's error flag outlasts a seek and would colour the text of a later failure.
        std::clearerr(fh);
        return std::nullopt;
    }
    return polyglot_entry{big_endian(bytes, 8), uint16_t(big_endian(bytes + 8, 2)),
                          uint16_t(big_endian(bytes + 10, 2)), uint32_t(big_endian(bytes + 12, 4))};
}

// Squares count file + 8 * rank, so each six-bit file and rank pair is already a square number.
// The word 796 is 12 * 64 + 28: origin 12 (e2), target 28 (e4), no promotion, which for a pawn
// becomes a DOUBLE_PUSH.
std::optional<Move> polyglot_book::convert_polyglot_move(uint16_t move, const libchess::Position& p) {
    const Square target = move & 63;
    const Square origin = (move >> 6) & 63;
    const int promotion = (move >> 12) & 7;

    const auto mover = p.piece_type_on(origin);
    // Promotion values 1 to 4 equal the PieceType values and are cast directly below; 5 to 7 are
    // refused here.
    if (!mover || promotion > PieceType::QUEEN) return std::nullopt;
    const bool is_capture = p.piece_on(target).has_value();

    if (promotion != 0)
        return Move(origin, target, PieceType(PieceType::Value(promotion)),
                    is_capture ? Move::CAPTURE_PROMOTION : Move::PROMOTION);

    // Must come before the capture test, because the king's target holds its own rook and
    // is_capture is true. For e8h8, base is 56, origin 60 and target 63, and the move becomes 60
    // to 62.
    if (*mover == PieceType::KING) {
        for (const Square base : {0, 56}) {
            if (origin != base + 4) continue;
            if (target == base + 7) return Move(origin, base + 6, Move::CASTLING);
            if (target == base) return Move(origin, base + 2, Move::CASTLING);
        }
    }
    if (is_capture) return Move(origin, target, Move::CAPTURE);

    const int from_rank = libchess::rank_of(origin);
    const int to_rank = libchess::rank_of(target);
    if (*mover == PieceType::PAWN && ((from_rank == 1 && to_rank == 3) || (from_rank == 6 && to_rank == 4)))
        return Move(origin, target, Move::DOUBLE_PUSH);
    return Move(origin, target, Move::NONE);
}

void polyglot_book::add_if_legal(const polyglot_entry& e, const libchess::Position& p,
                                 std::vector<Move>& moves_out) {
    const auto move = convert_polyglot_move(e.move, p);
    // The key alone does not prove that the entry belongs to p, so a move that cannot be converted
    // or played is reported and dropped.
    if (move && p.is_legal_move(*move)) {
        moves_out.push_back(*move);
        return;
    }
    const std::string text =
        move ? move->to_str()
             : libchess::square_to_str((e.move >> 6) & 63) + libchess::square_to_str(e.move & 63);
    std::printf("Book: hash collision! (%s)\n", text.c_str());
}

// Equal keys are adjacent in the sorted file, so the first different key ends the walk. The entry
// at start_index is left out because query has already added it. A failed read also ends the walk
// but keeps the moves gathered so far.
void polyglot_book::scan(const libchess::Position& p, long start_index, int direction, long end,
                         std::vector<Move>& moves_out) {
    const uint64_t key = p.hash();
    for (long index = start_index + direction; index != end; index += direction) {
        const auto e = read_entry(index);
        if (!e || e->hash != key) return;
        add_if_legal(*e, p, moves_out);
    }
}

std::optional<Move> polyglot_book::query(const libchess::Position& p) {
    if (!fh || p.chess960()) return std::nullopt;

    const uint64_t key = p.hash();
    if (std::fseek(fh, 0, SEEK_END) != 0) {
        std::printf("Seek in book failed: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    // The division drops a partial last entry: 40 bytes give 2. A failed ftell returns -1, which
    // divides to 0 and ends the query below.
    const long n = std::ftell(fh) / entry_size;
    if (n <= 0) return std::nullopt;

    long low = 0;
    long high = n;
    std::optional<long> found;
    std::optional<polyglot_entry> e;
    // An entry with the key, if there is one, lies in [low, high). The search stops at whichever
    // entry of an equal run it meets first, and e still holds that entry after the loop.
    while (low < high) {
        const long mid = (low + high) / 2;
        e = read_entry(mid);
        if (!e) return std::nullopt;
        if (e->hash < key) {
            low = mid + 1;
        } else if (e->hash > key) {
            high = mid;
        } else {
            found = mid;
            break;
        }
    }
    if (!found) return std::nullopt;

    std::vector<Move> candidates;
    add_if_legal(*e, p, candidates);
    // With a run at 5 to 8 and found at 7, the entries are visited in the order 7, 6, 5, 8. A move
    // listed twice is added twice and so is twice as likely to be drawn.
    scan(p, *found, -1, -1, candidates);
    scan(p, *found, +1, n, candidates);
    if (candidates.empty()) return std::nullopt;

    std::string list;
    for (const Move m : candidates) {
        if (!list.empty()) list += ' ';
        list += m.to_str();
    }
    std::printf("Selecting from %zu moves (%s)...\n", candidates.size(), list.c_str());

    if (candidates.size() == 1) return candidates[0];
    // Both bounds are inclusive, hence the - 1; it cannot wrap, as an empty list has returned
    // above.
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(candidates.size() - 1));
    return candidates[pick(rng)];
}
