// SPDX-License-Identifier: GPL-3.0-or-later
// Transposition table: one process-wide array of one-word entries shared by
// all search threads without locks.
//
// Each entry is one little-endian 64-bit word:
//   bits  0-15 hash   low 16 bits of the position key (verification)
//   bits 16-31 score  int16, mate scores stored node-relative (eval_to_tt)
//   bits 32-39 depth  remaining depth, low 8 bits
//   bits 40-57 m      18-bit libchess Move value, 0 = none
//   bits 58-59 flags  tt_entry_flag
//   bits 60-63 filler always 0
// The slot index is fastrange64(key, n_entries): one slot per position, no
// buckets, every store overwrites. Entries are read and written whole with
// relaxed atomic 64-bit operations, so a reader sees some entry that a thread
// stored; the 16-bit key check is the only validation (a foreign entry may
// match, and callers treat its move as a hint only).
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"

enum tt_entry_flag : uint8_t { NOTVALID = 0, EXACT = 1, LOWERBOUND = 2, UPPERBOUND = 3 };

struct tt_entry {
    uint16_t hash;
    int16_t score;
    uint32_t depth : 8;
    uint32_t m : 18;
    uint32_t flags : 2;
    uint32_t filler : 4;
};
static_assert(sizeof(tt_entry) == 8);

inline uint64_t fastrange64(uint64_t word, uint64_t p) {
    return uint64_t((unsigned __int128)word * p >> 64);
}

class tt {
public:
    tt();
    ~tt();
    tt(const tt&) = delete;
    tt& operator=(const tt&) = delete;

    void reset();
    // Size in bytes; prints "# Newly allocated node count: %llu\n". The old
    // table is freed before the new one is allocated; on failure an empty one
    // of the previous size (the smallest if even that fails) takes its place and
    // the failure is reported. The size it has already keeps the table as it is.
    void set_size(uint64_t s);
    int get_size() const;  // MiB, rounded up
    int get_per_mille_filled();
    // Inline: every search node asks, and the slot is often still on its way from memory.
    std::optional<tt_entry> lookup(const uint64_t hash) const {
        const uint64_t word =
            std::atomic_ref<uint64_t>(entries[fastrange64(hash, n_entries)]).load(std::memory_order_relaxed);
        const tt_entry e = std::bit_cast<tt_entry>(word);
        if (e.hash != uint16_t(hash)) return std::nullopt;
        return e;
    }
    // Starts loading the slot of hash into the cache (a hint; no effect on results).
    void prefetch(uint64_t hash) const { __builtin_prefetch(entries + fastrange64(hash, n_entries)); }
    void store(uint64_t hash, tt_entry_flag f, int d, int score, const libchess::Move& m);
    // Keeps the slot's move when its 16-bit key matches, else stores move 0.
    void store(uint64_t hash, tt_entry_flag f, int d, int score);

    uint64_t entry_count() const { return n_entries; }

private:
    uint64_t* entries = nullptr;  // accessed through std::atomic_ref
    uint64_t n_entries = 0;
    bool allocate();
};

extern tt tti;

int eval_to_tt(int eval, int ply);
int eval_from_tt(int eval, int ply);
// start_move followed by up to 64 legal table moves, ending at a repetition.
std::vector<libchess::Move> get_pv_from_tt(const libchess::Position& pos_in,
                                           const libchess::Move& start_move);
