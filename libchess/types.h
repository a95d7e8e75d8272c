// SPDX-License-Identifier: GPL-3.0-or-later
// Basic chess types: colours, squares, piece types, pieces and bitboards.
// Squares are numbered a1 = 0 ... h8 = 63 (file + 8 * rank); bit i of a
// bitboard stands for square i.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

namespace libchess {

enum Color : int { WHITE = 0, BLACK = 1 };

constexpr Color operator!(Color c) {
    return c == WHITE ? BLACK : WHITE;
}

using Square = int;

constexpr int file_of(Square sq) {
    return sq & 7;
}
constexpr int rank_of(Square sq) {
    return sq >> 3;
}
constexpr Square make_square(int file, int rank) {
    return file + 8 * rank;
}

// "e4" -> 28; anything that is not exactly a file letter and a rank digit gives no value.
std::optional<Square> square_from_str(const std::string& text);
// 28 -> "e4"
std::string square_to_str(Square sq);

class PieceType {
public:
    enum Value : uint8_t { PAWN = 0, KNIGHT = 1, BISHOP = 2, ROOK = 3, QUEEN = 4, KING = 5 };

    constexpr PieceType(Value v) : value_(v) {}
    constexpr operator Value() const { return value_; }
    constexpr int value() const { return value_; }

    // B, K, N, P, Q, R in either case; anything else gives no value.
    static std::optional<PieceType> from(char c);
    // Lower-case letter from "pnbrqk".
    char to_char() const { return "pnbrqk"[value_]; }

private:
    Value value_;
};

class Piece {
public:
    constexpr Piece(PieceType type, Color color) : type_(type), color_(color) {}
    constexpr PieceType type() const { return type_; }
    constexpr Color color() const { return color_; }
    // Upper case for White, lower case for Black.
    char to_char() const;
    constexpr bool operator==(const Piece& o) const { return type_ == o.type_ && color_ == o.color_; }

private:
    PieceType type_;
    Color color_;
};

class Bitboard {
public:
    constexpr Bitboard() = default;
    constexpr explicit Bitboard(uint64_t v) : value_(v) {}
    static constexpr Bitboard of(Square sq) { return Bitboard(uint64_t(1) << sq); }

    constexpr uint64_t value() const { return value_; }
    constexpr bool empty() const { return value_ == 0; }
    constexpr explicit operator bool() const { return value_ != 0; }
    constexpr int popcount() const { return std::popcount(value_); }
    constexpr bool has(Square sq) const { return (value_ >> sq) & 1; }
    // Lowest set square; undefined on an empty board.
    constexpr Square forward_bitscan() const { return std::countr_zero(value_); }
    // Removes and returns the lowest set square; undefined on an empty board.
    constexpr Square pop_forward_bitscan() {
        Square sq = forward_bitscan();
        value_ &= value_ - 1;
        return sq;
    }

    constexpr Bitboard operator&(Bitboard o) const { return Bitboard(value_ & o.value_); }
    constexpr Bitboard operator|(Bitboard o) const { return Bitboard(value_ | o.value_); }
    constexpr Bitboard operator^(Bitboard o) const { return Bitboard(value_ ^ o.value_); }
    constexpr Bitboard operator~() const { return Bitboard(~value_); }
    constexpr Bitboard operator<<(int n) const { return Bitboard(value_ << n); }
    constexpr Bitboard operator>>(int n) const { return Bitboard(value_ >> n); }
    constexpr Bitboard& operator&=(Bitboard o) {
        value_ &= o.value_;
        return *this;
    }
    constexpr Bitboard& operator|=(Bitboard o) {
        value_ |= o.value_;
        return *this;
    }
    constexpr Bitboard& operator^=(Bitboard o) {
        value_ ^= o.value_;
        return *this;
    }
    constexpr bool operator==(const Bitboard&) const = default;

    // Iterates the set squares, lowest first: for (Square sq : bb) ...
    class iterator {
    public:
        constexpr explicit iterator(uint64_t v) : v_(v) {}
        constexpr Square operator*() const { return std::countr_zero(v_); }
        constexpr iterator& operator++() {
            v_ &= v_ - 1;
            return *this;
        }
        constexpr bool operator!=(const iterator& o) const { return v_ != o.v_; }

    private:
        uint64_t v_;
    };
    constexpr iterator begin() const { return iterator(value_); }
    constexpr iterator end() const { return iterator(0); }

private:
    uint64_t value_ = 0;
};

}  // namespace libchess
