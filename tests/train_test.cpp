// SPDX-License-Identifier: GPL-3.0-or-later
// Training tools: the record format, the network's features and gradients, the
// exported blob against the engine's network code, the split by games and the
// thread pool, and the trainer binary itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "scratch_dir.h"
#include "tools/datagen/record.h"
#include "tools/train/network.h"
#include "tools/train/output_rounding.h"
#include "tools/train/quantise.h"
#include "tools/train/split.h"
#include "tools/train/thread_pool.h"

using namespace vekdata;
using namespace vektrain;
using namespace std::chrono_literals;

namespace {

// Exercises the training code at two levels: unit tests call the record, network, quantising,
// split and pool functions directly, while the TrainCli tests run the trainer binary and judge its
// output, exit status and files. Boards built by the helpers are packed with encode() and flow
// from there into features, game splits or record files. Random boards and weights come from
// generators with fixed seeds, so the numeric tolerances are met or missed on the same inputs in
// each run. GameFixture is shared by the split tests and the command-line tests, which write its
// records out as two files.
constexpr int W = 0, B = 1;
// The order matters: a piece code is the type plus 8 for black, so a white king packs as 5 and a
// black king as 13. Random boards draw from PAWN to QUEEN to leave kings out, and the material
// table further down is indexed by these values.
constexpr int PAWN = 0, KNIGHT = 1, BISHOP = 2, ROOK = 3, QUEEN = 4, KING = 5;

// Sets the squares only; side to move, castling, clocks, score and result keep whatever Board
// itself starts them with.
Board empty_board() {
    Board b;
    for (int& s : b.square) s = EMPTY;
    return b;
}

// Square 0 is a1 and numbers run along the ranks, so 8 + f is White's pawn rank and 56 + f is
// Black's back rank.
Board start_board() {
    Board b = empty_board();
    const int back[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    for (int f = 0; f < 8; f++) {
        b.square[f] = piece_code(W, back[f]);
        b.square[8 + f] = piece_code(W, PAWN);
        b.square[48 + f] = piece_code(B, PAWN);
        b.square[56 + f] = piece_code(B, back[f]);
    }
    // All four castling bits are set.
    b.castling = 15;
    return b;
}

// Two kings and up to `extra` more pieces on random squares; no pawn on the edge ranks.
Board random_board(std::mt19937& rng, int extra) {
    Board b = empty_board();
    std::vector<int> squares(64);
    for (int i = 0; i < 64; i++) squares[i] = i;
    // Shuffling the 64 squares and taking them from the front gives each piece a square of its
    // own. The kings use the first two, so `extra` must not exceed 62 or the piece loop would run
    // past the end.
    std::shuffle(squares.begin(), squares.end(), rng);
    b.square[squares[0]] = piece_code(W, KING);
    b.square[squares[1]] = piece_code(B, KING);
    const int n = std::uniform_int_distribution<int>(0, extra)(rng);
    for (int i = 0; i < n; i++) {
        const int sq = squares[2 + i];
        int type = std::uniform_int_distribution<int>(PAWN, QUEEN)(rng);
        // A pawn drawn for rank 1 or 8 becomes a knight, so the piece count stays at n + 2 while
        // the board stays free of impossible pawns.
        if (type == PAWN && (sq < 8 || sq >= 56)) type = KNIGHT;
        // Colours alternate with i, so the two sides differ by at most one piece.
        b.square[sq] = piece_code(i & 1, type);
    }
    b.black_to_move = rng() & 1;
    b.score = std::uniform_int_distribution<int>(-1500, 1500)(rng);
    b.result = std::uniform_int_distribution<int>(0, 2)(rng);
    return b;
}

// Uses EXPECT rather than ASSERT, so one call reports all differing squares and fields instead of
// stopping at the first.
void expect_same(const Board& a, const Board& b) {
    for (int sq = 0; sq < 64; sq++) EXPECT_EQ(a.square[sq], b.square[sq]) << "square " << sq;
    EXPECT_EQ(a.black_to_move, b.black_to_move);
    EXPECT_EQ(a.castling, b.castling);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.fullmove, b.fullmove);
    EXPECT_EQ(a.halfmove, b.halfmove);
}

// Fills the flat parameter vector in its layout order: feature weights from FW, hidden biases from
// FB, output weights from OW and the single output bias at OB. Output weights stay within
// OUTPUT_WEIGHT_CLIP, so quantising them does not clip and the exported blob can be compared
// closely with the float network.
std::vector<float> random_params(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> feature(-0.4f, 0.4f),
        output(-OUTPUT_WEIGHT_CLIP, OUTPUT_WEIGHT_CLIP);
    std::vector<float> p(N_PARAMS);
    for (int i = FW; i < OW; i++) p[i] = feature(rng);
    // Moves the biases from the range -0.4 to 0.4 up to -0.1 to 0.7. A unit that is not live
    // passes no gradient, and a test on mostly dead units would prove little.
    for (int i = FB; i < OW; i++) p[i] += 0.3f;  // many hidden units start live
    for (int i = OW; i < OB; i++) p[i] = output(rng);
    p[OB] = 0.1f;
    return p;
}

// Compares whole records byte by byte. The empty check comes first because data() of an empty
// vector may be null, which memcmp must not be given even for length 0.
bool same_records(const std::vector<Record>& a, const std::vector<Record>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0);
}

// Records of games given as lists of plies, in two record files; each record's
// score is its game's number.
struct GameFixture {
    // File 0 holds games 0-2, file 1 games 3-4. Game 2 starts on the last ply of game 1,
    // game 3 above the last ply of game 2: only the file boundary separates them.
    const std::vector<std::vector<int>> plies = {{8, 9, 12, 15}, {9, 10}, {10, 11, 40}, {41, 42}, {8}};
    // Index of the first record of each file: games 0 to 2 hold 4 + 2 + 3 = 9 records, so file 1
    // begins at record 9.
    const std::vector<size_t> file_starts = {0, 9};
    // The expected answer of game_starts(), the running sum of the game lengths 4, 2, 3, 2 and 1.
    // It must be changed together with `plies`.
    const std::vector<size_t> starts = {0, 4, 6, 9, 11};
    std::vector<Record> records;

    GameFixture() {
        for (size_t g = 0; g < plies.size(); g++) {
            for (const int ply : plies[g]) {
                Board b = start_board();
                // Turns a ply back into move number and side: ply 9 becomes move 5 with Black to
                // move, ply 8 move 5 with White to move.
                b.fullmove = 1 + ply / 2;
                b.black_to_move = ply & 1;
                // The score serves as a tag, so after a split the tests can tell which game a
                // record came from.
                b.score = int(g);
                records.push_back(encode(b));
            }
        }
    }
};

// The name holds the process id, so test processes running side by side do not share a file.
// Within one process the name is fixed: two live TempFile objects would overwrite and delete each
// other's data.
struct TempFile {
    std::string path =
        (std::filesystem::temp_directory_path() / ("vek_train_test_" + std::to_string(::getpid()) + ".rec"))
            .string();
    ~TempFile() { std::remove(path.c_str()); }
    void write(const void* data, size_t n) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(data, 1, n, f), n);
        std::fclose(f);
    }
};

}  // namespace

TEST(TrainRecord, RoundTripsBoardsAndFields) {
    std::mt19937 rng(7);
    std::vector<Board> boards = {start_board(), random_board(rng, 0), random_board(rng, 30)};
    // The extremes of a signed 16-bit score and an unsigned 16-bit move number must survive the
    // packing unchanged.
    boards[0].score = -32768;
    boards[0].fullmove = 65535;
    boards[1].score = 32767;
    boards[1].black_to_move = true;
    boards[1].castling = 5;
    boards[1].halfmove = 99;
    for (const Board& b : boards) expect_same(b, decode(encode(b)));

    // A half-move clock above one byte is capped rather than wrapped: 300 must come back as 255,
    // not as 300 - 256 = 44.
    Board capped = start_board();
    capped.halfmove = 300;
    EXPECT_EQ(decode(encode(capped)).halfmove, 255);
}

TEST(TrainRecord, PacksPiecesLowestSquareFirstLowNibbleFirst) {
    Board b = empty_board();
    b.square[4] = piece_code(W, KING);    // e1
    b.square[12] = piece_code(W, PAWN);   // e2
    b.square[60] = piece_code(B, KING);   // e8
    b.square[63] = piece_code(B, QUEEN);  // h8
    b.black_to_move = true;
    b.castling = 2;
    const Record r = encode(b);
    // One bit per occupied square. The nibbles carry no square of their own; the n-th nibble
    // belongs to the n-th set bit, counted from the lowest.
    EXPECT_EQ(r.occupancy, (1ull << 4) | (1ull << 12) | (1ull << 60) | (1ull << 63));
    EXPECT_EQ(r.pieces[0], 0x05);  // e1 white king, then e2 white pawn
    EXPECT_EQ(r.pieces[1], 0xCD);  // e8 black king (13), then h8 black queen (12)
    // Bit 0 is the side to move and the castling bits start at bit 1: 1 | (2 << 1) = 5.
    EXPECT_EQ(r.flags, 1 | 2 << 1);
    EXPECT_FALSE(check(r).has_value());
}

TEST(TrainRecord, FileRoundTripAndDamagedFilesRejected) {
    std::mt19937 rng(11);
    std::vector<Record> written;
    for (int i = 0; i < 100; i++) written.push_back(encode(random_board(rng, 30)));
    TempFile file;
    {
        FILE* f = std::fopen(file.path.c_str(), "wb");
        // Two appends to one open file must read back as a single run of 100 records in order.
        ASSERT_TRUE(append_records(f, written.data(), 60));
        ASSERT_TRUE(append_records(f, written.data() + 60, 40));
        std::fclose(f);
    }
    std::vector<Record> read;
    ASSERT_FALSE(read_records(file.path, read).has_value());
    ASSERT_EQ(read.size(), written.size());
    EXPECT_EQ(std::memcmp(read.data(), written.data(), written.size() * sizeof(Record)), 0);

    // Squares 0 and 1 are occupied and both nibbles are 5, giving two white kings and no black
    // one.
    Record two_white_kings = written[0];
    two_white_kings.occupancy = 3;
    std::memset(two_white_kings.pieces, 0, 16);
    two_white_kings.pieces[0] = 0x55;
    Record bad_result = written[0];
    bad_result.result = 3;
    // A board with only the two kings uses the two nibbles of pieces[0]. Setting the last nibble
    // of pieces[15] puts a piece code beyond the occupied squares, which must be refused.
    Record stray_nibble = encode(random_board(rng, 0));
    stray_nibble.pieces[15] = 0x10;
    for (const Record& bad : {two_white_kings, bad_result, stray_nibble}) {
        std::vector<Record> records = {written[0], bad};
        file.write(records.data(), records.size() * sizeof(Record));
        // Fills the output beforehand so that a failed read can be shown to leave it alone. The
        // damaged record comes second, and the message counts from 0, hence "record 1".
        read.assign(3, written[1]);
        const auto why = read_records(file.path, read);
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find("record 1"), std::string::npos) << *why;
        EXPECT_EQ(read.size(), 3u);  // left as it was
    }

    // 33 bytes are one whole record and one byte more.
    file.write(written.data(), 33);
    EXPECT_NE(read_records(file.path, read).value_or("").find("not a multiple of 32"), std::string::npos);
    EXPECT_TRUE(read_records(file.path + ".missing", read).has_value());
    EXPECT_EQ(read.size(), 3u);
}

// A row is 64 * type + square, plus 384 for an enemy piece, and Black's view flips the ranks with
// square ^ 56. The g1 knight is 64 + 6 = 70 for White and 384 + 64 + 62 = 510 for Black. Features
// follow the record's order, lowest square first.
TEST(TrainNetwork, FeatureIndexPerPerspective) {
    Board b = empty_board();
    b.square[6] = piece_code(W, KNIGHT);  // g1: white row 70, black row 384 + 64 + 62
    b.square[52] = piece_code(B, PAWN);   // e7: black row 52 ^ 56 = 12, white row 384 + 52
    const Features white = features(encode(b));
    ASSERT_EQ(white.n, 2);
    EXPECT_EQ(white.us[0], 70);
    EXPECT_EQ(white.them[0], 510);
    EXPECT_EQ(white.us[1], 436);
    EXPECT_EQ(white.them[1], 12);

    // Only the side to move changes, so the same two rows must swap between `us` and `them`.
    b.black_to_move = true;
    const Features black = features(encode(b));
    EXPECT_EQ(black.us[0], 510);
    EXPECT_EQ(black.them[0], 70);
}

// Checks the analytic gradient against (loss(p + eps) - loss(p - eps)) / (2 * eps), moving one
// parameter at a time on a single position.
TEST(TrainNetwork, BackwardMatchesFiniteDifferences) {
    std::mt19937 rng(3);
    std::vector<float> p = random_params(5);
    const Record r = encode(random_board(rng, 20));
    const Features f = features(r);
    const float t = target(r, 0.75f, 400.0f);
    auto loss_at = [&](const std::vector<float>& q) {
        Hidden h;
        float d;
        return double(loss(forward(q.data(), f, h), t, 400.0f, &d));
    };
    // backward() needs the hidden state that forward() leaves in `h` and the loss derivative that
    // loss() puts in `d_raw`, so those calls have to come first and on the same parameters.
    Hidden h;
    float d_raw;
    loss(forward(p.data(), f, h), t, 400.0f, &d_raw);
    std::vector<float> grad(N_PARAMS, 0.0f);
    backward(p.data(), f, h, d_raw, grad.data());

    // Covers each part of the layout: the output bias, one output weight for each perspective and
    // two hidden biases. The loops below add samples from the weight rows of the first `us`
    // feature and the last `them` feature.
    std::vector<int> checked = {OB, OW + 3, OW + HIDDEN + 17, FB + 5, FB + 77};
    for (int i = 0; i < HIDDEN; i += 9) checked.push_back(FW + HIDDEN * f.us[0] + i);
    for (int i = 0; i < HIDDEN; i += 13) checked.push_back(FW + HIDDEN * f.them[f.n - 1] + i);
    for (int i : checked) {
        const float eps = 1e-3f;
        std::vector<float> plus = p, minus = p;
        plus[i] += eps;
        minus[i] -= eps;
        const double numeric = (loss_at(plus) - loss_at(minus)) / (2.0 * eps);
        // Allows 1% of the numeric slope plus a small absolute term, since the differences are
        // taken on single-precision results and a gradient near zero has no useful relative error.
        EXPECT_NEAR(grad[i], numeric, 1e-4 + 1e-2 * std::fabs(numeric)) << "parameter " << i;
    }
    // A row of no active feature gets no gradient.
    int inactive = 0;
    // Finds the lowest row active in neither perspective. The board has at most 22 pieces, so at
    // most 44 rows are in use and the search ends by row 44.
    while (std::find(f.us, f.us + f.n, inactive) != f.us + f.n ||
           std::find(f.them, f.them + f.n, inactive) != f.them + f.n)
        inactive++;
    for (int i = 0; i < HIDDEN; i++) EXPECT_EQ(grad[FW + HIDDEN * inactive + i], 0.0f);
}

// The float network, its features and its perspectives agree with the engine's
// integer network on the exported blob.
TEST(TrainQuantise, EngineInferenceMatchesDequantisedNetwork) {
    std::mt19937 rng(9);
    const std::vector<float> p = random_params(21);
    const std::vector<int16_t> blob = quantise(p.data());
    ASSERT_EQ(int(blob.size()) * 2, BLOB_BYTES);
    const auto net = to_network(blob);
    // The blob's values turned back into floats. Comparing these with the engine isolates its
    // integer arithmetic, while comparing the original `p` also includes the rounding of the
    // weights.
    const std::vector<float> q = dequantise(blob);
    double worst = 0.0, rounding = 0.0;
    for (int i = 0; i < 300; i++) {
        const Features f = features(encode(random_board(rng, 30)));
        const int cp = engine_evaluate(*net, f);
        worst = std::max(worst, std::fabs(double(evaluate_cp(q.data(), f)) - cp));
        rounding = std::max(rounding, std::fabs(double(evaluate_cp(p.data(), f)) - cp));
    }
    EXPECT_LT(worst, 1.5);       // only the two truncating divisions differ
    EXPECT_LT(rounding, 200.0);  // weights rounded to 1/255 and 1/64; a wrong scale is off by far more
}

TEST(TrainQuantise, ScalesAndClipsIntoTheBlobLayout) {
    std::vector<float> p(N_PARAMS, 0.0f);
    // Row 767 is the last feature row: enemy king on square 63, 384 + 5 * 64 + 63. A value there
    // shows that the row order and stride hold up to the end of the weights.
    p[FW + HIDDEN * 767 + 127] = 1.0f;
    p[FB] = -0.5f;
    // 3.0 * 64 = 192 is above the limit of 127, so this weight must be clipped.
    p[OW] = 3.0f;             // clipped to 127
    p[OW + HIDDEN] = -0.25f;  // "them" weight 0
    // The output bias is scaled by both factors, 0.01 * 255 * 64 = 163.2, as it is added to
    // products of activations and output weights.
    p[OB] = 0.01f;            // 163.2 -> 163
    const std::vector<int16_t> blob = quantise(p.data());
    EXPECT_EQ(blob[FW + HIDDEN * 767 + 127], 255);
    EXPECT_EQ(blob[FB], -128);  // -127.5 rounds away from zero
    EXPECT_EQ(blob[OW], 127);
    EXPECT_EQ(blob[OW + HIDDEN], -16);
    EXPECT_EQ(blob[OB], 163);
    // The blob is longer than the parameters, and the rest must be zero padding.
    for (int i = N_PARAMS; i < BLOB_VALUES; i++) EXPECT_EQ(blob[i], 0);
}

// The loss-aware rounding of the output layer, on a network whose activations
// are correlated over positions (every bias keeps its unit live), as trained
// networks' are: the weights land on the blob's grid, the cost d^T H d is the
// weighted mean of the squared change of raw it stands for, and it is far below
// that of rounding each weight to its nearest step.
TEST(TrainQuantise, LossAwareOutputRoundingBeatsNearestOnTheGrid) {
    std::mt19937 rng(13);
    std::vector<float> p = random_params(23);
    for (int i = FW; i < FB; i++) p[i] *= 0.1f;  // sums stay near the biases, within the live range
    for (int i = OW; i < OB; i++) p[i] *= 0.3f;  // evaluations within the sigmoid's slope
    // The feature layer goes onto the grid first, so the output layer is fitted to the activations
    // of the rounded features. It also lets the check below demand that rounding the output layer
    // leaves those parameters exactly as they were.
    p = with_rounded(p.data(), FW, OW);
    std::vector<Record> sample;
    for (int i = 0; i < 2000; i++) sample.push_back(encode(random_board(rng, 30)));
    const float k = 400.0f;
    ThreadPool pool(3);
    const std::vector<double> hessian = output_hessian(p.data(), sample, k, pool);
    const std::vector<float> rounded = round_output_layer(p.data(), hessian).params;
    const std::vector<float> nearest = with_rounded(p.data(), OW, N_PARAMS);

    for (int i = FW; i < OW; i++) ASSERT_EQ(rounded[i], p[i]) << "feature parameter " << i;
    for (int i = OW; i < OB; i++) {
        // A weight is on the grid when weight * QB is a whole number, and it fits the blob's limit
        // when that number is at most 127 in size. The output bias has a finer step and is left
        // out of this loop.
        const float steps = rounded[i] * QB;
        ASSERT_EQ(steps, std::round(steps)) << "output weight " << i - OW;
        ASSERT_LE(std::fabs(steps), 127.0f) << "output weight " << i - OW;
    }
    const double cost = rounding_cost(hessian, p.data(), rounded.data());
    const double nearest_cost = rounding_cost(hessian, p.data(), nearest.data());
    EXPECT_LT(cost, 0.5 * nearest_cost);

    // Recomputes the cost from its meaning, without the Hessian: for each position the change of
    // the raw output times the slope of the sigmoid, squared, then averaged.
    double weighted = 0.0;
    for (const Record& r : sample) {
        const Features f = features(r);
        Hidden h;
        // The slope is taken at the unrounded parameters `p`, the same point at which
        // output_hessian() was evaluated; at the rounded ones the two sums would not agree.
        const float pred = sigmoid(OUTPUT_SCALE * forward(p.data(), f, h) / k);
        const double slope = pred * (1.0f - pred) * OUTPUT_SCALE / k;
        // evaluate_cp() is in centipawns, so dividing by OUTPUT_SCALE brings the difference back
        // to the raw output that `slope` refers to.
        const double change = (evaluate_cp(rounded.data(), f) - evaluate_cp(p.data(), f)) / OUTPUT_SCALE;
        weighted += slope * slope * change * change;
    }
    EXPECT_NEAR(cost, weighted / double(sample.size()), 1e-3 * cost);
}

TEST(TrainSplit, GamesStartWhereThePlyStopsIncreasingOrAFileStarts) {
    const GameFixture fixture;
    EXPECT_EQ(game_starts(fixture.records, fixture.file_starts), fixture.starts);
    // No records means no games, even though a file start at 0 is given.
    EXPECT_EQ(game_starts({}, {0}), std::vector<size_t>{});
}

// Every game lies wholly on one side, the share counts games, and the split
// depends on the seed alone.
TEST(TrainSplit, HoldsOutWholeGames) {
    const GameFixture fixture;
    std::set<std::vector<int16_t>> validation_sets;
    for (uint64_t seed = 1; seed <= 20; seed++) {
        for (const double share : {0.0, 0.2, 0.4, 0.5}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", share " + std::to_string(share));
            // split_by_game() changes its argument: the validation games are taken out and the
            // training records stay behind. Each call therefore needs a fresh copy of the fixture.
            std::vector<Record> training = fixture.records;
            const Split split = split_by_game(training, fixture.file_starts, share, seed);
            // Of 5 games, the shares 0, 0.2, 0.4 and 0.5 hold out 0, 1, 2 and 3. The last is 2.5,
            // which llround takes away from zero.
            EXPECT_EQ(split.validation_games, size_t(std::llround(5 * share)));
            EXPECT_EQ(split.training_games + split.validation_games, 5u);
            EXPECT_EQ(training.size() + split.validation.size(), fixture.records.size());

            // Counts records per game by the score tag. A game is whole when its count equals its
            // number of plies, and unsplit when it appears in one map only.
            std::map<int, size_t> validation_count, training_count;
            for (const Record& r : split.validation) validation_count[r.score]++;
            for (const Record& r : training) training_count[r.score]++;
            EXPECT_EQ(validation_count.size(), split.validation_games);
            EXPECT_EQ(training_count.size(), split.training_games);
            for (const auto& [game, n] : validation_count) {
                EXPECT_EQ(n, fixture.plies[size_t(game)].size()) << "game " << game;
                EXPECT_FALSE(training_count.count(game)) << "game " << game << " on both sides";
            }
            for (const auto& [game, n] : training_count) EXPECT_EQ(n, fixture.plies[size_t(game)].size());

            std::vector<Record> again = fixture.records;
            const Split same = split_by_game(again, fixture.file_starts, share, seed);
            EXPECT_TRUE(same_records(same.validation, split.validation));
            EXPECT_TRUE(same_records(again, training));
            // Two of five games can be chosen in 10 ways. The map yields game numbers in ascending
            // order, so equal choices give equal vectors and the set counts distinct ones.
            if (share == 0.4) {
                std::vector<int16_t> games;
                for (const auto& [game, n] : validation_count) games.push_back(int16_t(game));
                validation_sets.insert(games);
            }
        }
    }
    EXPECT_GT(validation_sets.size(), 3u);  // the seed picks the games
}

TEST(TrainSplit, DropsThePositionsBeforeTheFirstKeptPly) {
    const GameFixture fixture;
    // 0 drops nothing; 9 drops the two records at ply 8, and with them the whole of game 4; 10
    // drops four; 41 leaves only game 3; 100 empties the list.
    for (const int min_ply : {0, 9, 10, 41, 100}) {
        SCOPED_TRACE("min ply " + std::to_string(min_ply));
        std::vector<Record> records = fixture.records, kept;
        std::copy_if(records.begin(), records.end(), std::back_inserter(kept),
                     [min_ply](const Record& r) { return ply(r) >= min_ply; });
        EXPECT_EQ(drop_opening_plies(records, min_ply), fixture.records.size() - kept.size());
        EXPECT_TRUE(same_records(records, kept));
    }
}

// The pool's threads live as long as the pool: every run gives thread t the
// same thread, and each run finishes all shares before it returns.
TEST(TrainPool, ConcurrentRunsReuseTheSameThreads) {
    constexpr int THREADS = 4, RUNS = 2000;
    ThreadPool pool(THREADS);
    ASSERT_EQ(pool.size(), THREADS);
    std::vector<std::thread::id> ids(THREADS);
    pool.run([&](int t) { ids[size_t(t)] = std::this_thread::get_id(); });
    // Share 0 runs on the calling thread, so a pool of 4 starts only three threads of its own.
    EXPECT_EQ(ids[0], std::this_thread::get_id());
    EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(), size_t(THREADS));

    // Each thread writes only its own element, and the main thread reads `done` once run() has
    // returned. A run that returned early would show up as a count below run + 1.
    std::vector<long> done(THREADS, 0), moved(THREADS, 0);
    for (int run = 0; run < RUNS; run++) {
        pool.run([&](int t) {
            done[size_t(t)]++;
            if (ids[size_t(t)] != std::this_thread::get_id()) moved[size_t(t)]++;
        });
        for (int t = 0; t < THREADS; t++) ASSERT_EQ(done[size_t(t)], run + 1) << "thread " << t;
    }
    EXPECT_EQ(moved, std::vector<long>(THREADS, 0));
    EXPECT_EQ(ThreadPool(1).size(), 1);
}

// Each test gets a directory of its own holding a.rec with 9 records and b.rec with 3. The trainer
// is given the directory rather than the files, so any .rec file a test adds becomes input too.
class TrainCli : public ::testing::Test {
protected:
    // The fixture's games in two record files of one directory.
    void SetUp() override {
        const GameFixture fixture;
        const size_t split = fixture.file_starts[1];
        write_records(dir.path() + "/a.rec", fixture.records.data(), split);
        write_records(dir.path() + "/b.rec", fixture.records.data() + split, fixture.records.size() - split);
    }
    static void write_records(const std::string& path, const Record* records, size_t n) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(append_records(f, records, n));
        std::fclose(f);
    }
    // Puts the test's options first, then the checkpoint path and last the data directory, the one
    // argument without an option name.
    std::vector<std::string> args(const std::vector<std::string>& options) const {
        std::vector<std::string> a = options;
        a.insert(a.end(), {"--checkpoint", dir.path() + "/ckpt", dir.path()});
        return a;
    }

    scratch_dir dir{"vek-train"};
};

TEST_F(TrainCli, PrintsTheGamesAndPositionsOfEachSide) {
    EngineProcess train(args({"--epochs", "0", "--validation", "0.4", "--threads", "2"}), {}, false,
                        VEK_TRAIN_BINARY);
    const std::vector<std::string> lines = train.read_all(60s);
    ASSERT_FALSE(lines.empty());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        lines[0], m,
        std::regex(R"(2 files; training: 3 games, (\d+) positions; validation: 2 games, (\d+) positions)")))
        << lines[0];
    // Which two games are held out decides how the positions divide, so only the sum, 12, is
    // fixed.
    EXPECT_EQ(std::stoul(m[1]) + std::stoul(m[2]), GameFixture().records.size());
    EXPECT_EQ(train.wait_exit(), 0);
}

// Threads are started once, before training; when they cannot start, the
// trainer says so and exits instead of aborting.
TEST_F(TrainCli, ThreadsThatCannotStartAreAClearErrorAndStatusOne) {
    const std::string granted = dir.path() + "/granted";
    // The shim lets one pthread_create succeed and fails the next with EAGAIN. With the calling
    // thread as the first of the pool, that makes the "2 started" of the message.
    std::ofstream(granted) << 1 << "\n";
    const char* asan = std::getenv("ASAN_OPTIONS");
    EngineProcess train(args({"--epochs", "1", "--threads", "4"}),
                        {{"LD_PRELOAD", VEK_THREAD_FAULT_SHIM},
                         {"VEK_THREAD_FAULT_FILE", granted},
                         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}},
                        true, VEK_TRAIN_BINARY);
    train.read_all(60s);
    const std::string errors = train.stderr_text();
    EXPECT_NE(errors.find("train: cannot start 4 threads (2 started): "), std::string::npos) << errors;
    EXPECT_EQ(train.wait_exit(), 1);
    // No checkpoint may exist, as the failure has to come before any training.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ckpt"));
}

// The export of a network trained on random positions labelled by material,
// from one checkpoint in both rounding modes: each blob matches the engine's
// inference (the trainer checks it and exits with status 2 otherwise), and the
// default rounding to the least loss ends with a quantised loss no higher than
// rounding each output weight to its nearest step, and nearer the float network.
TEST_F(TrainCli, ExportRoundsTheOutputLayerToTheLeastLoss) {
    constexpr int PIECE_VALUES[6] = {100, 300, 300, 500, 900, 0};
    std::mt19937 rng(17);
    std::vector<Record> labelled;
    for (int i = 0; i < 4000; i++) {
        Board b = random_board(rng, 30);
        int white_lead = 0;
        // Codes from 8 up are black and count against White; code % 8 gives the type. A white rook
        // and a black knight make 500 - 300 = 200.
        for (const int code : b.square)
            if (code != EMPTY) white_lead += (code >= 8 ? -1 : 1) * PIECE_VALUES[code % 8];
        // The score is from the side to move's view: White a rook ahead is 500 with White to move
        // and -500 with Black to move.
        b.score = b.black_to_move ? -white_lead : white_lead;
        labelled.push_back(encode(b));
    }
    write_records(dir.path() + "/material.rec", labelled.data(), labelled.size());

    struct Export {
        std::vector<std::string> options;
        double float_diff = 0.0, float_loss = 0.0, quantised_loss = 0.0;
    };
    // The order matters: the first run trains and leaves the checkpoint, and the second resumes
    // from it with the default rounding. Each entry needs at least one option, since options[0]
    // labels its failures.
    Export exports[2] = {{{"--round-output", "nearest"}}, {{"--resume"}}};
    for (Export& e : exports) {
        std::vector<std::string> options = {"--epochs",  "20",   "--batch",      "256",
                                            "--lr",      "0.01", "--validation", "0",
                                            "--threads", "2",    "--export",     dir.path() + "/net.nnue"};
        options.insert(options.end(), e.options.begin(), e.options.end());
        EngineProcess train(args(options), {}, false, VEK_TRAIN_BINARY);
        const std::vector<std::string> lines = train.read_all(120s);
        SCOPED_TRACE(e.options[0]);
        ASSERT_EQ(train.wait_exit(), 0);
        EXPECT_EQ(std::filesystem::file_size(dir.path() + "/net.nnue"), size_t(BLOB_BYTES));
        std::smatch m;
        const std::regex losses(
            R"(  vs the float network mean \|diff\| ([0-9.]+) cp, .* loss float ([0-9.]+), quantised ([0-9.]+))");
        // The lambda fills `m` as it searches, and the search stops at the first match, so `m`
        // holds that line's three numbers. When no line matches, the ASSERT below returns before
        // they are read.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return std::regex_match(l, m, losses); });
        ASSERT_NE(line, lines.end());
        e.float_diff = std::stod(m[1]);
        e.float_loss = std::stod(m[2]);
        e.quantised_loss = std::stod(m[3]);
    }
    // Exact equality is intended: both runs print the loss of the same checkpoint, so a difference
    // would mean that the second run had trained further and the roundings were no longer
    // comparable.
    EXPECT_EQ(exports[0].float_loss, exports[1].float_loss);  // one float network
    EXPECT_GT(exports[0].quantised_loss, exports[0].float_loss);
    EXPECT_LT(exports[1].quantised_loss, exports[0].quantised_loss);
    EXPECT_LT(exports[1].float_diff, exports[0].float_diff);
}

TEST_F(TrainCli, UnknownRoundingIsAClearError) {
    EngineProcess train(args({"--epochs", "0", "--round-output", "up"}), {}, true, VEK_TRAIN_BINARY);
    train.read_all(60s);
    EXPECT_NE(train.stderr_text().find("train: --round-output: expected nearest or loss, got \"up\""),
              std::string::npos);
    EXPECT_EQ(train.wait_exit(), 1);
}

// Starting from a network file and exporting it untrained gives the same blob:
// the weights are read, dequantised and quantised back without loss.
TEST_F(TrainCli, InitStartsFromTheNetworkFileItself) {
    const std::string out = dir.path() + "/same.nnue";
    // Nearest rounding is required here. A weight stored as 37 is read as 37/64 and rounds back to
    // 37, whereas rounding for the least loss is free to pick another step.
    EngineProcess train(args({"--init", VEK_NETWORK_FILE, "--epochs", "0", "--round-output", "nearest",
                              "--threads", "2", "--export", out}),
                        {}, false, VEK_TRAIN_BINARY);
    const std::vector<std::string> lines = train.read_all(60s);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "starting from " VEK_NETWORK_FILE), lines.end());
    ASSERT_EQ(train.wait_exit(), 0);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a mismatch.
    EXPECT_TRUE(file_text(out) == file_text(VEK_NETWORK_FILE));
}

TEST_F(TrainCli, InitOfAnythingButANetworkOrWithResumeIsAClearError) {
    // a.rec exists but holds only 9 * 32 = 288 bytes, so it fails on size, and a file that does
    // not exist must give the same message. Each case needs a second option, as options[1] labels
    // its failures.
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--init", dir.path() + "/a.rec"}, "train: " + dir.path() + "/a.rec: not a network file of 197440 bytes"},
        {{"--init", dir.path() + "/missing.nnue"},
         "train: " + dir.path() + "/missing.nnue: not a network file of 197440 bytes"},
        {{"--init", VEK_NETWORK_FILE, "--resume"}, "train: --init and --resume exclude each other"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--epochs", "1", "--threads", "2"});
        EngineProcess train(args(options), {}, true, VEK_TRAIN_BINARY);
        train.read_all(60s);
        SCOPED_TRACE(c.options[1]);
        EXPECT_NE(train.stderr_text().find(c.message), std::string::npos) << train.stderr_text();
        EXPECT_EQ(train.wait_exit(), 1);
    }
}
