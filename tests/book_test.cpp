// SPDX-License-Identifier: GPL-3.0-or-later
#include "book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using libchess::Move;
using libchess::Position;

namespace {

// The tests build small Polyglot books in memory, write them to temporary files and query them.
// pg_move and encode produce the bytes, BookFile owns the file, and ask returns the chosen move
// together with what the book printed, since the printed text shows which entries were considered.
const std::string start = libchess::constants::STARTPOS_FEN;

// Polyglot move word from coordinate text such as "e2e4" (promotion given apart).
uint16_t pg_move(const std::string& text, int promotion = 0) {
    // Squares are numbered from a1 = 0 along the ranks to h8 = 63, so "e2e4" gives from = 4 + 8 =
    // 12 and to = 4 + 24 = 28.
    const int from = (text[0] - 'a') + 8 * (text[1] - '1');
    const int to = (text[2] - 'a') + 8 * (text[3] - '1');
    // The target fills the low six bits, the origin the next six, the promotion piece the bits
    // from 12 up. "e2e4" becomes 28 + 12 * 64 = 796.
    return uint16_t(to | from << 6 | promotion << 12);
}

struct Entry {
    uint64_t key;
    uint16_t move;
    uint16_t weight = 1;
};

// Writes 16 bytes per entry: key, move, weight and four zero bytes. Shifting out the high byte
// first gives the big-endian order of the format on any host. Entries are written as given and not
// sorted, so a test that relies on the search must list its keys in ascending order.
std::string encode(const std::vector<Entry>& entries) {
    std::string bytes;
    for (const Entry& e : entries) {
        for (int i = 7; i >= 0; i--) bytes += char(e.key >> (8 * i));
        bytes += char(e.move >> 8);
        bytes += char(e.move);
        bytes += char(e.weight >> 8);
        bytes += char(e.weight);
        bytes += std::string(4, '\0');
    }
    return bytes;
}

// A book file in the test's temporary directory, removed at the end of the test.
class BookFile {
public:
    // The name comes from the running test, so an object can be made only inside one. The counter
    // keeps several books of one test apart.
    explicit BookFile(const std::string& bytes)
        : path_(testing::TempDir() + "book_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                std::to_string(counter_++) + ".bin") {
        // The stream is a temporary, closed at the end of this statement, so all bytes are in the
        // file before a book opens it.
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~BookFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

struct Answer {
    std::optional<Move> move;
    std::string output;
};

Answer ask(polyglot_book& book, const Position& p) {
    // Output is captured around the query alone, so messages from opening the book are not part of
    // the answer.
    testing::internal::CaptureStdout();
    Answer a;
    a.move = book.query(p);
    a.output = testing::internal::GetCapturedStdout();
    return a;
}

Answer ask_file(const std::string& bytes, const std::string& fen) {
    // The file is declared before the book, so the book is destroyed first and the file removed
    // after it.
    BookFile file(bytes);
    polyglot_book book(file.path());
    return ask(book, Position(fen));
}

}  // namespace

// The neighbouring entries differ from the wanted key by one, so a search that stops one entry off
// would give d2d4 or c2c4. The move type has to come from the board, as the stored word holds just
// squares and promotion.
TEST(Book, SingleEntry) {
    const uint64_t key = Position().hash();
    const auto a = ask_file(
        encode({{key - 1, pg_move("d2d4")}, {key, pg_move("e2e4")}, {key + 1, pg_move("c2c4")}}), start);
    ASSERT_TRUE(a.move);
    EXPECT_EQ(a.move->to_str(), "e2e4");
    EXPECT_EQ(a.move->type(), Move::DOUBLE_PUSH);
    EXPECT_EQ(a.output, "Selecting from 1 moves (e2e4)...\n");
}

TEST(Book, FindsEveryEntryOfTheKeyWhereverTheSearchLands) {
    const uint64_t key = Position().hash();
    const std::vector<std::string> run = {"e2e4", "d2d4", "g1f3", "c2c4"};
    // Fillers before and after the run move the first probe onto each of its entries and past it.
    for (int before = 0; before <= 9; before++) {
        for (int after : {0, 1, 4, 9}) {
            std::vector<Entry> entries;
            // Small keys in front and, below, keys close to the maximum behind keep the file
            // sorted around the run of equal keys.
            for (int i = 0; i < before; i++) entries.push_back({uint64_t(i) + 1, pg_move("a2a3")});
            for (const auto& m : run) entries.push_back({key, pg_move(m)});
            for (int i = 0; i < after; i++)
                entries.push_back({~uint64_t(0) - 9 + uint64_t(i), pg_move("a2a3")});

            const auto a = ask_file(encode(entries), start);
            ASSERT_TRUE(a.move) << before << " " << after;
            std::set<std::string> listed;
            const std::string prefix = "Selecting from 4 moves (";
            ASSERT_EQ(a.output.rfind(prefix, 0), 0u) << a.output;
            // Cuts off the prefix and the closing ")...\n", which is five characters long.
            std::string inner = a.output.substr(prefix.size(), a.output.size() - prefix.size() - 5);
            // A listed move takes four characters and a blank, hence steps of five.
            for (size_t i = 0; i < inner.size(); i += 5) listed.insert(inner.substr(i, 4));
            // Compared as sets, because the order of the list depends on the entry the search met
            // first.
            EXPECT_EQ(listed, std::set<std::string>(run.begin(), run.end())) << a.output;
            EXPECT_TRUE(listed.count(a.move->to_str()));
        }
    }
}

// From index 2 the book walks down to b2b3 and a2a3, then up to d2d3 and e2e3. The printed order
// pins down this walk, and the test of damaged entries relies on it too.
TEST(Book, CandidatesInOrderFoundThenEarlierThenLater) {
    const uint64_t key = Position().hash();
    // Five entries: the search meets index 2 first.
    const auto a = ask_file(encode({{key, pg_move("a2a3")},
                                    {key, pg_move("b2b3")},
                                    {key, pg_move("c2c3")},
                                    {key, pg_move("d2d3")},
                                    {key, pg_move("e2e3")}}),
                            start);
    EXPECT_EQ(a.output, "Selecting from 5 moves (c2c3 b2b3 a2a3 d2d3 e2e3)...\n");
}

TEST(Book, ChoiceIsUniformAndIgnoresWeights) {
    const uint64_t key = Position().hash();
    // The weights oppose the expected result: a choice by weight would pick e2e4 every time.
    BookFile file(
        encode({{key, pg_move("e2e4"), 65535}, {key, pg_move("d2d4"), 0}, {key, pg_move("d2d4"), 0}}));
    polyglot_book book(file.path());
    std::map<std::string, int> seen;
    // With three equally likely entries, about 100 of the 300 picks are e2e4 and 200 are d2d4. The
    // limits below leave wide room for chance.
    for (int i = 0; i < 300; i++) seen[ask(book, Position()).move->to_str()]++;
    // A stored move twice is picked about twice as often; the weight plays no part.
    EXPECT_GT(seen["e2e4"], 50);
    EXPECT_GT(seen["d2d4"], seen["e2e4"]);
}

// Polyglot books store castling as the king moving onto its own rook, e1h1, while the engine
// expects the king's target square, e1g1. The last case shows that the squares alone do not
// decide: the same word stays an ordinary move when a rook stands on e1.
TEST(Book, CastlingEntriesBecomeCastlingMoves) {
    struct Case {
        const char* fen;
        const char* entry;
        const char* move;
        Move::Type type;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", "e1g1", Move::CASTLING},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1a1", "e1c1", Move::CASTLING},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8h8", "e8g8", Move::CASTLING},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8a8", "e8c8", Move::CASTLING},
        {"3k4/8/8/8/8/8/8/K3R3 w - - 0 1", "e1h1", "e1h1", Move::NONE},  // a rook, not a king, on e1
    };
    for (const auto& c : cases) {
        Position p(c.fen);
        const auto a = ask_file(encode({{p.hash(), pg_move(c.entry)}}), c.fen);
        ASSERT_TRUE(a.move) << c.entry << " " << a.output;
        EXPECT_EQ(a.move->to_str(), c.move);
        EXPECT_EQ(a.move->type(), c.type) << c.entry;
    }
}

// The first query shows that the book does hold a move for this position, so the empty answer of
// the second is due to the Chess960 flag.
TEST(Book, SilentInChess960) {
    BookFile file(encode({{Position().hash(), pg_move("e2e4")}}));
    polyglot_book book(file.path());
    EXPECT_TRUE(ask(book, Position()).move);
    const Answer a = ask(book, Position(start, true));
    EXPECT_FALSE(a.move);
    EXPECT_EQ(a.output, "");
}

TEST(Book, ConvertsMoveTypes) {
    struct Case {
        const char* fen;
        uint16_t move;
        const char* text;
        Move::Type type;
    };
    const char* const promote = "5r2/4P3/8/8/8/8/k7/4K3 w - - 0 1";
    const char* const ep = "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2";
    // Promotion codes 1 to 4 stand for knight, bishop, rook and queen. The rest of the type is
    // read off the board: e7e8 goes to an empty square, while e7f8 takes the rook on f8.
    const Case cases[] = {
        {promote, pg_move("e7e8", 4), "e7e8q", Move::PROMOTION},
        {promote, pg_move("e7e8", 1), "e7e8n", Move::PROMOTION},
        {promote, pg_move("e7f8", 2), "e7f8b", Move::CAPTURE_PROMOTION},
        {promote, pg_move("e7f8", 3), "e7f8r", Move::CAPTURE_PROMOTION},
        {start.c_str(), pg_move("e2e4"), "e2e4", Move::DOUBLE_PUSH},
        {start.c_str(), pg_move("e2e3"), "e2e3", Move::NONE},
        {start.c_str(), pg_move("g1f3"), "g1f3", Move::NONE},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", pg_move("e4d5"), "e4d5",
         Move::CAPTURE},
        {ep, pg_move("e5d6"), "e5d6", Move::NONE},  // en passant: the board types it
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", pg_move("d7d5"), "d7d5",
         Move::DOUBLE_PUSH},
    };
    for (const auto& c : cases) {
        const auto m = polyglot_book::convert_polyglot_move(c.move, Position(c.fen));
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->to_str(), c.text);
        EXPECT_EQ(m->type(), c.type) << c.text;
        EXPECT_TRUE(Position(c.fen).is_legal_move(*m)) << c.text;
    }
    // The promoted queen stands on e8 after the move.
    Position p(promote);
    p.make_move(*polyglot_book::convert_polyglot_move(pg_move("e7e8", 4), p));
    // The pawn is gone and Black is to move. The full-move number is still 1, since it goes up
    // only after Black's moves.
    EXPECT_EQ(p.fen(), "4Qr2/8/8/8/8/8/k7/4K3 b - - 0 1");
}

TEST(Book, IllegalAndDamagedEntriesAreAnnouncedAndSkipped) {
    const uint64_t key = Position().hash();
    // The search meets index 2 first, then goes down to 1 and 0 and up to 3 and 4, which gives the
    // order of the messages below. The castling entry is reported as e1g1, so it was converted
    // before its legality was tested.
    const auto a = ask_file(encode({{key, pg_move("e2e5")},     // pawn there, move illegal
                                    {key, pg_move("e4e5")},     // nothing on the origin
                                    {key, pg_move("g1f3", 7)},  // promotion field is no piece
                                    {key, pg_move("e1h1")},     // king boxed in: castling illegal
                                    {key, pg_move("b1c3")}}),
                            start);
    ASSERT_TRUE(a.move);
    EXPECT_EQ(a.move->to_str(), "b1c3");
    EXPECT_EQ(a.output,
              "Book: hash collision! (g1f3)\n"
              "Book: hash collision! (e4e5)\n"
              "Book: hash collision! (e2e5)\n"
              "Book: hash collision! (e1g1)\n"
              "Selecting from 1 moves (b1c3)...\n");

    // With no legal candidate left there is no move and no "Selecting" line either.
    const auto none = ask_file(encode({{key, pg_move("e2e5")}}), start);
    EXPECT_FALSE(none.move);
    EXPECT_EQ(none.output, "Book: hash collision! (e2e5)\n");
}

TEST(Book, ShortAndPartialFiles) {
    const uint64_t key = Position().hash();
    const std::string one = encode({{key, pg_move("e2e4")}});
    // An entry takes 16 bytes, so an empty file and two of 15 bytes hold none. The last of them
    // starts with the right key, which must not be enough for a match.
    for (const std::string& bytes : {std::string(), std::string(15, 'x'), one.substr(0, 15)}) {
        const auto a = ask_file(bytes, start);
        EXPECT_FALSE(a.move) << bytes.size();
        EXPECT_EQ(a.output, "") << bytes.size();
    }
    // The same key in a trailing partial entry is never read.
    const auto a = ask_file(one + encode({{key, pg_move("d2d4")}}).substr(0, 15), start);
    EXPECT_EQ(a.output, "Selecting from 1 moves (e2e4)...\n");
    // A position absent from the book.
    const auto absent = ask_file(one + one, "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_FALSE(absent.move);
    EXPECT_EQ(absent.output, "");
}

TEST(Book, MissingFileAndDirectory) {
    const std::string missing = testing::TempDir() + "no-such-book.bin";
    testing::internal::CaptureStdout();
    // A file that cannot be opened is reported on standard output, not by an exception, and the
    // object can still be queried.
    polyglot_book book(missing);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to open book " + missing + ": No such file or directory\n");
    EXPECT_FALSE(ask(book, Position()).move);

    testing::internal::CaptureStdout();
    polyglot_book dir(testing::TempDir());
    // Ends the capture and drops the text: for a directory, only the absence of a move is checked.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ask(dir, Position()).move);
}

TEST(Book, GarbageFilesNeverCrashOrHang) {
    // The fixed seed makes every run use the same sequence of random numbers, so a failure can be
    // repeated.
    std::mt19937_64 rng(7);
    const std::vector<std::string> fens = {start, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
                                           "5r2/4P3/8/8/8/8/k7/4K3 w - - 0 1"};
    for (int round = 0; round < 20; round++) {
        // Random bytes with the wanted keys planted in unsorted places, random moves and all.
        std::string bytes;
        const int n = 1 + int(rng() % 400);
        for (int i = 0; i < n; i++) {
            // About one key in three belongs to a tested position, so that queries get past the
            // key comparison to the random moves. The keys are unsorted, so the search may miss
            // them.
            const uint64_t key = rng() % 3 == 0 ? Position(fens[rng() % fens.size()]).hash() : rng();
            bytes += encode({{key, uint16_t(rng()), uint16_t(rng())}});
        }
        // Up to 15 extra bytes leave a partial entry at the end in many rounds.
        bytes += std::string(rng() % 16, char(rng()));
        BookFile file(bytes);
        polyglot_book book(file.path());
        for (const auto& fen : fens) {
            const auto a = ask(book, Position(fen));
            // Finding no move is a valid result for such a file; a move that is returned must be
            // legal.
            if (a.move) {
                EXPECT_TRUE(Position(fen).is_legal_move(*a.move)) << a.move->to_str();
            }
        }
    }
}

TEST(Book, DebianBookGivesLegalMoves) {
    const std::string path = "/usr/share/games/gnuchess/book.bin";
    // The test depends on a book installed on the system and is skipped where there is none.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "package gnuchess-book not installed";
    polyglot_book book(path);
    std::set<std::string> chosen;
    for (int i = 0; i < 30; i++) {
        const auto a = ask(book, Position());
        ASSERT_TRUE(a.move);
        EXPECT_TRUE(Position().is_legal_move(*a.move)) << a.move->to_str();
        EXPECT_EQ(a.output.rfind("Selecting from ", 0), 0u) << a.output;
        // No collision message means that the real book's entries for the start position all
        // convert to legal moves, which checks the hash keys and the move format against data not
        // made by encode.
        EXPECT_EQ(a.output.find("collision"), std::string::npos) << a.output;
        chosen.insert(a.move->to_str());
    }
    // Thirty queries should not all give the same move if the choice is random.
    EXPECT_GT(chosen.size(), 1u);

    Position e4;
    // This position is reached by a move instead of a FEN, so the lookup also depends on the hash
    // being right after make_move.
    e4.make_move(*Move::from("e2e4"));
    const auto reply = ask(book, e4);
    ASSERT_TRUE(reply.move);
    EXPECT_TRUE(e4.is_legal_move(*reply.move)) << reply.move->to_str();
}
