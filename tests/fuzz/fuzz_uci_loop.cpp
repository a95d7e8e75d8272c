// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI command loop over the input as its console, with the real parsers and
// option classes and light handlers that check what the parsers hand over.
#include <sstream>

#include "fuzz.h"
#include "libchess/position.h"
#include "libchess/uci.h"

// Runs the input through a UCIService as its console, then checks that what the option handlers
// last stored agrees with what the options themselves hold. A position command sets pos, which the
// fen command prints. The handlers capture locals by reference, so those have to live until run()
// returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    libchess::UCIService service("Fuzz", "Vek", out, in);

    // These start equal to the option defaults, so the comparison at the end also holds when the
    // input sets no option.
    int spin_value = 16;
    bool check_value = false;
    std::string string_value;
    libchess::UCISpinOption spin("Hash", 16, 1, 1024, [&](const int& v) { spin_value = v; });
    libchess::UCICheckOption check("Ponder", false, [&](const bool& v) { check_value = v; });
    libchess::UCIStringOption text("UCI_Opponent", "", [&](const std::string& v) { string_value = v; });
    service.register_option(spin);
    service.register_option(check);
    service.register_option(text);

    libchess::Position pos;
    service.register_position_handler([&](const libchess::UCIPositionParameters& p) {
        try {
            libchess::Position next(p.fen());
            for (const std::string& word : p.move_list().value_or(std::vector<std::string>{})) {
                const std::optional<libchess::Move> m = libchess::Move::from(word);
                // Stops at the first unreadable or illegal word but keeps the moves before it;
                // make_move is given legal moves only.
                if (!m || !next.is_legal_move(*m)) break;
                next.make_move(*m);
            }
            // Assigned last, so a FEN that throws leaves the previous position in pos.
            pos = next;
        } catch (const libchess::fen_error&) {
        }
    });
    service.register_go_handler([](const libchess::UCIGoParameters&) {});
    service.register_stop_handler([] {});
    service.register_handler(
        "fen", [&](std::istringstream&) { out << pos.fen() << "\n"; }, true);
    service.register_handler(
        "echo",
        [&](std::istringstream& rest) {
            std::string line;
            std::getline(rest, line);
            out << line << "\n";
        },
        false);
    // Nothing in this function catches the exception: if run() let it through, the process would
    // end.
    service.register_handler(
        "throw", [](std::istringstream&) { throw std::runtime_error("fuzz"); }, false);
    service.run();

    FUZZ_CHECK(spin.value() >= 1 && spin.value() <= 1024);
    FUZZ_CHECK(spin_value == spin.value() && check_value == check.value() && string_value == text.value());
    return 0;
}
