// SPDX-License-Identifier: GPL-3.0-or-later
// Moves and move lists.
// A Move is one 18-bit value: origin square bits 0-5, target square bits 6-11,
// promotion piece type bits 12-14 (0 = none; knight 1 ... queen 4), move type
// bits 15-17. Value 0 is the null (empty) move. Castling is the king's
// two-square move. Equality ignores the move-type bits.
// A MoveList is a fixed-capacity array on the caller's stack (no heap).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "types.h"

namespace libchess {

class Move {
public:
    enum Type : uint8_t {
        NONE = 0,  // unknown: make_move works the type out from the board
        NORMAL = 1,
        CASTLING = 2,
        ENPASSANT = 3,
        PROMOTION = 4,
        DOUBLE_PUSH = 5,
        CAPTURE = 6,
        CAPTURE_PROMOTION = 7,
    };

    constexpr Move() = default;
    constexpr explicit Move(uint32_t value) : value_(value & 0x3FFFF) {}
    constexpr Move(Square from, Square to, Type type = NONE)
        : value_(uint32_t(from) | uint32_t(to) << 6 | uint32_t(type) << 15) {}
    constexpr Move(Square from, Square to, PieceType promotion, Type type)
        : value_(uint32_t(from) | uint32_t(to) << 6 | uint32_t(promotion.value()) << 12 |
                 uint32_t(type) << 15) {}

    // Coordinate notation: "e2e4", "e7e8q" (promotion letter n, b, r or q; upper case read as lower).
    // Gives no value for anything else. The type of the result is NONE.
    static std::optional<Move> from(const std::string& text);

    constexpr uint32_t value() const { return value_; }
    constexpr Square from_square() const { return value_ & 63; }
    constexpr Square to_square() const { return (value_ >> 6) & 63; }
    // Present for a promotion (knight, bishop, rook or queen).
    constexpr std::optional<PieceType> promotion_piece_type() const {
        uint32_t p = (value_ >> 12) & 7;
        if (p == 0) return std::nullopt;
        return PieceType(PieceType::Value(p));
    }
    constexpr Type type() const { return Type((value_ >> 15) & 7); }

    // "e2e4", "e7e8q"; the null move is "0000".
    std::string to_str() const;

    // Origin, target and promotion compared; the type bits are ignored.
    constexpr bool operator==(const Move& o) const { return (value_ & 0x7FFF) == (o.value_ & 0x7FFF); }

private:
    uint32_t value_ = 0;
};

class MoveList {
public:
    static constexpr int CAPACITY = 256;

    // The slots are left uninitialised: only the first size() are ever read.
    MoveList() {}
    MoveList(const MoveList& o) : size_(o.size_) { std::copy(o.moves_, o.moves_ + o.size_, moves_); }
    MoveList& operator=(const MoveList& o) {
        size_ = o.size_;
        std::copy(o.moves_, o.moves_ + o.size_, moves_);
        return *this;
    }

    int size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void add(Move m) { moves_[size_++] = m; }
    void clear() { size_ = 0; }
    Move& operator[](int i) { return moves_[i]; }
    const Move& operator[](int i) const { return moves_[i]; }
    Move* begin() { return moves_; }
    Move* end() { return moves_ + size_; }
    const Move* begin() const { return moves_; }
    const Move* end() const { return moves_ + size_; }
    bool contains(Move m) const {
        for (int i = 0; i < size_; i++)
            if (moves_[i] == m) return true;
        return false;
    }

    // Scores every move once with scorer(Move) -> int, then orders the list by
    // descending score with a stable insertion sort (equal scores keep their order).
    template <typename Scorer>
    void sort(Scorer&& scorer) {
        std::array<int, CAPACITY> scores;
        for (int i = 0; i < size_; i++) scores[i] = scorer(moves_[i]);
        for (int i = 1; i < size_; i++) {
            Move m = moves_[i];
            int s = scores[i];
            int j = i - 1;
            while (j >= 0 && scores[j] < s) {
                moves_[j + 1] = moves_[j];
                scores[j + 1] = scores[j];
                j--;
            }
            moves_[j + 1] = m;
            scores[j + 1] = s;
        }
    }

private:
    union {
        Move moves_[CAPACITY];
    };
    int size_ = 0;
};

}  // namespace libchess
