// SPDX-License-Identifier: GPL-3.0-or-later
#include "syzygy_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <vector>

#include "regular_file.h"

namespace {

// Compared byte by byte with the first four bytes of the file, so the host's byte order plays no
// part.
constexpr uint8_t wdl_magic[4] = {0x71, 0xe8, 0x23, 0x5d};
constexpr uint8_t dtz_magic[4] = {0xd7, 0x66, 0x0c, 0xa5};
constexpr uint8_t flag_split = 1;       // header flags: a WDL table for each side to move
constexpr uint8_t flag_has_pawns = 2;   // header flags: one table per pawn file a-d
constexpr uint8_t pairs_single = 0x80;  // a table of one value: no symbols, blocks or index
constexpr uint8_t dtz_has_map = 2;      // after a DTZ table: value maps, 8-bit ...
constexpr uint8_t dtz_wide_map = 16;    // ... or 16-bit
constexpr int pawn_files = 4;
constexpr int map_count = 4;
constexpr unsigned max_symbols = 4096;  // the prober's symbol buffer
// A right half of this value marks a leaf, so following pairs stops there and the left half is not
// taken as a symbol.
constexpr unsigned leaf_symbol = 0xfff;
constexpr int max_block_bits = 31;
constexpr int max_index_bits = 63;
constexpr int max_code_length = 64;  // code bases are 64-bit words
constexpr uint64_t index_entry_bytes = 6;
constexpr uint64_t block_size_bytes = 2;

// The file's bytes from its start, read as far as the checks need them.
class prefix_reader {
public:
    // `size` is taken as the file's length and bounds the checks on sections that are never read;
    // `fh` must stay open while the reader is used.
    prefix_reader(FILE* fh, uint64_t size) : fh_(fh), size_(size) {}

    // False when the file ends before `end` bytes.
    bool has(uint64_t end) {
        if (end > size_) return false;
        while (bytes_.size() < end) {
            const size_t before = bytes_.size();
            // Asks for at least double what is held, so many small steps forward cost few reads:
            // with 5 bytes held, has(6) asks for 5 more. The second resize drops what fread did
            // not deliver, and the loop goes on after a short read.
            bytes_.resize(std::max<uint64_t>(end, 2 * before));
            bytes_.resize(before + std::fread(bytes_.data() + before, 1, bytes_.size() - before, fh_));
            // Nothing more came although `size_` promised it, as when the file shrank after its
            // size was taken or a read failed.
            if (bytes_.size() == before) return false;
        }
        return true;
    }
    // These readers check no bounds: a has() covering the last byte read must have returned true
    // first.
    uint8_t u8(uint64_t at) const { return bytes_[at]; }
    // Low byte first: 0x34 0x12 reads as 0x1234.
    uint16_t u16(uint64_t at) const { return uint16_t(bytes_[at] | bytes_[at + 1] << 8); }
    uint32_t u32(uint64_t at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
    uint64_t size() const { return size_; }

private:
    FILE* fh_;
    uint64_t size_;
    std::vector<uint8_t> bytes_;
};

// The sections after the headers: block sizes, blocks and index entries (at
// least one for each table that is not a single value).
struct section_sizes {
    uint64_t block_sizes = 0, blocks = 0;
    int indexed_tables = 0;
};

// Each symbol is a leaf or a pair of two others; a pair must name symbols
// that exist, and following pairs must never come back to where it started.
std::optional<std::string> symbol_tree_fault(const std::vector<std::pair<unsigned, unsigned>>& pairs) {
    const unsigned n = unsigned(pairs.size());
    // `open` marks the symbols on the path now being followed, so meeting one again is a cycle;
    // `done` ones are finished and not walked twice, which keeps the work linear in the number of
    // symbols.
    enum : uint8_t { unseen, open, done };
    std::vector<uint8_t> state(n, unseen);
    // An explicit stack, so a long chain of pairs in a file cannot exhaust the call stack.
    std::vector<std::pair<unsigned, int>> stack;  // symbol, children visited
    for (unsigned root = 0; root < n; root++) {
        if (state[root] != unseen) continue;
        stack.push_back({root, 0});
        state[root] = open;
        while (!stack.empty()) {
            auto& [s, visited] = stack.back();
            const auto [left, right] = pairs[s];
            if (right == leaf_symbol || visited == 2) {
                state[s] = done;
                stack.pop_back();
                continue;
            }
            // The visit is counted before the push below, which may move the stack's storage and
            // leave `s` and `visited` dangling.
            const unsigned child = visited++ == 0 ? left : right;
            if (child >= n)
                return "symbol " + std::to_string(s) + " names symbol " + std::to_string(child) + " of " +
                       std::to_string(n);
            if (state[child] == open) return "symbol " + std::to_string(s) + " is part of itself";
            if (state[child] == unseen) {
                state[child] = open;
                stack.push_back({child, 0});
            }
        }
    }
    return std::nullopt;
}

// One compressed table's header at `at`; moves `at` past it.
std::optional<std::string> pairs_fault(prefix_reader& file, uint64_t& at, section_sizes& sizes) {
    // The caller must have checked that the byte at `at` exists. A single-value table is two bytes
    // long and adds nothing to `sizes`.
    if (file.u8(at) & pairs_single) {
        at += 2;
        return file.has(at) ? std::nullopt : std::optional<std::string>("ends in a table header");
    }
    if (!file.has(at + 10)) return "ends in a table header";
    const int block_bits = file.u8(at + 1), index_bits = file.u8(at + 2);
    // The byte at `at + 3` adds entries to the list of block sizes only; the block data is counted
    // by `real_blocks`.
    const uint64_t real_blocks = file.u32(at + 4), blocks = real_blocks + file.u8(at + 3);
    const int max_length = file.u8(at + 8), min_length = file.u8(at + 9);
    // With at most 31 block bits, shifting the 32-bit block count below stays within 64 bits.
    if (block_bits > max_block_bits || index_bits > max_index_bits) return "block or index size out of range";
    if (min_length < 1 || min_length > max_length || max_length > max_code_length)
        return "code lengths " + std::to_string(min_length) + " to " + std::to_string(max_length);
    // One 2-byte entry per code length, then the symbol count: lengths 3 to 7 give 5 entries, the
    // count at `at + 20` and the symbols from `at + 22`.
    const uint64_t lengths = uint64_t(max_length - min_length + 1);
    if (!file.has(at + 12 + 2 * lengths)) return "ends in a table header";
    const unsigned symbols = file.u16(at + 10 + 2 * lengths);
    if (symbols > max_symbols)
        return std::to_string(symbols) + " symbols, at most " + std::to_string(max_symbols);
    const uint64_t patterns = at + 12 + 2 * lengths;
    if (!file.has(patterns + 3 * symbols)) return "ends in a symbol table";
    std::vector<std::pair<unsigned, unsigned>> pairs(symbols);
    for (unsigned s = 0; s < symbols; s++) {
        const uint64_t w = patterns + 3 * s;
        // Two 12-bit numbers in three bytes: 0x34 0x12 0xab gives left 0x234 and right 0xab1.
        pairs[s] = {unsigned(file.u8(w) | (file.u8(w + 1) & 0xf) << 8),
                    unsigned(file.u8(w + 2) << 4 | file.u8(w + 1) >> 4)};
    }
    if (auto fault = symbol_tree_fault(pairs)) return fault;
    // Tested for each table before its sizes are added, so a huge count is refused here rather
    // than carried into the sums.
    if (block_size_bytes * blocks > file.size() || (real_blocks << block_bits) > file.size())
        return "blocks past the end of the file";
    // An odd number of 3-byte symbols is followed by a padding byte, so the next header starts at
    // an even offset again.
    at = patterns + 3 * symbols + (symbols & 1);
    sizes.block_sizes += block_size_bytes * blocks;
    sizes.blocks += real_blocks << block_bits;
    sizes.indexed_tables++;
    return std::nullopt;
}

// The value maps after a DTZ table with `flags`; moves `at` past them.
std::optional<std::string> dtz_map_fault(prefix_reader& file, uint64_t& at, const uint8_t flags) {
    if (!(flags & dtz_has_map)) return std::nullopt;
    const bool wide = flags & dtz_wide_map;
    if (wide) at += at & 1;
    for (int i = 0; i < map_count; i++) {
        if (!file.has(at + (wide ? 2 : 1))) return "ends in a value map";
        // Steps over the entries unread: a count of 3 moves 4 bytes on, or 8 when wide. An overrun
        // shows at the next has() or in the final size comparison.
        at += wide ? 2 + 2 * uint64_t(file.u16(at)) : 1 + uint64_t(file.u8(at));
    }
    return std::nullopt;
}

// Looks at the low three bits only, so of the 4-bit codes 1 to 6 and 9 to 14 pass.
bool valid_piece_code(const uint8_t code) {
    const int type = code & 7;
    return type >= 1 && type <= 6;
}

std::optional<std::string> layout_fault(prefix_reader& file, const std::string& material, const bool wdl) {
    const uint8_t* magic = wdl ? wdl_magic : dtz_magic;
    if (!file.has(5)) return "shorter than a header";
    for (int i = 0; i < 4; i++)
        if (file.u8(i) != magic[i]) return std::string("no ") + (wdl ? "WDL" : "DTZ") + " table header";
    const uint8_t flags = file.u8(4);
    const size_t versus = material.find('v');
    // All letters but the 'v': KRPvKR has 5 pieces.
    const int pieces = int(material.size()) - 1;
    const bool white_pawns = material.find('P') < versus;
    const bool black_pawns = material.find('P', versus) != std::string::npos;
    const bool has_pawns = white_pawns || black_pawns;
    if (bool(flags & flag_has_pawns) != has_pawns) return "header does not match the material";
    const int tables = has_pawns ? pawn_files : 1;
    // The split flag counts for WDL files only; a DTZ file is read as one table per pawn file, or
    // one in all.
    const int sides = wdl && (flags & flag_split) ? 2 : 1;

    // The order byte(s) and a piece byte per piece (one set per pawn file).
    const uint64_t piece_bytes =
        has_pawns ? uint64_t(pieces + 1 + (white_pawns && black_pawns)) : uint64_t(pieces + 1);
    uint64_t at = 5;
    if (!file.has(at + tables * piece_bytes)) return "ends in the piece list";
    for (int t = 0; t < tables; t++)
        for (int p = 0; p < pieces; p++) {
            // The piece bytes end each set, after one order byte, or two when both sides have
            // pawns. The low half of a byte serves the first side, the high half the second,
            // checked only when there is one.
            const uint8_t byte = file.u8(at + t * piece_bytes + (piece_bytes - pieces) + p);
            if (!valid_piece_code(byte & 0xf) || (sides == 2 && !valid_piece_code(byte >> 4)))
                return "piece code " + std::to_string(byte) + " in the piece list";
        }
    at += tables * piece_bytes;
    // Table headers start at an even offset: KRvK ends its piece list at 5 + 4 = 9, so they begin
    // at 10.
    at += at & 1;

    section_sizes sizes;
    // Kept because the value maps come after all the headers, and each is laid out by its own
    // table's flags.
    std::vector<uint8_t> table_flags;
    for (int t = 0; t < tables; t++)
        for (int s = 0; s < sides; s++) {
            if (!file.has(at + 1)) return "ends in a table header";
            table_flags.push_back(file.u8(at));
            if (auto fault = pairs_fault(file, at, sizes)) return fault;
        }
    if (!wdl) {
        for (const uint8_t f : table_flags)
            if (auto fault = dtz_map_fault(file, at, f)) return fault;
        at += at & 1;
    }
    // A lower bound, with one index entry per indexed table and no padding between sections; the
    // data itself is not read.
    const uint64_t needed = at + sizes.block_sizes + sizes.blocks + index_entry_bytes * sizes.indexed_tables;
    if (needed > file.size())
        return std::to_string(file.size()) + " bytes, its tables need " + std::to_string(needed) + " or more";
    return std::nullopt;
}

}  // namespace

bool is_syzygy_file_name(const std::string& name) {
    static const std::regex pattern("K[QRBNP]*vK[QRBNP]*\\.rtb[wz]");
    // The whole name must match, so "KQvK.rtbw.part" is no table file.
    return std::regex_match(name, pattern);
}

// None when the layout holds, else the reason in words. The name decides what is expected, so it
// should have passed is_syzygy_file_name: "KQvK.rtbz" is checked as a DTZ table of KQvK.
std::optional<std::string> syzygy_file_fault(const std::string& path) {
    std::string error;
    uint64_t size = 0;
    const unique_file fh = open_regular_file(path, error, &size);
    if (!fh) return error;
    const std::filesystem::path name = std::filesystem::path(path).filename();
    prefix_reader file(fh.get(), size);
    return layout_fault(file, name.stem().string(), name.extension() == ".rtbw");
}
