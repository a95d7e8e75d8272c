// SPDX-License-Identifier: GPL-3.0-or-later
#include "nnue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "eval.h"
#include "eval_cache.h"
#include "weights.h"

using libchess::Move;
using libchess::Position;

namespace {

std::unique_ptr<Network> zero_network() {
    // make_unique value-initialises the object, and output_of depends on every weight it does not
    // set being zero. The heap also keeps almost 200 KB off the stack.
    return std::make_unique<Network>();
}

// Every value uniform over the whole int16 range, so that products wrap.
std::unique_ptr<Network> random_network(uint32_t seed, int weight_range = 32768) {
    // The shifts narrow the ranges: feature weights fall in -512..511 and feature biases in
    // -256..255. Output weights use weight_range. With 128, the product of a clamped value and a
    // weight reaches at most 255 * 128 = 32640 in size and fits int16; with the default it can
    // wrap.
    auto net = zero_network();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(-32768, 32767), small(-weight_range, weight_range - 1);
    for (Accumulator& row : net->feature_weights)
        for (int16_t& v : row.vals) v = int16_t(any(rng) >> 6);
    for (int16_t& v : net->feature_bias.vals) v = int16_t(any(rng) >> 7);
    for (Accumulator& w : net->output_weights)
        for (int16_t& v : w.vals) v = int16_t(small(rng));
    net->output_bias = int16_t(any(rng));
    return net;
}

// Positions of seeded random games from a few starting points.
std::vector<Position> game_positions(int games, int plies) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    };
    // A fixed seed makes the games the same in each run, so a failure can be repeated.
    std::mt19937 rng(2024);
    std::vector<Position> out;
    for (int g = 0; g < games; g++) {
        Position pos(starts[g % 4]);
        for (int ply = 0; ply < plies; ply++) {
            // Stored before the move is chosen, so the starting position is included, and so is a
            // final mate or stalemate.
            out.push_back(pos);
            const libchess::MoveList moves = pos.legal_move_list();
            // Besides ending the game, this keeps the modulo below from dividing by zero. Draws by
            // rule do not end a game here.
            if (moves.empty()) break;
            pos.make_move(moves[rng() % moves.size()]);
        }
    }
    return out;
}

// Ranks reversed, colours swapped, the other side to move.
std::string mirror_fen(const std::string& fen) {
    std::istringstream in(fen);
    std::string board, side, castling, ep, rest;
    in >> board >> side >> castling >> ep;
    // The remainder keeps its leading space, as in " 0 1", which is why the return statement adds
    // none before it.
    std::getline(in, rest);
    std::vector<std::string> ranks(1);
    // Digits pass through unchanged, since toupper leaves a character that is not a letter alone.
    for (const char c : board) {
        if (c == '/')
            ranks.emplace_back();
        else
            ranks.back() += std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
    }
    std::string mirrored;
    for (auto r = ranks.rbegin(); r != ranks.rend(); ++r) mirrored += (mirrored.empty() ? "" : "/") + *r;
    std::string rights;
    // Each right is kept if the other colour held its counterpart. "Kq" becomes "Qk": Q because q
    // was present, k because K was. Walking "KQkq" keeps the usual order.
    for (const char c : std::string("KQkq"))
        if (castling.find(std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c))) !=
            std::string::npos)
            rights += c;
    // Only the rank changes, such as e3 to e6, because the files are not mirrored.
    if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
    return mirrored + (side == "w" ? " b " : " w ") + (rights.empty() ? "-" : rights) + " " + ep + rest;
}

// A network whose output sees only lane 0 of `us` (weight w_us) and of `them` (w_them).
int output_of(int us0, int w_us, int them0, int w_them, int bias) {
    auto net = zero_network();
    net->output_weights[0].vals[0] = int16_t(w_us);
    net->output_weights[1].vals[0] = int16_t(w_them);
    net->output_bias = int16_t(bias);
    Accumulator us{}, them{};
    us.vals[0] = int16_t(us0);
    them.vals[0] = int16_t(them0);
    // Scalar arithmetic is the reference; each row of the table that uses this helper thereby
    // checks the vector code too.
    const int scalar = net->evaluate<Arith::SCALAR>(us, them);
    EXPECT_EQ(net->evaluate<Arith::VECTOR>(us, them), scalar);
    return scalar;
}

}  // namespace

TEST(NnueBlob, LayoutAlignmentAndPlace) {
    // The blob is used in place, so its layout is fixed: 768 rows of 128 int16 values end at 768 *
    // 256 = 0x30000, the bias row takes 0x100 bytes and the two output rows 0x200. The final
    // 2-byte bias is padded up to the next multiple of 64, which gives 197440.
    EXPECT_EQ(sizeof(Network), 197'440u);
    EXPECT_EQ(offsetof(Network, feature_bias), 0x30000u);
    EXPECT_EQ(offsetof(Network, output_weights), 0x30100u);
    EXPECT_EQ(offsetof(Network, output_bias), 0x30300u);
    // The pointer must refer to the embedded data itself, not to a copy.
    EXPECT_EQ(NNUE, &weights_data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(NNUE) % 64, 0u);
}

TEST(NnueFeatures, RowsOfEachPerspective) {
    // A row is 64 * type + square, plus 384 when the piece is not of the perspective's colour.
    // Black's perspective also flips the rank, square ^ 56. Knight g1 for White is 64 + 6 = 70;
    // for Black, 6 ^ 56 = 62 and 384 + 64 + 62 = 510.
    struct {
        int type, square;
        bool white;
        int white_row, black_row;
    } cases[] = {
        {1, 6, true, 70, 510},     // knight g1
        {0, 52, false, 436, 12},   // pawn e7
        {5, 4, true, 324, 764},    // king e1
        {5, 60, false, 764, 324},  // king e8
        {4, 0, false, 640, 312},   // queen a1
        {3, 63, true, 255, 583},   // rook h8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(feature_row(c.type, c.square, c.white, true), c.white_row) << c.type << " " << c.square;
        EXPECT_EQ(feature_row(c.type, c.square, c.white, false), c.black_row) << c.type << " " << c.square;
    }
}

TEST(NnueFeatures, EvalStartsAtTheBiasAndRowsAddWrapping) {
    auto net = random_network(1);
    // Random weights are too small to overflow in one addition, so this lane is set by hand: 30000
    // + 10000 = 40000 wraps to -25536.
    net->feature_weights[3].vals[5] = 30000;
    net->feature_bias.vals[5] = 10000;
    Eval e(*net);
    for (int i = 0; i < HIDDEN_SIZE; i++) {
        EXPECT_EQ(e.white.vals[i], net->feature_bias.vals[i]);
        EXPECT_EQ(e.black.vals[i], net->feature_bias.vals[i]);
    }
    for (const Arith a : {Arith::SCALAR, Arith::VECTOR}) {
        Accumulator acc = net->feature_bias;
        // The arithmetic is a template argument and must be known at compile time, hence the
        // branch on the loop variable.
        a == Arith::SCALAR ? net->add_feature<Arith::SCALAR>(acc, 3)
                           : net->add_feature<Arith::VECTOR>(acc, 3);
        EXPECT_EQ(acc.vals[5], int16_t(40000 - 65536));
        for (int i = 0; i < HIDDEN_SIZE; i++)
            EXPECT_EQ(acc.vals[i], int16_t(net->feature_bias.vals[i] + net->feature_weights[3].vals[i])) << i;
    }
}

TEST(NnueFeatures, RemovingTheAddedRowsRestoresTheBias) {
    auto net = random_network(2);
    // The repeated piece puts the same row in the list twice, so an update must apply it twice and
    // not treat the rows as a set.
    const int pieces[][3] = {{0, 12, 1}, {1, 62, 0}, {5, 4, 1}, {4, 59, 0}, {0, 12, 1}};  // one twice
    constexpr int n = std::size(pieces);
    for (const bool perspective_white : {true, false}) {
        int rows[n];
        for (int i = 0; i < n; i++)
            rows[i] = feature_row(pieces[i][0], pieces[i][1], pieces[i][2], perspective_white);
        for (const Arith a : {Arith::SCALAR, Arith::VECTOR}) {
            Accumulator acc = net->feature_bias;
            if (a == Arith::SCALAR) {
                // Source and destination are the same accumulator, so the update must work in
                // place. A null row pointer goes with a count of 0.
                net->update<Arith::SCALAR>(acc, acc, rows, n, nullptr, 0);
                net->update<Arith::SCALAR>(acc, acc, nullptr, 0, rows, n);
            } else {
                net->update<Arith::VECTOR>(acc, acc, rows, n, nullptr, 0);
                net->update<Arith::VECTOR>(acc, acc, nullptr, 0, rows, n);
            }
            for (int i = 0; i < HIDDEN_SIZE; i++)
                EXPECT_EQ(acc.vals[i], net->feature_bias.vals[i]) << i << " " << perspective_white;
        }
    }
}

TEST(NnueOutput, ClampsTruncationsAndWrap) {
    // Each lane is clamped to 0..255 and multiplied by its weight in 16 bits, wrapping, then by
    // the clamped value again. The sum is divided by 255, the bias is added, and the result is
    // scaled by 400 / 16320, both divisions truncating towards zero. For 200 and weight 150: 30000
    // * 200 / 255 = 23529, and 23529 * 400 / 16320 = 576.
    struct {
        int us0, w_us, them0, w_them, bias, expected;
        const char* what;
    } cases[] = {
        {255, 64, 0, 0, 0, 400, "one full unit: 255*64*255/255*400/16320"},
        {300, 64, 0, 0, 0, 400, "300 clamps to 255"},
        {32767, 64, 0, 0, 0, 400, "the largest value clamps to 255"},
        {-5, 64, 0, 0, 0, 0, "negative values contribute nothing"},
        {-32768, -64, 0, 0, 0, 0, "the smallest value contributes nothing"},
        {0, 0, 255, -64, 0, -400, "them uses output weights entry 1"},
        {0, 0, 255, 64, 0, 400, "them is not negated by the network"},
        {1, -254, 0, 0, 41, 1, "-254 / 255 truncates to 0, not -1"},
        {1, -255, 0, 0, 41, 0, "-255 / 255 is -1"},
        {0, 0, 0, 0, -41, -1, "-16400 / 16320 truncates to -1"},
        {0, 0, 0, 0, -40, 0, "-16000 / 16320 truncates to 0"},
        {255, 200, 0, 0, 0, -356, "255 * 200 wraps to -14536 before the second product"},
        {255, 128, 0, 0, 0, 800, "weight 128: 32640 still fits"},
        {255, -128, 255, -128, 0, -1600, "both halves add"},
        {200, 150, 0, 0, 0, 576, "200 * 150 = 30000 fits"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_of(c.us0, c.w_us, c.them0, c.w_them, c.bias), c.expected) << c.what;
}

TEST(NnueOutput, VectorEqualsScalarOnRandomAccumulators) {
    std::mt19937 rng(99);
    // The near range straddles both clamping limits, 0 and 255, which values drawn from the full
    // range would seldom come close to.
    std::uniform_int_distribution<int> any(-32768, 32767), near(-40, 300);
    for (int seed = 0; seed < 20; seed++) {
        auto net = random_network(100 + seed);
        for (int n = 0; n < 100; n++) {
            Accumulator us, them;
            for (int i = 0; i < HIDDEN_SIZE; i++) {
                // The two moduli give all four pairings of wild and near-limit accumulators, for
                // instance both wild at n = 3 and both near at n = 2.
                us.vals[i] = int16_t(n % 2 ? any(rng) : near(rng));
                them.vals[i] = int16_t(n % 3 ? near(rng) : any(rng));
            }
            ASSERT_EQ(net->evaluate<Arith::VECTOR>(us, them), net->evaluate<Arith::SCALAR>(us, them)) << n;
            Accumulator a = us, b = us;
            net->add_feature<Arith::VECTOR>(a, n * 7 % FEATURES);
            net->add_feature<Arith::SCALAR>(b, n * 7 % FEATURES);
            // Comparing bytes covers all lanes at once; a difference in a single one fails.
            ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << n;
            net->remove_feature<Arith::VECTOR>(a, n * 13 % FEATURES);
            net->remove_feature<Arith::SCALAR>(b, n * 13 % FEATURES);
            ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << n;
            // Several rows in one pass, into another accumulator and in place.
            const int added[] = {n * 5 % FEATURES, n * 11 % FEATURES, n * 17 % FEATURES};
            const int removed[] = {n * 3 % FEATURES, n * 19 % FEATURES};
            Accumulator c, d;
            // The counts run through 0..3 added and 0..2 removed rows, including none at all. The
            // destinations start uninitialised, so the update has to write every lane even then.
            net->update<Arith::VECTOR>(us, c, added, n % 4, removed, n % 3);
            net->update<Arith::SCALAR>(us, d, added, n % 4, removed, n % 3);
            ASSERT_EQ(0, std::memcmp(&c, &d, sizeof c)) << n;
            // Now in place, with the roles of the two lists exchanged.
            net->update<Arith::VECTOR>(c, c, removed, 2, added, 3);
            net->update<Arith::SCALAR>(d, d, removed, 2, added, 3);
            ASSERT_EQ(0, std::memcmp(&c, &d, sizeof c)) << n;
        }
    }
}

TEST(NnueEvaluate, VectorEqualsScalarOnGamePositions) {
    const std::vector<Position> positions = game_positions(40, 120);
    // Games can end early, so this makes sure that enough positions remain for the comparison to
    // mean something.
    ASSERT_GT(positions.size(), 3000u);
    auto wild = random_network(5);
    auto moderate = random_network(6, 128);
    for (const Position& pos : positions) {
        const int built_in = nnue_evaluate<Arith::SCALAR>(*NNUE, pos);
        ASSERT_EQ(nnue_evaluate(pos), built_in) << pos.fen();
        // The repeated call would expose a result that depends on state left behind by the first.
        ASSERT_EQ(nnue_evaluate(pos), built_in) << "second call " << pos.fen();
        ASSERT_EQ(nnue_evaluate<Arith::VECTOR>(*wild, pos), nnue_evaluate<Arith::SCALAR>(*wild, pos))
            << pos.fen();
        ASSERT_EQ(nnue_evaluate<Arith::VECTOR>(*moderate, pos), nnue_evaluate<Arith::SCALAR>(*moderate, pos))
            << pos.fen();
    }
}

TEST(NnueEvaluate, ColourMirrorGivesTheSameScore) {
    auto net = random_network(7, 128);
    const std::vector<Position> positions = game_positions(12, 80);
    for (const Position& pos : positions) {
        const Position mirrored(mirror_fen(pos.fen()));
        // Scores are from the side to move's point of view. Mirroring swaps the colours and the
        // turn together, so the score must stay equal and not change sign.
        ASSERT_EQ(nnue_evaluate(mirrored), nnue_evaluate(pos)) << pos.fen() << " | " << mirrored.fen();
        ASSERT_EQ(nnue_evaluate(*net, mirrored), nnue_evaluate(*net, pos)) << pos.fen();
    }
}

TEST(NnueEvaluate, SideToMoveSwapsTheOutputWeights) {
    auto net = random_network(8, 128);
    const Position white("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    const Position black("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3");
    // Both accumulators are built by hand, one row per piece and perspective, so the test does not
    // rely on nnue_evaluate's own way of collecting features.
    Accumulator white_acc = net->feature_bias, black_acc = net->feature_bias;
    for (int type = 0; type < 6; type++)
        for (const int colour : {0, 1})
            for (const int sq :
                 white.piece_type_bb(libchess::PieceType::Value(type), libchess::Color(colour))) {
                // Colour 0 is White, which feature_row expects as a bool.
                net->add_feature<Arith::SCALAR>(white_acc, feature_row(type, sq, colour == 0, true));
                net->add_feature<Arith::SCALAR>(black_acc, feature_row(type, sq, colour == 0, false));
            }
    // The mover's accumulator goes first. The pieces are the same in both positions, so passing
    // the turn only exchanges the arguments.
    EXPECT_EQ(nnue_evaluate(*net, white), net->evaluate(white_acc, black_acc));
    EXPECT_EQ(nnue_evaluate(*net, black), net->evaluate(black_acc, white_acc));
    // The two halves have independent output weights, so exchanging them is not a change of sign.
    EXPECT_NE(nnue_evaluate(*net, black), -nnue_evaluate(*net, white));
}

namespace {

// What the search tells the cache and asks it: a search's root, the move (or
// null move) about to be played in a position, or an evaluation.
struct CacheWork {
    virtual void root(const Position& pos) = 0;
    // Must be called while pos is still the position before the move.
    virtual void before(const Position& pos, std::optional<Move> move) = 0;  // none: the null move
    virtual void evaluate(const Position& pos) = 0;
    virtual ~CacheWork() = default;
};

// Every position up to `depth` plies from pos in search order, the null move
// (same pieces, other side to move) included: the cache hears of every move
// but an eighth of them, evaluates every leaf and half of the other nodes,
// and now and then a node again after its children.
void search_order(Position& pos, int depth, std::mt19937& rng, CacheWork& work) {
    if (depth == 0) return;
    // Runs after the move has been made and takes it back itself, so pos is the parent again when
    // it returns.
    const auto child = [&] {
        if (depth == 1 || rng() % 2) work.evaluate(pos);
        search_order(pos, depth - 1, rng, work);
        pos.unmake_move();
        // By now pos is the parent again, and the cache may since have worked on positions deeper
        // down. A stale entry would show up here.
        if (rng() % 4 == 0) work.evaluate(pos);
    };
    if (!pos.in_check()) {
        // Leaving out one announcement in eight means the cache cannot count on being told of each
        // move and must still score the position correctly.
        if (rng() % 8) work.before(pos, std::nullopt);
        pos.make_null_move();
        child();
    }
    for (const Move m : pos.legal_move_list()) {
        if (rng() % 8) work.before(pos, m);
        pos.make_move(m);
        child();
    }
}

// The sequence of cache operations of the test below: searches from a few
// positions (castling, Chess960 castling, promotions, en passant), positions
// of random games taken in turn without a word to the cache (a new game's
// position at a ply whose entry holds another), and a game of more than twice
// the cache's plies told move by move (the ring wraps), evaluated every few plies.
void cache_workout(CacheWork& work) {
    std::mt19937 rng(77);
    const std::pair<const char*, bool> roots[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
        {"rnbqkbnr/ppp1pppp/8/8/3pP3/5N2/PPPP1PPP/RNBQKB1R b KQkq e3 0 3", false},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAgb - 0 1", true},
        {"rk5r/p6p/8/8/8/8/P6P/R5KR b AHah - 0 1", true},
    };
    for (const auto& [fen, chess960] : roots) {
        Position pos(fen, chess960);
        work.root(pos);
        work.evaluate(pos);
        search_order(pos, 2, rng, work);
    }
    // Each position is copied because the null move below changes it.
    for (Position pos : game_positions(24, 100)) {
        work.evaluate(pos);
        // A null move is made only when the side to move is not in check, since passing would
        // leave its king attacked.
        if (pos.in_check()) continue;
        if (rng() % 2) work.before(pos, std::nullopt);
        pos.make_null_move();
        work.evaluate(pos);
    }
    Position game;
    work.root(game);
    int plies = 0;
    for (; plies < 3 * EvalCache::PLIES && !game.legal_move_list().empty(); plies++) {
        const libchess::MoveList moves = game.legal_move_list();
        const Move m = moves[rng() % moves.size()];
        work.before(game, m);
        game.make_move(m);
        // Four positions out of five go unevaluated, so the cache has to bridge several announced
        // moves to reach the next score.
        if (plies % 5 == 0) work.evaluate(game);
    }
    // A random game may end before the loop's limit; this ensures that it still ran long enough
    // for the ring to wrap.
    ASSERT_GT(plies, 2 * EvalCache::PLIES);
}

// Feeds one cache per arithmetic and checks every evaluation against the plain rebuild.
struct CheckedCaches : CacheWork {
    explicit CheckedCaches(const Network& network) : net(network) {}
    void root(const Position& pos) override {
        vector_cache->set_root<Arith::VECTOR>(pos);
        scalar_cache->set_root<Arith::SCALAR>(pos);
    }
    void before(const Position& pos, const std::optional<Move> move) override {
        for (EvalCache* cache : {vector_cache.get(), scalar_cache.get()})
            move ? cache->before_move(pos, *move) : cache->before_null_move(pos);
    }
    void evaluate(const Position& pos) override {
        const int rebuilt = nnue_evaluate<Arith::SCALAR>(net, pos);
        ASSERT_EQ(vector_cache->evaluate<Arith::VECTOR>(pos), rebuilt) << pos.fen();
        ASSERT_EQ(scalar_cache->evaluate<Arith::SCALAR>(pos), rebuilt) << pos.fen();
        evaluations++;
    }
    const Network& net;
    std::unique_ptr<EvalCache> vector_cache = std::make_unique<EvalCache>(net),
                               scalar_cache = std::make_unique<EvalCache>(net);
    int evaluations = 0;
};

}  // namespace

// The cache against the plain rebuild, on random networks (whose additions
// wrap) and the compiled-in one, through the workout above.
TEST(EvalCache, EqualsThePlainRebuild) {
    auto wild = random_network(8);
    auto moderate = random_network(9, 128);
    // The casts give all three entries one type, which a braced list in a range-for needs.
    for (const Network* net :
         {NNUE, static_cast<const Network*>(wild.get()), static_cast<const Network*>(moderate.get())}) {
        CheckedCaches caches(*net);
        cache_workout(caches);
        // Confirms that the workout really reached the cache thousands of times instead of passing
        // with few comparisons.
        EXPECT_GT(caches.evaluations, 5000);
    }
}

// A noted move is followed only from the position it was noted in, and only
// to the position that move leads to: the same move at the same ply from
// another position (a capture there, a quiet move here) or another move from
// the same position must not lend its rows.
TEST(EvalCache, FollowsANotedMoveOnlyWhereItWasNoted) {
    const char* quiet_fen = "4k3/8/8/8/8/8/8/3QK3 w - - 0 1";
    struct example {
        const char* noted_fen;
        const char* noted;
        const char* played;
        const char* why;
    };
    const example examples[] = {
        {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", "d1d5", "the same move noted in another position"},
        {quiet_fen, "d1d4", "d1d5", "another move noted in the same position"},
    };
    const auto generated = [](const Position& pos, const char* text) {
        for (const Move m : pos.pseudo_legal_move_list())
            if (m == *Move::from(text)) return m;
        ADD_FAILURE() << text;
        return Move();
    };
    for (const example& e : examples) {
        EvalCache cache;
        Position pos(quiet_fen);
        cache.set_root(pos);
        const Position noted(e.noted_fen);
        cache.before_move(noted, generated(noted, e.noted));
        pos.make_move(generated(pos, e.played));
        EXPECT_EQ(cache.evaluate(pos), nnue_evaluate<Arith::SCALAR>(*NNUE, pos)) << e.why;
    }
}

// The compiled-in network plays sensible chess: these hold for the material
// and piece-square bootstrap network and for any reasonable trained one.
TEST(NnueBuiltIn, MaterialAndDevelopment) {
    // The start position is nearly symmetric, so only a small score for having the move is
    // allowed.
    EXPECT_LE(std::abs(nnue_evaluate(Position())), 30);
    const int queen_up_white =
        nnue_evaluate(Position("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    // The same board with Black to move must give a score of the opposite sign.
    const int queen_up_black =
        nnue_evaluate(Position("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"));
    // A queen is worth 750-1500 cp; a network read at twice or half its scale falls outside.
    EXPECT_GE(queen_up_white, 750);
    EXPECT_LE(queen_up_white, 1500);
    EXPECT_LE(queen_up_black, -750);
    EXPECT_GE(queen_up_black, -1500);

    // Scores after a move are the opponent's: lower is better for the mover.
    auto after = [](const char* fen, const char* move) {
        Position pos(fen);
        pos.make_move(*Move::from(move));
        return nnue_evaluate(pos);
    };
    const std::string start = libchess::constants::STARTPOS_FEN;
    // The left-hand move is the better one, so it must leave the opponent the lower score.
    EXPECT_LT(after(start.c_str(), "e2e4"), after(start.c_str(), "a2a3"));
    EXPECT_LT(after(start.c_str(), "g1f3"), after(start.c_str(), "g1h3"));
    EXPECT_LT(after(start.c_str(), "d2d4"), after(start.c_str(), "h2h4"));
    // Taking a hanging queen beats every quiet move.
    const char* hanging = "rnb1kbnr/pppp1ppp/4p3/8/3qP3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 4";
    // The margin of 700 requires the captured queen to dominate the difference, not just tip it.
    EXPECT_LT(after(hanging, "f3d4"), after(hanging, "b1c3") - 700);
    EXPECT_LT(after(hanging, "f3d4"), after(hanging, "d2d3") - 700);
}
