// SPDX-License-Identifier: GPL-3.0-or-later
#include "position.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>

#include "attacks.h"
#include "polyglot.h"

namespace libchess {

namespace {

// Holds the board state: sets it up from FEN, makes and unmakes moves, keeps the hash key and
// judges repetition and game end. The board is stored twice, as piece codes per square and as
// bitboards by colour and type, and put_piece, remove_piece and move_piece change both together.
// Making a move computes the new key from the old board first, saves the state on history_, then
// changes the board; unmaking restores the saved state and reverses just the piece moves. Keys are
// updated by XOR and must equal what compute_hash would give for the same position.
constexpr int type_of_code(uint8_t code) {
    return code >> 1;
}
constexpr Color color_of_code(uint8_t code) {
    return code & 1 ? WHITE : BLACK;
}
// Codes run from 0 (black pawn) to 11 (white king), the same numbering as the Polyglot kinds, so a
// code indexes the key table directly.
constexpr uint8_t code_of(int type, Color c) {
    return uint8_t(2 * type + (c == WHITE ? 1 : 0));
}

uint64_t piece_key(uint8_t code, Square sq) {
    // A white knight has code 2 * 1 + 1 = 3, so on g1 (6) it uses entry 64 * 3 + 6 = 198.
    return polyglot::random_u64[64 * code + sq];
}

// Each right has its own value and they are XORed, so the key of the lost rights alone turns the
// old castling key into the new one; key_after relies on this.
uint64_t castling_key(int rights) {
    uint64_t key = 0;
    for (int i = 0; i < 4; i++)
        if (rights >> i & 1) key ^= polyglot::random_u64[polyglot::CASTLING_OFFSET + i];
    return key;
}

uint64_t enpassant_key(Square sq) {
    return polyglot::random_u64[polyglot::ENPASSANT_OFFSET + file_of(sq)];
}
const uint64_t TURN_KEY = polyglot::random_u64[polyglot::TURN_OFFSET];

// Splits at runs of white space, so extra blanks between fields do no harm.
std::vector<std::string> split_fields(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
}

// Nine digits at most keep the value (up to 999999999) within a 32-bit int, so std::stoi cannot
// overflow. The sign is looked at just to give a clearer message.
int parse_clock(const std::string& text, const char* name) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        if (!text.empty() && text[0] == '-')
            throw fen_error(std::string("FEN ") + name + " is negative: " + text);
        throw fen_error(std::string("FEN ") + name + " is not a number: " + text);
    }
    return std::stoi(text);
}

}  // namespace

namespace {

// Each thread takes serials from a block of its own, the blocks from a shared counter.
constexpr uint64_t serial_block_size = uint64_t(1) << 32;
// Counts blocks, not serials; the atomic increment gives two threads different blocks, so their
// serials cannot collide.
std::atomic<uint64_t> serial_blocks_taken{0};
thread_local uint64_t next_serial = 0;  // a multiple of the block size: take a new block

}  // namespace

uint64_t Position::new_serial() {
    // Holds at a thread's first call and again after 2^32 serials. The first block starts at 1 *
    // 2^32, so the value 0 is not handed out. The increment on return moves past the multiple, so
    // the next call stays in the block.
    if (next_serial % serial_block_size == 0)
        next_serial = (serial_blocks_taken.fetch_add(1) + 1) * serial_block_size;
    return next_serial++;
}

Position::Position() : Position(constants::STARTPOS_FEN) {}

// Parses and checks the FEN, throwing fen_error on the first fault. The order matters: the side to
// move is needed for the en-passant and check tests, and the hash reads all of these.
Position::Position(const std::string& fen, bool chess960) : chess960_(chess960) {
    attacks::init();
    // Code 0 is a black pawn, so empty squares need the explicit marker.
    std::memset(board_, NO_PIECE, sizeof board_);
    const auto fields = split_fields(fen);
    if (fields.size() < 4 || fields.size() > 6)
        throw fen_error("FEN needs 4 to 6 fields, got " + std::to_string(fields.size()) + ": '" + fen + "'");

    // Placement, rank 8 first.
    int rank = 7, file = 0;
    for (char c : fields[0]) {
        if (c == '/') {
            if (file != 8)
                throw fen_error("FEN rank " + std::to_string(rank + 1) + " does not have 8 squares");
            if (--rank < 0) throw fen_error("FEN board has more than 8 ranks");
            file = 0;
        } else if (c >= '1' && c <= '8') {
            // Digits only advance the file, as the squares are already empty; a count past 8 is
            // caught here, a short rank at the next slash or after the loop.
            file += c - '0';
            if (file > 8)
                throw fen_error("FEN rank " + std::to_string(rank + 1) + " has more than 8 squares");
        } else {
            auto type = PieceType::from(c);
            if (!type)
                throw fen_error(std::string("FEN board has a bad character '") + c +
                                "' (piece letters and digits 1-8 only)");
            if (file > 7)
                throw fen_error("FEN rank " + std::to_string(rank + 1) + " has more than 8 squares");
            put_piece(make_square(file++, rank), code_of(type->value(), c >= 'a' ? BLACK : WHITE));
        }
    }
    if (rank != 0) throw fen_error("FEN board has fewer than 8 ranks");
    if (file != 8) throw fen_error("FEN rank 1 does not have 8 squares");

    for (Color c : {WHITE, BLACK}) {
        const char* name = c == WHITE ? "white" : "black";
        if (std::popcount(pieces_[c][PieceType::KING]) != 1)
            throw fen_error(std::string("FEN must have exactly one ") + name + " king");
        int pawns = std::popcount(pieces_[c][PieceType::PAWN]);
        // Pieces beyond the starting set must have come from pawns. Three knights with eight pawns
        // give 1 + 8 = 9 and are refused; three queens with six pawns give 2 + 6 = 8 and pass.
        int promoted = std::max(0, std::popcount(pieces_[c][PieceType::KNIGHT]) - 2) +
                       std::max(0, std::popcount(pieces_[c][PieceType::BISHOP]) - 2) +
                       std::max(0, std::popcount(pieces_[c][PieceType::ROOK]) - 2) +
                       std::max(0, std::popcount(pieces_[c][PieceType::QUEEN]) - 1);
        if (pawns + promoted > 8) throw fen_error(std::string("FEN has impossible ") + name + " material");
    }
    // The move generators count on this: a pawn on its last rank would be pushed off the board.
    if ((pieces_[WHITE][PieceType::PAWN] | pieces_[BLACK][PieceType::PAWN]) & 0xFF000000000000FFULL)
        throw fen_error("FEN has a pawn on the first or last rank");

    if (fields[1] != "w" && fields[1] != "b")
        throw fen_error("FEN side to move must be w or b: " + fields[1]);
    side_ = fields[1] == "w" ? WHITE : BLACK;

    read_castling_field(fields[2]);

    st_.enpassant = -1;
    if (fields[3] != "-") {
        auto ep = square_from_str(fields[3]);
        if (!ep) throw fen_error("FEN en-passant field is malformed: " + fields[3]);
        // Kept only when a pawn of the other side can just have made a double push over it.
        int ep_rank = side_ == WHITE ? 5 : 2;
        int dir = side_ == WHITE ? -8 : 8;
        // With White to move and e6 given, a black pawn must stand on e5 and both e6 and e7 be
        // empty. A well-formed square that fails this is dropped without an error.
        if (rank_of(*ep) == ep_rank && board_[*ep + dir] == code_of(PieceType::PAWN, !side_) &&
            board_[*ep] == NO_PIECE && board_[*ep - dir] == NO_PIECE)
            st_.enpassant = int8_t(*ep);
    }

    // A FEN of four or five fields is accepted; the missing clocks become 0 and 1.
    st_.halfmoves = fields.size() > 4 ? parse_clock(fields[4], "half-move clock") : 0;
    fullmoves_ = fields.size() > 5 ? parse_clock(fields[5], "full-move number") : 1;

    // Such a position would let the side to move capture the king.
    if (attackers_to(king_square(!side_), side_)) throw fen_error("FEN side not to move is in check");
    st_.checkers = attackers_to(king_square(side_), !side_).value();
    st_.move = Move();
    st_.captured = NO_PIECE;
    // Computed once the board, side, castling rights and en-passant square are final; from here on
    // make_move updates it step by step.
    st_.hash = compute_hash();
    st_.serial = new_serial();
    start_fen_ = fen;
}

// The square must be empty: the bitboards of a piece already there would keep its bit. The hash is
// not touched here or in the two functions below.
void Position::put_piece(Square sq, uint8_t code) {
    board_[sq] = code;
    pieces_[color_of_code(code)][type_of_code(code)] |= uint64_t(1) << sq;
    colors_[color_of_code(code)] |= uint64_t(1) << sq;
}

// The square must be occupied, since its code selects the bitboards, and XOR would set a bit that
// was not there.
void Position::remove_piece(Square sq) {
    uint8_t code = board_[sq];
    pieces_[color_of_code(code)][type_of_code(code)] ^= uint64_t(1) << sq;
    colors_[color_of_code(code)] ^= uint64_t(1) << sq;
    board_[sq] = NO_PIECE;
}

// One XOR with both bits clears the origin and sets the target. The target must be empty, so
// captures remove their victim first.
void Position::move_piece(Square from, Square to) {
    uint8_t code = board_[from];
    uint64_t both = uint64_t(1) << from | uint64_t(1) << to;
    pieces_[color_of_code(code)][type_of_code(code)] ^= both;
    colors_[color_of_code(code)] ^= both;
    board_[to] = code;
    board_[from] = NO_PIECE;
}

// The en-passant square counts in the key only if a pawn of the side to move stands ready to
// capture there; whether that capture is legal is not asked. Positions that differ just by an
// unusable square thus share a key.
bool Position::enpassant_in_hash() const {
    return st_.enpassant >= 0 && (attacks::pawn(!side_, st_.enpassant) & pieces_[side_][PieceType::PAWN]);
}

// Builds the key from nothing, for the constructor. key_after must reach the same value by
// increments, so a change to one rule here has to be made there as well.
uint64_t Position::compute_hash() const {
    uint64_t key = castling_key(st_.castling);
    for (Square sq = 0; sq < 64; sq++)
        if (board_[sq] != NO_PIECE) key ^= piece_key(board_[sq], sq);
    if (enpassant_in_hash()) key ^= enpassant_key(st_.enpassant);
    if (side_ == WHITE) key ^= TURN_KEY;
    return key;
}

// Writes the stored en-passant square even if no pawn can capture on it, unlike display.
std::string Position::fen() const {
    return fen_text(st_.enpassant >= 0 ? square_to_str(st_.enpassant) : "-");
}

std::string Position::fen_text(const std::string& enpassant_field) const {
    std::string out;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            auto p = piece_on(make_square(file, rank));
            if (!p) {
                empty++;
                continue;
            }
            // A run of empty squares is written as one digit before the next piece or at the end
            // of the rank.
            if (empty) out += char('0' + empty);
            empty = 0;
            out += p->to_char();
        }
        if (empty) out += char('0' + empty);
        if (rank) out += '/';
    }
    out += side_ == WHITE ? " w " : " b ";
    out += castling_field() + ' ';
    out += enpassant_field;
    out += ' ' + std::to_string(st_.halfmoves) + ' ' + std::to_string(fullmoves_);
    return out;
}

const std::string& Position::start_fen() const {
    return start_fen_;
}

std::optional<Square> Position::enpassant_square() const {
    if (st_.enpassant < 0) return std::nullopt;
    return Square(st_.enpassant);
}

std::optional<Piece> Position::piece_on(Square sq) const {
    uint8_t code = board_[sq];
    if (code == NO_PIECE) return std::nullopt;
    return Piece(PieceType::Value(type_of_code(code)), color_of_code(code));
}

Bitboard Position::attackers_to(Square sq, Color attacker) const {
    return Bitboard(attacks::attackers(sq, pieces_[attacker], attacker, colors_[WHITE] | colors_[BLACK]));
}

// Works out the type from the board before the move; the origin must be occupied.
Move::Type Position::move_type_of(Move m) const {
    Square from = m.from_square(), to = m.to_square();
    bool capture = board_[to] != NO_PIECE;
    int type = type_of_code(board_[from]);
    // Castling is tested before captures, as in Chess960 the target holds the own rook, which
    // would otherwise count as captured. Otherwise a king step of two files marks it.
    if (type == PieceType::KING &&
        (chess960_ ? board_[to] == code_of(PieceType::ROOK, color_of_code(board_[from]))
                   : std::abs(file_of(to) - file_of(from)) == 2))
        return Move::CASTLING;
    if (type == PieceType::PAWN) {
        if (rank_of(to) == 0 || rank_of(to) == 7) return capture ? Move::CAPTURE_PROMOTION : Move::PROMOTION;
        // A pawn that changes file onto the en-passant square captures; a straight push onto the
        // same square does not.
        if (to == st_.enpassant && file_of(to) != file_of(from)) return Move::ENPASSANT;
        if (std::abs(to - from) == 16) return Move::DOUBLE_PUSH;
    }
    return capture ? Move::CAPTURE : Move::NORMAL;
}

Move Position::with_type(const Move m) const {
    // The type bits are zero when the type is NONE, so they can simply be ORed in.
    return m.type() == Move::NONE ? Move(m.value() | uint32_t(move_type_of(m)) << 15) : m;
}

// The key of the position after m, found without touching the board. It reads the old squares, so
// it has to run before the move is made, and make_move stores its result as the new hash.
uint64_t Position::key_after(Move m) const {
    m = with_type(m);
    const Move::Type type = m.type();
    const Square from = m.from_square(), to = m.to_square();
    const Color us = side_;
    const uint8_t moving = board_[from];
    // Starts from the key with the turn flipped and the old en-passant file removed, as both
    // happen whatever the move is.
    uint64_t key = key_after_null_move();
    switch (type) {
        case Move::CAPTURE:
            key ^= piece_key(board_[to], to) ^ piece_key(moving, from) ^ piece_key(moving, to);
            break;
        case Move::CAPTURE_PROMOTION:
        case Move::PROMOTION:
            if (type == Move::CAPTURE_PROMOTION) key ^= piece_key(board_[to], to);
            key ^= piece_key(moving, from) ^ piece_key(code_of(m.promotion_piece_type()->value(), us), to);
            break;
        case Move::ENPASSANT: {
            const Square victim = to + (us == WHITE ? -8 : 8);
            // The victim stands behind the target: for White capturing on e6 (44) it is on e5
            // (36).
            key ^= piece_key(board_[victim], victim) ^ piece_key(moving, from) ^ piece_key(moving, to);
            break;
        }
        case Move::CASTLING: {
            const CastlingRule& rule =
                castling_rules_[us][to > from ? castling::KING_SIDE : castling::QUEEN_SIDE];
            const uint8_t rook = board_[rule.rook_from];
            // Uses the real end squares, not the move's target. Where king or rook stays in place,
            // as Chess960 allows, its two equal values cancel.
            key ^= piece_key(moving, from) ^ piece_key(moving, rule.king_to) ^
                   piece_key(rook, rule.rook_from) ^ piece_key(rook, rule.rook_to);
            break;
        }
        default:
            key ^= piece_key(moving, from) ^ piece_key(moving, to);
            break;
    }
    // The masks of both squares apply, so a right can be lost by leaving a square or by moving
    // onto it. Only rights still held are XORed out; a right lost earlier is already gone from the
    // key.
    if (const int lost = st_.castling & ~(castling_keep_[from] & castling_keep_[to]))
        key ^= castling_key(lost);
    // The new en-passant square counts when a pawn of the other side (not moved by m) can take there.
    if (type == Move::DOUBLE_PUSH) {
        // The square passed over is the mean of the two: e2 (12) and e4 (28) give e3 (20). A pawn
        // of the moving side on it would attack d4 and f4, where the capturing pawns must stand.
        const Square ep = (from + to) / 2;
        if (attacks::pawn(us, ep) & pieces_[!us][PieceType::PAWN]) key ^= enpassant_key(ep);
    }
    return key;
}

// Fills in the type and computes the key, then hands both on; usable with untyped moves.
void Position::make_move(const Move m) {
    const Move typed = with_type(m);
    make_move(typed, key_after(typed));
}

// Expects a typed move and the key that key_after gives for it on the present board; neither is
// checked, and a wrong key would stay in the hash from then on.
void Position::make_move(const Move m, const uint64_t key) {
    const Move::Type type = m.type();
    // Saves the state from before the move, which unmake_move puts back whole; what cannot be
    // worked out backwards, such as castling rights and the clock, is kept this way.
    history_.push_back(st_);
    ply_++;
    const Square from = m.from_square(), to = m.to_square();
    const Color us = side_;
    st_.move = m;
    st_.captured = NO_PIECE;
    st_.enpassant = -1;
    st_.halfmoves++;

    const uint8_t moving = board_[from];
    if (type_of_code(moving) == PieceType::PAWN) st_.halfmoves = 0;
    // Must run before the moving piece is placed, both to record the captured code for unmake_move
    // and to leave the square empty.
    const auto capture_on = [&](Square sq) {
        st_.captured = board_[sq];
        remove_piece(sq);
        st_.halfmoves = 0;
    };
    const auto promote = [&] {
        remove_piece(from);
        put_piece(to, code_of(m.promotion_piece_type()->value(), us));
    };
    switch (type) {
        case Move::CAPTURE:
            capture_on(to);
            move_piece(from, to);
            break;
        case Move::CAPTURE_PROMOTION:
            capture_on(to);
            promote();
            break;
        case Move::PROMOTION:
            promote();
            break;
        case Move::ENPASSANT:
            // En passant is the one capture whose victim is not on the target square.
            capture_on(to + (us == WHITE ? -8 : 8));
            move_piece(from, to);
            break;
        case Move::CASTLING: {
            // Both taken off first: in Chess960 each may land where the other stood.
            const CastlingRule& rule =
                castling_rules_[us][to > from ? castling::KING_SIDE : castling::QUEEN_SIDE];
            const uint8_t rook = board_[rule.rook_from];
            remove_piece(rule.rook_from);
            remove_piece(from);
            put_piece(rule.king_to, moving);
            put_piece(rule.rook_to, rook);
            break;
        }
        default:
            move_piece(from, to);
            break;
    }

    st_.castling = uint8_t(st_.castling & castling_keep_[from] & castling_keep_[to]);
    side_ = !us;
    if (us == BLACK) fullmoves_++;
    // Stored after each double push, whether or not a pawn can capture; enpassant_in_hash decides
    // if it counts in the key.
    if (type == Move::DOUBLE_PUSH) st_.enpassant = int8_t((from + to) / 2);
    st_.hash = key;
    st_.serial = new_serial();
    // Needs the final board and the flipped side: it looks for pieces of the side that just moved
    // attacking the other king. The generators rely on this being up to date.
    st_.checkers = attacks::attackers(king_square(side_), pieces_[us], us, colors_[WHITE] | colors_[BLACK]);
}

uint64_t Position::key_after_null_move() const {
    uint64_t key = st_.hash ^ TURN_KEY;
    // XORing the file's value a second time removes it; the same condition as in compute_hash
    // ensures that it was there.
    if (enpassant_in_hash()) key ^= enpassant_key(st_.enpassant);
    return key;
}

// Passes the turn without touching the pieces. It is undone by unmake_move, which knows it by the
// stored move value 0.
void Position::make_null_move() {
    // Taken before the state changes, as it reads the old en-passant square and side.
    const uint64_t key = key_after_null_move();
    history_.push_back(st_);
    ply_++;
    st_.hash = key;
    st_.serial = new_serial();
    st_.move = Move();
    st_.captured = NO_PIECE;
    st_.enpassant = -1;
    st_.halfmoves++;
    if (side_ == BLACK) fullmoves_++;
    side_ = !side_;
    st_.checkers =
        attacks::attackers(king_square(side_), pieces_[!side_], !side_, colors_[WHITE] | colors_[BLACK]);
}

// Takes back the last real or null move; with no history it does nothing.
void Position::unmake_move() {
    if (history_.empty()) return;
    // Move and captured code belong to the state about to be overwritten, so they are copied out
    // first.
    const Move m = st_.move;
    const uint8_t captured = st_.captured;
    st_ = history_.back();
    history_.pop_back();
    ply_--;
    side_ = !side_;
    // The side is already back to the one that moved; the number grew only after Black's moves.
    if (side_ == BLACK) fullmoves_--;
    if (m.value() == 0) return;

    const Square from = m.from_square(), to = m.to_square();
    switch (m.type()) {
        case Move::PROMOTION:
        case Move::CAPTURE_PROMOTION:
            remove_piece(to);
            put_piece(from, code_of(PieceType::PAWN, side_));
            break;
        case Move::CASTLING: {
            const CastlingRule& rule =
                castling_rules_[side_][to > from ? castling::KING_SIDE : castling::QUEEN_SIDE];
            // Both codes are read and both pieces removed before either is put back, since the
            // start and end squares may overlap in Chess960.
            const uint8_t king = board_[rule.king_to], rook = board_[rule.rook_to];
            remove_piece(rule.king_to);
            remove_piece(rule.rook_to);
            put_piece(from, king);
            put_piece(rule.rook_from, rook);
            break;
        }
        default:
            move_piece(to, from);
            break;
    }
    // Comes after the moving piece has left the target, as put_piece needs an empty square.
    if (captured != NO_PIECE)
        put_piece(m.type() == Move::ENPASSANT ? to + (side_ == WHITE ? -8 : 8) : to, captured);
}

// Whether the present position occurred at least n times before, judged by hash. n counts earlier
// occurrences, without the present one.
bool Position::is_repeat(int n) const {
    int count = 0;
    const int size = ply_;
    // No position from before the last capture or pawn move can recur. The history length also
    // bounds the search, since the clock read from a FEN may exceed the moves made here.
    int limit = std::min(st_.halfmoves, size);
    // Steps of two compare positions with the same side to move; history_[size - 2] is the
    // position two half-moves ago.
    for (int back = 2; back <= limit; back += 2)
        if (history_[size - back].hash == st_.hash && ++count >= n) return true;
    return false;
}

GameState Position::game_state() const {
    // Comes first, so a mate on the move that completes the fifty-move count is still a mate.
    if (legal_move_list().empty()) return in_check() ? GameState::CHECKMATE : GameState::STALEMATE;
    // Two earlier occurrences and the present one make three.
    if (is_repeat(2)) return GameState::THREEFOLD_REPETITION;
    // The clock counts half-moves, so 100 stands for fifty moves by each side.
    if (st_.halfmoves >= 100) return GameState::FIFTY_MOVES;
    return GameState::IN_PROGRESS;
}

void Position::display(std::ostream& out) const {
    const std::string border = "   +---+---+---+---+---+---+---+---+\n";
    out << border;
    for (int rank = 7; rank >= 0; rank--) {
        out << ' ' << rank + 1 << ' ';
        for (int file = 0; file < 8; file++) {
            auto p = piece_on(make_square(file, rank));
            out << "| " << (p ? p->to_char() : ' ') << ' ';
        }
        out << "|\n" << border;
    }
    // The en-passant square only when a capture there is legal, as most tools write it.
    const MoveList moves = legal_move_list();
    // A position has at most one en-passant square, so one such move in the legal list is enough
    // to print it.
    const bool enpassant_capture = std::any_of(moves.begin(), moves.end(),
                                               [](const Move m) { return m.type() == Move::ENPASSANT; });
    out << "     a   b   c   d   e   f   g   h\n\n"
        << "FEN: " << fen_text(enpassant_capture ? square_to_str(st_.enpassant) : "-") << '\n';
}

}  // namespace libchess
