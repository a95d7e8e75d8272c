// SPDX-License-Identifier: GPL-3.0-or-later
#include "nnue.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "weights.h"

// Computes the network's hidden-layer sums and its score, reading the weights in place through
// NNUE. Changed features become row additions and subtractions on an Accumulator, and the output
// layer then turns the two perspectives into one number. The vector path is written once against a
// small set of register helpers, which the preprocessor picks for the build's instruction set; the
// scalar loops compute the same values. update_and_evaluate joins both steps, and its vector form
// feeds the output layer from the new sums while they are still in registers.
const Network* const NNUE = &weights_data;

namespace {

#if defined(__AVX2__)
// Adds the eight 32-bit lanes by folding in halves: lanes 1 to 8 become 6, 8, 10, 12, then 16 and
// 20 in the low two, then 36 in the lowest, which is returned.
inline int32_t sum32_256(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}
#endif

#if defined(__AVX512BW__)

// Each instruction set defines the same names (vec, LANES and the helpers), and the shared code
// below relies on all of them. The widest set is tested first because an AVX-512 build defines the
// macros of the narrower ones too.
const char* const VECTOR_NAME = "AVX-512";
using vec = __m512i;
constexpr int LANES = 32;
// An aligned load, which faults on an address that is not a multiple of the register size.
// Accumulator's 64-byte alignment and steps of LANES values keep to that.
inline vec load(const int16_t* p) {
    return _mm512_load_si512(p);
}
inline void store(int16_t* p, vec v) {
    _mm512_store_si512(p, v);
}
inline vec add16(vec a, vec b) {
    return _mm512_add_epi16(a, b);
}
inline vec sub16(vec a, vec b) {
    return _mm512_sub_epi16(a, b);
}
// The comparison is signed, so negative sums become 0 and those above QA become QA.
inline vec clamp16(vec v) {
    return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), _mm512_set1_epi16(QA));
}
inline vec mullo16(vec a, vec b) {
    return _mm512_mullo_epi16(a, b);
}
inline vec madd16(vec a, vec b) {
    return _mm512_madd_epi16(a, b);
}
inline vec add32(vec a, vec b) {
    return _mm512_add_epi32(a, b);
}
inline vec zero() {
    return _mm512_setzero_si512();
}
// The zero-masked extracts keep GCC 12 from warning about the plain ones' undefined filler.
inline int32_t sum32(vec v) {
    // One bit for each 64-bit lane of a 256-bit half; all four are set, so the mask zeroes
    // nothing.
    constexpr __mmask8 ALL = 0xF;
    return sum32_256(
        _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(ALL, v, 0), _mm512_maskz_extracti64x4_epi64(ALL, v, 1)));
}

#elif defined(__AVX2__)

const char* const VECTOR_NAME = "AVX2";
using vec = __m256i;
constexpr int LANES = 16;
inline vec load(const int16_t* p) {
    return _mm256_load_si256(reinterpret_cast<const vec*>(p));
}
inline void store(int16_t* p, vec v) {
    _mm256_store_si256(reinterpret_cast<vec*>(p), v);
}
inline vec add16(vec a, vec b) {
    return _mm256_add_epi16(a, b);
}
inline vec sub16(vec a, vec b) {
    return _mm256_sub_epi16(a, b);
}
inline vec clamp16(vec v) {
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(QA));
}
inline vec mullo16(vec a, vec b) {
    return _mm256_mullo_epi16(a, b);
}
inline vec madd16(vec a, vec b) {
    return _mm256_madd_epi16(a, b);
}
inline vec add32(vec a, vec b) {
    return _mm256_add_epi32(a, b);
}
inline vec zero() {
    return _mm256_setzero_si256();
}
inline int32_t sum32(vec v) {
    return sum32_256(v);
}

#elif defined(__SSE2__)

const char* const VECTOR_NAME = "SSE2";
using vec = __m128i;
// Eight int16 values fill a 128-bit register, so an accumulator takes 16 of them.
constexpr int LANES = 8;
inline vec load(const int16_t* p) {
    return _mm_load_si128(reinterpret_cast<const vec*>(p));
}
inline void store(int16_t* p, vec v) {
    _mm_store_si128(reinterpret_cast<vec*>(p), v);
}
inline vec add16(vec a, vec b) {
    return _mm_add_epi16(a, b);
}
inline vec sub16(vec a, vec b) {
    return _mm_sub_epi16(a, b);
}
inline vec clamp16(vec v) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(QA));
}
inline vec mullo16(vec a, vec b) {
    return _mm_mullo_epi16(a, b);
}
inline vec madd16(vec a, vec b) {
    return _mm_madd_epi16(a, b);
}
inline vec add32(vec a, vec b) {
    return _mm_add_epi32(a, b);
}
inline vec zero() {
    return _mm_setzero_si128();
}
// The same folding as sum32_256, starting from four lanes: swap the 64-bit halves and add, then
// swap neighbours and add.
inline int32_t sum32(vec s) {
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

#else

// Without SSE2 there is no vec, and Arith::VECTOR runs the plain loops.
const char* const VECTOR_NAME = "scalar";

#endif

#if defined(__SSE2__)
// Registers per accumulator: 4 with AVX-512, 8 with AVX2, 16 with SSE2. The unroll counts of 16
// below cover the largest case; a bigger HIDDEN_SIZE would need them raised.
constexpr int REGS = HIDDEN_SIZE / LANES;

// Row counts of a call not known when compiling.
constexpr int ANY_COUNT = -1;

// sum = from + the rows of `added` - the rows of `removed`, in registers.
// Fully unrolled, so that the sums never leave the registers; ADDED and
// REMOVED, when not ANY_COUNT, are n_added and n_removed, which unrolls the rows too.
template <int ADDED = ANY_COUNT, int REMOVED = ANY_COUNT>
inline void sum_rows(const Network& net, const Accumulator& from, const int* added, int n_added,
                     const int* removed, int n_removed, vec (&sum)[REGS]) {
    // Replacing the argument by the constant makes the loop bound known when compiling. The caller
    // must have checked that the two are equal.
    if constexpr (ADDED != ANY_COUNT) n_added = ADDED;
    if constexpr (REMOVED != ANY_COUNT) n_removed = REMOVED;
#pragma GCC unroll 16
    for (int j = 0; j < REGS; j++) sum[j] = load(from.vals + j * LANES);
#pragma GCC unroll 2
    // Two is the most rows a RowChanges holds per list; longer lists, as add_features may pass,
    // still run through the loop.
    for (int k = 0; k < n_added; k++) {
        const int16_t* row = net.feature_weights[added[k]].vals;
#pragma GCC unroll 16
        for (int j = 0; j < REGS; j++) sum[j] = add16(sum[j], load(row + j * LANES));
    }
#pragma GCC unroll 2
    for (int k = 0; k < n_removed; k++) {
        const int16_t* row = net.feature_weights[removed[k]].vals;
#pragma GCC unroll 16
        for (int j = 0; j < REGS; j++) sum[j] = sub16(sum[j], load(row + j * LANES));
    }
}

// The output layer's terms of one register of inputs, in 32-bit lanes: mullo
// keeps the low 16 bits of input * weight; madd multiplies them by the input
// again and adds neighbouring lanes.
inline vec output_terms(const vec raw, const int16_t* weights) {
    // The weight product is cut to 16 bits before the second multiplication, as in output_sum:
    // input 255 and weight 200 give 51000, which becomes -14536, and the term is -3706680.
    const vec input = clamp16(raw);
    return madd16(mullo16(input, load(weights)), input);
}
#endif

// to = from + the rows of `added` - the rows of `removed`; from and to may be
// the same accumulator. The vector path keeps the running sums in registers
// across the rows and stores them once.
template <Arith A>
void apply_rows(const Network& net, const Accumulator& from, Accumulator& to, const int* added, int n_added,
                const int* removed, int n_removed) {
#if defined(__SSE2__)
    if constexpr (A == Arith::VECTOR) {
        vec sum[REGS];
        // All rows are summed before anything is stored, so `from` may be the same object as `to`.
        sum_rows(net, from, added, n_added, removed, n_removed, sum);
#pragma GCC unroll 16
        for (int j = 0; j < REGS; j++) store(to.vals + j * LANES, sum[j]);
        return;
    }
#endif
    if (&to != &from) to = from;
    for (int k = 0; k < n_added; k++) {
        const int16_t* row = net.feature_weights[added[k]].vals;
        // Adding as uint16_t wraps as the vector add does: 32767 + 1 becomes -32768. The wrap also
        // makes the order of rows irrelevant and lets a later subtraction undo an addition
        // exactly.
        for (int i = 0; i < HIDDEN_SIZE; i++) to.vals[i] = int16_t(uint16_t(to.vals[i]) + uint16_t(row[i]));
    }
    for (int k = 0; k < n_removed; k++) {
        const int16_t* row = net.feature_weights[removed[k]].vals;
        for (int i = 0; i < HIDDEN_SIZE; i++) to.vals[i] = int16_t(uint16_t(to.vals[i]) - uint16_t(row[i]));
    }
}

// The output layer's sum over both perspectives (side to move first) stays
// within 32 bits: |int16 * 255| * 2 * 128 < 2^31.
template <Arith A>
int32_t output_sum(const Accumulator& us, const Accumulator& them, const Accumulator (&weights)[2]) {
    // The order must match the weights: index 0 is the side to move.
    const Accumulator* inputs[2] = {&us, &them};
#if defined(__SSE2__)
    // Both perspectives add into one vector, summed across once.
    if constexpr (A == Arith::VECTOR) {
        vec sum = zero();
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < HIDDEN_SIZE; i += LANES)
                sum = add32(sum, output_terms(load(inputs[side]->vals + i), weights[side].vals + i));
        // madd has already added neighbouring terms in pairs, but integer addition gives the same
        // total in any grouping.
        return sum32(sum);
    }
#endif
    int32_t sum = 0;
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < HIDDEN_SIZE; i++) {
            const int16_t v = inputs[side]->vals[i];
            const int16_t input = v < 0 ? 0 : v > QA ? QA : v;
            // The product is formed as int and then cut to its low 16 bits, to equal mullo16.
            const int16_t weight = int16_t(input * weights[side].vals[i]);
            sum += int32_t(weight) * input;
        }
    return sum;
}

// The score of an output sum. The scale step runs in 64 bits so that no network can overflow it.
int scaled_output(const Network& net, int32_t output) {
    // The sum carries the factor QA twice, from the squared input; dividing one out brings it to
    // the units of output_bias, so this must come before the bias is added. One input of 255 with
    // weight 100 sums to 6502500, becomes 25500 here and, with a bias of 0, scores 25500 * 400 /
    // 16320 = 625.
    output /= QA;
    output += net.output_bias;
    return int(int64_t(output) * SCALE / (QA * QB));
}

#if defined(__SSE2__)
// Network::update_and_evaluate's vector path, for ADDED and REMOVED rows or any
// counts: the output comes from the new sums still in registers.
template <int ADDED, int REMOVED>
int vector_update_and_evaluate(const Network& net, const Accumulator (&from)[2], Accumulator (&to)[2],
                               const RowChanges& rows, const int side) {
    // Collects the terms of both perspectives, so the costly sum across lanes is done once at the
    // end.
    vec output = zero();
#pragma GCC unroll 2
    for (int persp = 0; persp < 2; persp++) {
        vec sum[REGS];
        sum_rows<ADDED, REMOVED>(net, from[persp], rows.added[persp], rows.n_added, rows.removed[persp],
                                 rows.n_removed, sum);
        // Perspectives are stored by colour but weighted by who is to move: with side 1, black's
        // sums take weights 0 and white's take weights 1.
        const int16_t* weights = net.output_weights[persp == side ? 0 : 1].vals;
#pragma GCC unroll 16
        for (int j = 0; j < REGS; j++) {
            // The unclamped sum is stored, since later updates build on it; clamping happens only
            // inside output_terms.
            store(to[persp].vals + j * LANES, sum[j]);
            output = add32(output, output_terms(sum[j], weights + j * LANES));
        }
    }
    return scaled_output(net, sum32(output));
}
#endif

}  // namespace

const char* vector_arith_name() {
    return VECTOR_NAME;
}

template <Arith A>
void Network::add_feature(Accumulator& acc, int feature_idx) const {
    // The address of the by-value parameter serves as a list of one index.
    apply_rows<A>(*this, acc, acc, &feature_idx, 1, nullptr, 0);
}

template <Arith A>
void Network::add_features(Accumulator& acc, const int* feature_idx, int n) const {
    // With n equal to 0 the accumulator keeps its values.
    apply_rows<A>(*this, acc, acc, feature_idx, n, nullptr, 0);
}

template <Arith A>
void Network::remove_feature(Accumulator& acc, int feature_idx) const {
    // Exactly reverses add_feature for the same index, even if a value wrapped in between.
    apply_rows<A>(*this, acc, acc, nullptr, 0, &feature_idx, 1);
}

template <Arith A>
void Network::update(const Accumulator& from, Accumulator& to, const int* added, int n_added,
                     const int* removed, int n_removed) const {
    apply_rows<A>(*this, from, to, added, n_added, removed, n_removed);
}

template <Arith A>
int Network::evaluate(const Accumulator& us, const Accumulator& them) const {
    // Only reads the accumulators, which must already be up to date; swapping the two arguments
    // scores the position for the other side to move.
    return scaled_output(*this, output_sum<A>(us, them, output_weights));
}

// The vector path has its own code for the changes of a quiet move and of a capture.
template <Arith A>
int Network::update_and_evaluate(const Accumulator (&from)[2], Accumulator (&to)[2], const RowChanges& rows,
                                 const int side) const {
#if defined(__SSE2__)
    if constexpr (A == Arith::VECTOR) {
        // The counts alone choose the case, so a promotion without capture, one row in and one
        // out, also comes here.
        if (rows.n_added == 1 && rows.n_removed == 1)
            return vector_update_and_evaluate<1, 1>(*this, from, to, rows, side);
        if (rows.n_added == 1 && rows.n_removed == 2)
            return vector_update_and_evaluate<1, 2>(*this, from, to, rows, side);
        // Other counts, such as castling's two and two, use run-time loop bounds with the same
        // arithmetic.
        return vector_update_and_evaluate<ANY_COUNT, ANY_COUNT>(*this, from, to, rows, side);
    }
#endif
    // Both perspectives have to be updated before evaluate reads them. The row indices differ per
    // perspective, but the counts are shared.
    for (int persp = 0; persp < 2; persp++)
        apply_rows<A>(*this, from[persp], to[persp], rows.added[persp], rows.n_added, rows.removed[persp],
                      rows.n_removed);
    return evaluate<A>(to[side], to[1 - side]);
}

// The template bodies exist only in this source file, so each member is instantiated here for both
// Arith values; a new template member called from elsewhere needs its own pair or linking fails.
template void Network::add_feature<Arith::SCALAR>(Accumulator&, int) const;
template void Network::add_feature<Arith::VECTOR>(Accumulator&, int) const;
template void Network::add_features<Arith::SCALAR>(Accumulator&, const int*, int) const;
template void Network::add_features<Arith::VECTOR>(Accumulator&, const int*, int) const;
template void Network::remove_feature<Arith::SCALAR>(Accumulator&, int) const;
template void Network::remove_feature<Arith::VECTOR>(Accumulator&, int) const;
template void Network::update<Arith::SCALAR>(const Accumulator&, Accumulator&, const int*, int, const int*,
                                             int) const;
template void Network::update<Arith::VECTOR>(const Accumulator&, Accumulator&, const int*, int, const int*,
                                             int) const;
template int Network::evaluate<Arith::SCALAR>(const Accumulator&, const Accumulator&) const;
template int Network::evaluate<Arith::VECTOR>(const Accumulator&, const Accumulator&) const;
template int Network::update_and_evaluate<Arith::SCALAR>(const Accumulator (&)[2], Accumulator (&)[2],
                                                         const RowChanges&, int) const;
template int Network::update_and_evaluate<Arith::VECTOR>(const Accumulator (&)[2], Accumulator (&)[2],
                                                         const RowChanges&, int) const;
