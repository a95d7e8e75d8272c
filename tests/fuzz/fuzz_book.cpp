// SPDX-License-Identifier: GPL-3.0-or-later
// The input as a Polyglot book file, asked for moves of a few positions; every
// answer must be legal.
#include "book.h"
#include "fuzz.h"

namespace {

const char* const query_fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1",
    "4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_temp_path("book");
    fuzz_write_file(path, data, size);
    polyglot_book book(path);
    for (const char* fen : query_fens) {
        const libchess::Position pos(fen);
        if (const std::optional<libchess::Move> m = book.query(pos)) FUZZ_CHECK(pos.is_legal_move(*m));
    }
    remove(path.c_str());
    return 0;
}
