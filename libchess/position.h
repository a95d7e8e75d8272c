// SPDX-License-Identifier: GPL-3.0-or-later
// The board: piece placement as bitboards, side to move, castling rights,
// en-passant square, clocks, and the history of the game since the FEN it
// was built from (one small state record per ply, so make/unmake never copy
// the board). hash() is the Polyglot key of the position, kept incrementally.
//
// A position plays standard chess or Chess960. In Chess960 king and rooks may
// start on any files of the back rank; each castling right belongs to one rook
// (fixed when the FEN is read), castling puts king and rook on the squares of
// standard castling, and a castling move is written as the king taking its own
// rook ("e1h1"). In standard chess it is the king's two-square move ("e1g1").
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "move.h"
#include "types.h"

namespace libchess {

namespace constants {
inline const std::string STARTPOS_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
}

// Thrown by the FEN constructor for text that is not a valid position; what()
// says what is wrong. Every edge that reads outside input catches it.
class fen_error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

enum class GameState { IN_PROGRESS, CHECKMATE, STALEMATE, THREEFOLD_REPETITION, FIFTY_MOVES };

// Castling-rights bits of castling_rights().
namespace castling {
constexpr int WHITE_KING_SIDE = 1;
constexpr int WHITE_QUEEN_SIDE = 2;
constexpr int BLACK_KING_SIDE = 4;
constexpr int BLACK_QUEEN_SIDE = 8;
// Castling sides, as indexes: towards the h-file and towards the a-file.
constexpr int KING_SIDE = 0;
constexpr int QUEEN_SIDE = 1;
}  // namespace castling

class Position {
public:
    // The standard start position, standard chess.
    Position();
    // Throws fen_error for a malformed FEN (field count, piece letters, ranks
    // not of 8 squares, kings missing or extra, side not w/b, bad castling or
    // en-passant text, pawns on the first or last rank, the side not to move
    // in check, non-numeric or negative clocks). The half-move clock and the
    // full-move number may be omitted (EPD: four fields), giving 0 and 1.
    // Castling rights that do not match the king and rook placement are dropped;
    // an en-passant square that cannot be real (wrong rank, no pawn that just
    // made a double push, squares not empty) is ignored.
    // Castling field: K, Q, k, q, each at most once. In standard chess they need
    // the king on the e-file and the rook on the h- or a-file. In Chess960 they
    // name the outermost rook on that side of the king (X-FEN), and the file
    // letters A-H (White) and a-h (Black) name the rook on that file
    // (Shredder-FEN, also part of X-FEN); two letters for one right are malformed.
    explicit Position(const std::string& fen, bool chess960 = false);

    Position(const Position&) = default;
    Position& operator=(const Position&) = default;  // full copy, history included

    // Castling field: KQkq letters; in Chess960 file letters for every right
    // ("HAha") as soon as one right's rook is not the outermost on its side.
    std::string fen() const;
    const std::string& start_fen() const;
    bool chess960() const { return chess960_; }
    uint64_t hash() const { return st_.hash; }  // Polyglot key
    // Names the piece placement: reading a FEN, a move and a null move each
    // give a serial that no other position of the process gets (copies share
    // it, unmake_move brings back the one before), so two positions with the
    // same serial have the same pieces.
    uint64_t serial() const { return st_.serial; }
    // serial() of the position `back` plies before this one (0 ... ply()).
    uint64_t serial_back(int back) const { return state_back(back).serial; }
    // The move that led to the position `back` plies before this one (0 ...
    // ply()): the null move after a null move and at the start of the history.
    Move move_back(int back) const { return state_back(back).move; }

    Color side_to_move() const { return side_; }
    int halfmoves() const { return st_.halfmoves; }
    int fullmoves() const { return fullmoves_; }
    // Moves (null moves included) played since the FEN, not yet taken back.
    int ply() const { return ply_; }
    int castling_rights() const { return st_.castling; }  // bits of namespace castling
    std::optional<Square> enpassant_square() const;
    // The castling move of the side to move towards `side` (namespace castling),
    // typed CASTLING, legal or not. In standard chess always the king's move
    // from its start square; in Chess960 none without the right.
    std::optional<Move> castling_move(int side) const;

    std::optional<Piece> piece_on(Square sq) const;
    std::optional<PieceType> piece_type_on(Square sq) const {
        if (board_[sq] == NO_PIECE) return std::nullopt;
        return PieceType(PieceType::Value(board_[sq] >> 1));
    }
    Bitboard piece_type_bb(PieceType type, Color color) const { return Bitboard(pieces_[color][type]); }
    // Both colours.
    Bitboard piece_type_bb(PieceType type) const { return Bitboard(pieces_[WHITE][type] | pieces_[BLACK][type]); }
    // Every piece_type_bb(type, color) at once: [color][type].
    const uint64_t (&piece_bitboards() const)[2][6] { return pieces_; }
    Bitboard color_bb(Color color) const { return Bitboard(colors_[color]); }
    Bitboard occupancy_bb() const { return Bitboard(colors_[WHITE] | colors_[BLACK]); }
    Square king_square(Color color) const { return std::countr_zero(pieces_[color][PieceType::KING]); }
    // Pieces of colour `attacker` that attack `sq` with the current occupancy.
    Bitboard attackers_to(Square sq, Color attacker) const;
    bool in_check() const { return st_.checkers != 0; }  // the side to move's king is attacked

    // Plays a move. A move of type NONE (from text or a book) gets its real type
    // from the board first. The move must be legal (or pseudo-legal and checked
    // with is_legal_generated_move); nothing else is checked here.
    void make_move(Move m);
    // The same for a move of its real type whose key_after(m) the caller has already.
    void make_move(Move m, uint64_t key);
    // hash() after make_move(m), computed without playing m (to prefetch a table entry).
    uint64_t key_after(Move m) const;
    // hash() after make_null_move().
    uint64_t key_after_null_move() const;
    // Passes the turn (clears the en-passant square, keeps the half-move clock growing).
    void make_null_move();
    // Takes back the last make_move or make_null_move. Does nothing at the start of the history.
    void unmake_move();

    // All legal moves, whatever the draw rules say (game_state tells those):
    // empty only for checkmate and stalemate.
    MoveList legal_move_list() const;
    // Pseudo-legal moves of the side to move; when in check, the check evasions.
    // Order (also of legal_move_list): pawn moves in groups (single pushes,
    // double pushes, captures towards the a-file, captures towards the h-file,
    // en passant, then promotions: captures towards a, towards h, pushes; each
    // promotion to queen, knight, rook, bishop), each group by target square;
    // then knights, bishops, rooks, queens and the king, per piece by origin
    // square and then target square, lowest first; castling last, king side first.
    MoveList pseudo_legal_move_list() const;
    // The same into out, which it empties first (no list copied).
    void pseudo_legal_moves(MoveList& out) const;
    // Check evasions of the side to move (pseudo-legal; pinned pieces still need
    // is_legal_generated_move). Outside check: the same as pseudo_legal_move_list.
    MoveList check_evasion_move_list() const;
    // Per pawn on its seventh rank, lowest square first: capture promotions
    // (per capture, to queen, knight, rook, bishop), then quiet promotions to
    // queen, knight, rook and bishop, in that order. Pseudo-legal.
    void generate_promotions(MoveList& out) const;
    // Captures without promotions: pawn captures (en passant included), then
    // captures by knight, bishop, rook, queen and king. Pseudo-legal.
    void generate_capture_moves(MoveList& out) const;

    // The move of pseudo_legal_move_list() equal to m (type bits ignored), typed
    // as the list has it; the null move when the list holds none. Does not
    // generate the list, so a search may try a table move before generating.
    Move generated_move(Move m) const;
    // Origin, target and promotion compared with the legal moves; type bits ignored.
    bool is_legal_move(Move m) const;
    // For a move generated by this position's pseudo-legal generators: true when
    // playing it does not leave the own king attacked.
    bool is_legal_generated_move(Move m) const;
    bool is_capture_move(Move m) const;    // ENPASSANT, CAPTURE or CAPTURE_PROMOTION
    bool is_promotion_move(Move m) const;  // PROMOTION or CAPTURE_PROMOTION

    // True when the current position occurred at least n times before: earlier
    // positions with the same key an even number of plies back, looking no further
    // back than the half-move clock.
    bool is_repeat(int n) const;
    // CHECKMATE or STALEMATE when the side to move has no move at all; otherwise
    // THREEFOLD_REPETITION (occurred twice before) or FIFTY_MOVES (half-move clock
    // at least 100); otherwise IN_PROGRESS.
    GameState game_state() const;

    // Draws the board as text, rank 8 first, with the FEN below it (its
    // en-passant field "-" unless a legal capture can take there).
    void display(std::ostream& out) const;

private:
    // Per-ply record: everything make_move cannot recompute when taking a move back.
    struct State {
        uint64_t hash;
        uint64_t checkers;  // pieces giving check to the side to move
        Move move;          // the move that led here (0 at the start or after a null move)
        uint8_t captured;   // piece code taken by that move, NO_PIECE if none
        uint8_t castling;
        int8_t enpassant;  // -1 when there is none
        int halfmoves;
        uint64_t serial;  // serial()
    };
    // The squares of one castling right.
    struct CastlingRule {
        uint8_t right;  // its bit of namespace castling; 0 in Chess960 when the side has no such right
        uint8_t king_from, king_to, rook_from, rook_to;
        uint8_t move_to;         // target of the castling move: king_to, in Chess960 rook_from
        uint64_t king_and_rook;  // their start squares
        uint64_t empty;          // squares king and rook cross or land on, but for the two of them
        uint64_t safe;           // squares the king crosses or lands on
    };
    static constexpr uint8_t NO_PIECE = 12;  // piece codes: 2 * type + 1 for White (Polyglot kinds)
    enum class Gen { LEGAL, PSEUDO };

    // Reads the FEN castling field once the pieces stand; sets the rights, the rules and castling_keep_.
    void read_castling_field(const std::string& field);
    // The own rook a castling letter (upper case) names for `color`; none when the board has no such rook.
    std::optional<Square> castling_rook(Color color, char letter) const;
    void set_castling_rule(Color color, int side, Square king_from, Square rook_from, uint8_t right);
    std::string castling_field() const;

    const State& state_back(int back) const { return back == 0 ? st_ : history_[ply_ - back]; }
    // A serial never given before in this process.
    static uint64_t new_serial();

    void put_piece(Square sq, uint8_t code);
    void remove_piece(Square sq);
    void move_piece(Square from, Square to);
    uint64_t compute_hash() const;
    std::string fen_text(const std::string& enpassant_field) const;  // fen() with that field
    bool enpassant_in_hash() const;
    bool enpassant_capture_legal(Square from, Square to) const;
    bool castling_allowed(int side) const;  // side of namespace castling; not in check
    Move::Type move_type_of(Move m) const;
    Move with_type(Move m) const;  // m with its type read from the board when it has none
    uint64_t pinned_pieces() const;
    template <Gen G>
    void generate(MoveList& out) const;

    uint64_t pieces_[2][6] = {};
    uint64_t colors_[2] = {};
    uint8_t board_[64];
    Color side_ = WHITE;
    int fullmoves_ = 1;
    bool chess960_ = false;
    CastlingRule castling_rules_[2][2];  // [colour][side]
    uint8_t castling_keep_[64];          // rights that survive a move from or to the square
    State st_{};
    // States of the earlier positions, oldest first. Keeps room for a game and
    // a deep search, also in copies, so that make_move does not allocate.
    class History : public std::vector<State> {
    public:
        static constexpr size_t RESERVE = 1024;
        History() { reserve(RESERVE); }
        History(const History& o) : std::vector<State>() {
            reserve(std::max(RESERVE, 2 * o.size()));
            insert(end(), o.begin(), o.end());
        }
        History& operator=(const History& o) {
            if (this != &o) assign(o.begin(), o.end());
            return *this;
        }
    };
    History history_;
    int ply_ = 0;  // history_.size(), kept at hand (a State is not a power of two bytes)
    std::string start_fen_;
};

}  // namespace libchess
