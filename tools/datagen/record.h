// SPDX-License-Identifier: GPL-3.0-or-later
// Training records: one position per 32-byte record, written by datagen and
// read by the trainer. A record file is a plain array of records (no header);
// all numbers little-endian.
//
//   bytes  0-7   occupancy  uint64, bit i set when square i (a1 = 0 ... h8 = 63) holds a piece
//   bytes  8-23  pieces     one 4-bit code per occupied square, lowest square first, low nibble
//                           first: colour * 8 + piece type (white 0, black 1; pawn 0 ... king 5);
//                           unused nibbles 0
//   bytes 24-25  score      int16, search score in centipawns from the side to move's view
//   byte  26     result     game result from the side to move's view: 0 loss, 1 draw, 2 win
//   byte  27     flags      bit 0 black to move, bits 1-4 castling rights (white king side,
//                           white queen side, black king side, black queen side), bits 5-7 0
//   bytes 28-29  fullmove   uint16, full-move number
//   byte  30     halfmove   uint8, half-move clock (capped at 255)
//   byte  31     reserved   0
#pragma once

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vekdata {

struct Record {
    uint64_t occupancy;
    uint8_t pieces[16];
    int16_t score;
    uint8_t result;
    uint8_t flags;
    uint16_t fullmove;
    uint8_t halfmove;
    uint8_t reserved;
};
static_assert(sizeof(Record) == 32);
static_assert(std::endian::native == std::endian::little, "records are stored in host order");

constexpr int RESULT_LOSS = 0, RESULT_DRAW = 1, RESULT_WIN = 2;
constexpr int EMPTY = -1;

// A board as one code per square (colour * 8 + type, or EMPTY) plus the game fields.
struct Board {
    int square[64];
    bool black_to_move = false;
    int castling = 0;
    int score = 0;
    int result = RESULT_DRAW;
    int fullmove = 1;
    int halfmove = 0;
};

inline int piece_code(int color, int type) {
    return color * 8 + type;
}

// Board -> record; the board must hold at most 32 pieces.
inline Record encode(const Board& b) {
    Record r{};
    int n = 0;
    for (int sq = 0; sq < 64; sq++) {
        if (b.square[sq] == EMPTY) continue;
        r.occupancy |= uint64_t(1) << sq;
        r.pieces[n / 2] |= uint8_t(b.square[sq] << (4 * (n & 1)));
        n++;
    }
    r.score = int16_t(b.score);
    r.result = uint8_t(b.result);
    r.flags = uint8_t((b.black_to_move ? 1 : 0) | (b.castling & 15) << 1);
    r.fullmove = uint16_t(b.fullmove);
    r.halfmove = uint8_t(b.halfmove > 255 ? 255 : b.halfmove);
    return r;
}

// Calls f(square, color, type) for every piece, lowest square first.
template <typename F>
inline void for_each_piece(const Record& r, F&& f) {
    uint64_t occ = r.occupancy;
    for (int n = 0; occ; n++, occ &= occ - 1) {
        const int code = (r.pieces[n / 2] >> (4 * (n & 1))) & 15;
        f(std::countr_zero(occ), code >> 3, code & 7);
    }
}

inline Board decode(const Record& r) {
    Board b;
    for (int& s : b.square) s = EMPTY;
    for_each_piece(r, [&](int sq, int color, int type) { b.square[sq] = piece_code(color, type); });
    b.black_to_move = r.flags & 1;
    b.castling = (r.flags >> 1) & 15;
    b.score = r.score;
    b.result = r.result;
    b.fullmove = r.fullmove;
    b.halfmove = r.halfmove;
    return b;
}

inline bool black_to_move(const Record& r) {
    return r.flags & 1;
}

// What is wrong with a record, or no value for a sound one: at most 32 pieces
// with valid codes, one king per colour, no pawn on the first or last rank,
// unused bits clear and a result of 0-2.
inline std::optional<std::string> check(const Record& r) {
    const int n = std::popcount(r.occupancy);
    if (n > 32) return "more than 32 pieces";
    for (int i = n; i < 32; i++)
        if ((r.pieces[i / 2] >> (4 * (i & 1))) & 15) return "piece codes beyond the piece count";
    bool bad_code = false, pawn_on_edge = false;
    int kings[2] = {0, 0};
    for_each_piece(r, [&](int sq, int color, int type) {
        (void)color;
        if (type > 5) bad_code = true;
        if (type == 5) kings[color]++;
        if (type == 0 && (sq < 8 || sq >= 56)) pawn_on_edge = true;
    });
    if (bad_code) return "invalid piece code";
    if (kings[0] != 1 || kings[1] != 1) return "not exactly one king per side";
    if (pawn_on_edge) return "pawn on the first or last rank";
    if (r.result > RESULT_WIN) return "result out of range";
    if (r.flags >> 5 || r.reserved) return "reserved bits set";
    return std::nullopt;
}

// Appends the records of file `path` to `out`. On failure returns the reason
// (unreadable file, size not a multiple of 32, an unsound record) and leaves
// `out` as it was.
inline std::optional<std::string> read_records(const std::string& path, std::vector<Record>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return path + ": " + std::strerror(errno);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0 || size % long(sizeof(Record))) {
        std::fclose(f);
        return path + ": size " + std::to_string(size) + " is not a multiple of " +
               std::to_string(sizeof(Record));
    }
    const size_t n = size_t(size) / sizeof(Record), old = out.size();
    out.resize(old + n);
    const size_t got = std::fread(out.data() + old, sizeof(Record), n, f);
    std::fclose(f);
    if (got != n) {
        out.resize(old);
        return path + ": read error";
    }
    for (size_t i = old; i < out.size(); i++) {
        if (auto why = check(out[i])) {
            out.resize(old);
            return path + ": record " + std::to_string(i - old) + ": " + *why;
        }
    }
    return std::nullopt;
}

// Appends n records to an open file and flushes; false on a write error.
inline bool append_records(FILE* f, const Record* records, size_t n) {
    return std::fwrite(records, sizeof(Record), n, f) == n && std::fflush(f) == 0;
}

}  // namespace vekdata
