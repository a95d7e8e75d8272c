// Perft counts of the shared suite, and invariants checked at every node of a perft walk.
#include "perft.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libchess/position.h"

namespace {

struct PerftCase {
    int line;  // line number in perft.epd
    std::string fen;
    std::vector<uint64_t> counts;  // counts[d - 1] for depth d
};

std::vector<PerftCase> load_suite() {
    std::ifstream in(VEK_SHARED_DIR "/data/perft.epd");
    std::vector<PerftCase> cases;
    std::string text;
    for (int line = 1; std::getline(in, text); line++) {
        if (text.empty() || text[0] == '#') continue;
        PerftCase c{line, text.substr(0, text.find(';')), {}};
        while (!c.fen.empty() && c.fen.back() == ' ') c.fen.pop_back();
        std::istringstream fields(text.substr(text.find(';')));
        for (std::string tag; fields >> tag;) {
            uint64_t n;
            fields >> n;
            c.counts.push_back(n);
        }
        cases.push_back(c);
    }
    return cases;
}

// Runs every depth whose count stays within max_nodes (all depths when 0).
void run_suite(uint64_t max_nodes) {
    const auto cases = load_suite();
    ASSERT_EQ(cases.size(), 49u);
    for (const auto& c : cases) {
        libchess::Position pos(c.fen);
        for (size_t d = 1; d <= c.counts.size(); d++) {
            if (max_nodes && c.counts[d - 1] > max_nodes) break;
            EXPECT_EQ(do_perft(pos, int(d)), c.counts[d - 1])
                << "perft.epd line " << c.line << " depth " << d;
        }
        EXPECT_EQ(pos.fen(), libchess::Position(c.fen).fen()) << "position not restored, line " << c.line;
    }
}

TEST(Perft, SuiteMatches) {
    run_suite(200000000);
}

TEST(Perft, DeepSuiteMatchesAllDepths) {
    const char* deep = std::getenv("VEK_DEEP");
    if (!deep || std::string(deep) != "1") GTEST_SKIP() << "set VEK_DEEP=1";
    run_suite(0);
}

}  // namespace
