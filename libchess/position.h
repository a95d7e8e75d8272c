// The board: piece placement as bitboards, side to move, castling rights,
// en-passant square, clocks, and the history of the game since the FEN it
// was built from (one small state record per ply, so make/unmake never copy
// the board). hash() is the Polyglot key of the position, kept incrementally.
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
}  // namespace castling

class Position {
public:
    // The standard start position.
    Position();
    // Throws fen_error for a malformed FEN (field count, piece letters, ranks
    // not of 8 squares, kings missing or extra, side not w/b, bad castling or
    // en-passant text, pawns on the first or last rank, the side not to move
    // in check, non-numeric or negative clocks). The half-move clock and the
    // full-move number may be omitted (EPD: four fields), giving 0 and 1.
    // Castling rights that do not match the king and rook placement are dropped;
    // an en-passant square that cannot be real (wrong rank, no pawn that just
    // made a double push, squares not empty) is ignored.
    explicit Position(const std::string& fen);

    Position(const Position&) = default;
    Position& operator=(const Position&) = default;  // full copy, history included

    std::string fen() const;
    const std::string& start_fen() const;
    uint64_t hash() const;  // Polyglot key

    Color side_to_move() const;
    int halfmoves() const;
    int fullmoves() const;
    // Moves (null moves included) played since the FEN, not yet taken back.
    int ply() const { return int(history_.size()); }
    int castling_rights() const;  // bits of namespace castling
    std::optional<Square> enpassant_square() const;

    std::optional<Piece> piece_on(Square sq) const;
    std::optional<PieceType> piece_type_on(Square sq) const;
    Bitboard piece_type_bb(PieceType type, Color color) const;
    Bitboard piece_type_bb(PieceType type) const;  // both colours
    Bitboard color_bb(Color color) const;
    Bitboard occupancy_bb() const;
    Square king_square(Color color) const { return std::countr_zero(pieces_[color][PieceType::KING]); }
    // Pieces of colour `attacker` that attack `sq` with the current occupancy.
    Bitboard attackers_to(Square sq, Color attacker) const;
    bool in_check() const;  // the side to move's king is attacked

    // Plays a move. A move of type NONE (from text or a book) gets its real type
    // from the board first. The move must be legal (or pseudo-legal and checked
    // with is_legal_generated_move); nothing else is checked here.
    void make_move(Move m);
    // Passes the turn (clears the en-passant square, keeps the half-move clock growing).
    void make_null_move();
    // Takes back the last make_move or make_null_move. Does nothing at the start of the history.
    void unmake_move();

    // All legal moves. Empty for checkmate and stalemate, and also once the
    // half-move clock has reached 150 or the position has occurred four times before.
    MoveList legal_move_list() const;
    // Pseudo-legal moves of the side to move; when in check, the check evasions.
    // Order (also of legal_move_list): pawn moves in groups (single pushes,
    // double pushes, captures towards the a-file, captures towards the h-file,
    // en passant, then promotions: captures towards a, towards h, pushes; each
    // promotion to queen, knight, rook, bishop), each group by target square;
    // then knights, bishops, rooks, queens and the king, per piece by origin
    // square and then target square, lowest first; castling last, king side first.
    MoveList pseudo_legal_move_list() const;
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
    // CHECKMATE or STALEMATE when the side to move has no move at all (the
    // automatic-draw rules of legal_move_list do not count here); otherwise
    // THREEFOLD_REPETITION (occurred twice before) or FIFTY_MOVES (half-move clock
    // at least 100); otherwise IN_PROGRESS.
    GameState game_state() const;

    // Draws the board as text, rank 8 first, with the FEN below it.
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
    };
    static constexpr uint8_t NO_PIECE = 12;  // piece codes: 2 * type + 1 for White (Polyglot kinds)
    enum class Gen { LEGAL, PSEUDO };

    void put_piece(Square sq, uint8_t code);
    void remove_piece(Square sq);
    void move_piece(Square from, Square to);
    uint64_t compute_hash() const;
    bool enpassant_in_hash() const;
    bool enpassant_capture_legal(Square from, Square to) const;
    bool castling_allowed(int side) const;  // side 0: king side, 1: queen side; not in check
    Move::Type move_type_of(Move m) const;
    uint64_t pinned_pieces() const;
    template <Gen G>
    void generate(MoveList& out) const;
    MoveList generate_legal() const;

    uint64_t pieces_[2][6] = {};
    uint64_t colors_[2] = {};
    uint8_t board_[64];
    Color side_ = WHITE;
    int fullmoves_ = 1;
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
    std::string start_fen_;
};

}  // namespace libchess
