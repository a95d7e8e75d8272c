// SPDX-License-Identifier: GPL-3.0-or-later
#include "tt.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "score.h"

namespace {

constexpr uint64_t DEFAULT_ENTRIES = 2'097'152;
// get_per_mille_filled reads the first 1000 slots.
constexpr uint64_t MIN_ENTRIES = 1000;

#if defined(__linux__)
constexpr size_t HUGE_PAGE = size_t(2) << 20;
#endif

// Freed with std::free. On Linux a table of 2 MiB or more is aligned to and
// asks for 2 MiB pages: every probe goes to a random slot, and with small
// pages nearly every one of them also misses the address-translation cache.
uint64_t* allocate_zeroed(uint64_t n) {
    if (n > PTRDIFF_MAX / sizeof(uint64_t)) return nullptr;
    const size_t bytes = size_t(n) * sizeof(uint64_t);
#if defined(__linux__)
    if (bytes >= HUGE_PAGE) {
        const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        if (rounded < bytes) return nullptr;
        void* p = std::aligned_alloc(HUGE_PAGE, rounded);
        if (!p) return nullptr;
        madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without it the table works the same
        std::memset(p, 0, bytes);
        return static_cast<uint64_t*>(p);
    }
#endif
    return static_cast<uint64_t*>(std::calloc(n, sizeof(uint64_t)));
}

uint64_t pack(uint64_t hash, tt_entry_flag f, int d, int score, uint32_t move) {
    tt_entry e{};
    e.hash = uint16_t(hash);
    e.score = int16_t(score);
    e.depth = uint32_t(d) & 0xFF;
    e.m = move & 0x3FFFF;
    e.flags = f;
    e.filler = 0;
    return std::bit_cast<uint64_t>(e);
}

}  // namespace

tt tti;

tt::tt() {
    n_entries = DEFAULT_ENTRIES;
    if (allocate()) return;
    n_entries = MIN_ENTRIES;
    if (!allocate()) throw std::bad_alloc();
}

tt::~tt() {
    std::free(entries);
}

// The old table goes first: it and its replacement never take memory at once.
bool tt::allocate() {
    std::free(entries);
    entries = allocate_zeroed(n_entries);
    return entries != nullptr;
}

void tt::reset() {
    std::memset(entries, 0, size_t(n_entries) * sizeof(uint64_t));
}

void tt::set_size(const uint64_t s) {
    const uint64_t previous = n_entries;
    const uint64_t wanted = std::max(s / sizeof(uint64_t), MIN_ENTRIES);
    if (wanted == previous) return;  // the table stays, with what it holds
    n_entries = wanted;
    if (!allocate()) {
        // The memory the previous table had is free again; the smallest table is the last resort.
        n_entries = previous;
        if (!allocate()) {
            n_entries = MIN_ENTRIES;
            if (!allocate()) throw std::bad_alloc();
        }
        std::printf("# Cannot allocate %llu entries; keeping %llu\n", (unsigned long long)wanted,
                    (unsigned long long)n_entries);
        return;
    }
    std::printf("# Newly allocated node count: %llu\n", (unsigned long long)n_entries);
}

int tt::get_size() const {
    return int((n_entries * sizeof(uint64_t) + 1'048'575) / 1'048'576);
}

int tt::get_per_mille_filled() {
    int filled = 0;
    for (uint64_t i = 0; i < MIN_ENTRIES; i++)
        if (std::atomic_ref<uint64_t>(entries[i]).load(std::memory_order_relaxed) & 0xFFFF) filled++;
    return filled;
}

void tt::store(const uint64_t hash, const tt_entry_flag f, const int d, const int score,
               const libchess::Move& m) {
    std::atomic_ref<uint64_t>(entries[fastrange64(hash, n_entries)])
        .store(pack(hash, f, d, score, m.value()), std::memory_order_relaxed);
}

void tt::store(const uint64_t hash, const tt_entry_flag f, const int d, const int score) {
    std::atomic_ref<uint64_t> slot(entries[fastrange64(hash, n_entries)]);
    const tt_entry old = std::bit_cast<tt_entry>(slot.load(std::memory_order_relaxed));
    const uint32_t move = old.hash == uint16_t(hash) ? old.m : 0;
    slot.store(pack(hash, f, d, score, move), std::memory_order_relaxed);
}

int eval_to_tt(int eval, int ply) {
    if (eval > mate_threshold) return eval + ply;
    if (eval < -mate_threshold) return eval - ply;
    return eval;
}

int eval_from_tt(int eval, int ply) {
    // A foreign entry (the key check is 16 bits) must not give more than a mate either.
    if (eval > mate_threshold) return std::min(eval - ply, mate_score);
    if (eval < -mate_threshold) return std::max(eval + ply, -mate_score);
    return eval;
}

std::vector<libchess::Move> get_pv_from_tt(const libchess::Position& pos_in,
                                           const libchess::Move& start_move) {
    libchess::Position pos = pos_in;
    std::vector<libchess::Move> pv{start_move};
    pos.make_move(start_move);
    for (int i = 0; i < 64; i++) {
        const std::optional<tt_entry> e = tti.lookup(pos.hash());
        if (!e) break;
        // A foreign entry may carry wrong type bits: let the board work the type out.
        const libchess::Move m(e->m & 0x7FFF);
        if (!pos.is_legal_move(m)) break;
        pv.push_back(m);
        pos.make_move(m);
        if (pos.is_repeat(1)) break;
    }
    return pv;
}
