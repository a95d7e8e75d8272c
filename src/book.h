// SPDX-License-Identifier: GPL-3.0-or-later
// Polyglot opening book, read from the file on demand (never loaded).
//
// The file is a run of 16-byte big-endian entries sorted by key: 64-bit
// Polyglot key, 16-bit move, 16-bit weight, 32-bit learn value. A move holds
// target file, target rank, origin file, origin rank (3 bits each, from bit 0)
// and the promotion piece in bits 12-14 (1 knight ... 4 queen); castling is the
// king moving onto its own rook (e1h1, e1a1, e8h8, e8a8). A trailing partial
// entry is ignored. Weights play no part in the choice.
//
// One object belongs to one thread: the file position and the generator change
// with every query.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"

struct polyglot_entry {
    uint64_t hash;
    uint16_t move;
    uint16_t weight;
    uint32_t learn;
};

class polyglot_book {
public:
    // Prints "Failed to open book ..." when the file cannot be opened; the book
    // then never answers.
    explicit polyglot_book(const std::string& filename);
    ~polyglot_book();
    polyglot_book(const polyglot_book&) = delete;
    polyglot_book& operator=(const polyglot_book&) = delete;

    // A legal book move for p, drawn uniformly from its entries (printing the
    // candidates); none without file, entry, legal candidate, or on a read error,
    // and never in Chess960 (the book holds standard chess).
    std::optional<libchess::Move> query(const libchess::Position& p);

    // The move of a Polyglot move word in p, typed for make_move; none when its
    // origin square is empty or its promotion field is no piece.
    static std::optional<libchess::Move> convert_polyglot_move(uint16_t move, const libchess::Position& p);

private:
    std::optional<polyglot_entry> read_entry(long index);
    // Adds the legal moves of the entries next to start_index (walking by
    // direction up to end, exclusive) while their key is p's.
    void scan(const libchess::Position& p, long start_index, int direction, long end,
              std::vector<libchess::Move>& moves_out);
    // Appends the entry's move when it is legal in p, else reports a collision.
    static void add_if_legal(const polyglot_entry& e, const libchess::Position& p,
                             std::vector<libchess::Move>& moves_out);

    FILE* fh = nullptr;
    std::random_device dev;
    std::mt19937 rng;
};
