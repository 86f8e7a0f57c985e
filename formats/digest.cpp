/*
 * Turns bytes that arrive in pieces of any size into a SHA-256 digest. A block function, chosen
 * when the object is made, folds whole 64-byte blocks into eight state words. add() passes it full
 * blocks straight from the caller's data and keeps the remainder; hex() pads that remainder
 * through the same add() and prints the state. Every block function takes and leaves the words in
 * the order a to h, which is what lets one stand in for another. An engine has its place in
 * blocksOf(), nameOf() and enginesHere() alike.
 */
#include "formats/digest.h"

#include <algorithm>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// Says only that the compiler can build these instructions; whether the CPU has them is asked at
// run time by x86HasSha().
#define ROVENDA_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__) && defined(__linux__)
#define ROVENDA_SHA_ARM 1
#include <arm_neon.h>

#include "process/system.h"
#endif

namespace rovenda {

namespace {

// The alignment is needed by x86Blocks(), whose aligned load of four constants at a time faults on
// any other address.
alignas(16) constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be from 1 to 31: with 0 the left shift would be by 32, which is undefined.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void portableBlocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks) {
    for (; blocks > 0; --blocks, p += 64) {
        std::array<std::uint32_t, 64> w{};
        // The words are big-endian whatever the machine: bytes 61 62 63 80 make 0x61626380.
        for (std::size_t i = 0; i < 16; ++i)
            w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 |
                   std::uint32_t{p[4 * i + 2]} << 8 | std::uint32_t{p[4 * i + 3]};
        // Each further word comes from four earlier ones; the sums are meant to wrap at 32 bits.
        for (std::size_t i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4],
                      f = state[5], g = state[6], h = state[7];
        for (std::size_t i = 0; i < 64; ++i) {
            // Both sums are worked from the old letters, before any of them moves.
            const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +
                                     ((e & f) ^ (~e & g)) + roundConstants[i] + w[i];
            const std::uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The letters move from h backwards, so each takes its neighbour's old value; e must
            // take d before d is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding to the state from before the block chains the blocks together.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef ROVENDA_SHA_X86
// The SHA extensions work on the state as two halves, ABEF and CDGH, two rounds an
// instruction; the message schedule's four words at a time (X[j], j = 0..15) come from
// the four before by sha256msg1 and sha256msg2.
__attribute__((target("sha,sse4.1,ssse3"))) void x86Blocks(std::uint32_t* state,
                                                           const unsigned char* p,
                                                           std::size_t blocks) {
    // Reverses the bytes within each of four words, as the portable code does by shifts.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // Reorders a to h into the two halves that sha256rnds2 expects.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks > 0; --blocks, p += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i x[4];
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) {
            // x is a ring of four vectors. The slot for X[j] still holds X[j-4], which the
            // schedule reads before replacing it: at j = 5, slot 1 holds X[1], and slots 2, 3 and
            // 0 hold X[2], X[3] and X[4].
            __m128i& xj = x[j % 4];
            if (j < 4) {
                xj = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)),
                                      byteSwap);
            } else {
                const __m128i& x1 = x[(j + 1) % 4];  // X[j-3]
                const __m128i& x2 = x[(j + 2) % 4];  // X[j-2]
                const __m128i& x3 = x[(j + 3) % 4];  // X[j-1]
                // The alignr picks the words seven back, which straddle two vectors: for word 16
                // and the three after it, words 9 to 12.
                xj = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(xj, x1), _mm_alignr_epi8(x3, x2, 4)), x3);
            }
            __m128i wk = _mm_add_epi32(
                xj,
                _mm_load_si128(reinterpret_cast<const __m128i*>(roundConstants.data() + 4 * j)));
            // Two rounds turn the old ABEF into the new CDGH, so only the other half is computed,
            // into the variable named cdgh. The second call swaps the roles back, and after four
            // rounds both names are right again. Each call reads the low two words of wk, hence
            // the shuffle between them.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            wk = _mm_shuffle_epi32(wk, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the reordering, so the state is stored as a to h again.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

bool x86HasSha() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    // These bits are read before the next query, which overwrites c. SSSE3 and SSE4.1 count too,
    // as x86Blocks() uses their shuffles and blends.
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return ssse3 && sse41 && (b & bit_SHA) != 0;
}
#endif

#ifdef ROVENDA_SHA_ARM
// ARMv8's SHA2 instructions: four rounds an instruction pair on the halves ABCD and EFGH.
__attribute__((target("+crypto"))) void armBlocks(std::uint32_t* state, const unsigned char* p,
                                                  std::size_t blocks) {
    uint32x4_t abcd = vld1q_u32(state);
    uint32x4_t efgh = vld1q_u32(state + 4);
    for (; blocks > 0; --blocks, p += 64) {
        const uint32x4_t abcdBefore = abcd;
        const uint32x4_t efghBefore = efgh;
        uint32x4_t x[4];
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) {
            uint32x4_t& xj = x[j % 4];
            if (j < 4)
                xj = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 16 * j)));
            else
                xj = vsha256su1q_u32(vsha256su0q_u32(xj, x[(j + 1) % 4]), x[(j + 2) % 4],
                                     x[(j + 3) % 4]);
            const uint32x4_t wk = vaddq_u32(xj, vld1q_u32(roundConstants.data() + 4 * j));
            // The second instruction needs ABCD from before these four rounds, and the first has
            // just replaced it.
            const uint32x4_t abcdRound = abcd;
            abcd = vsha256hq_u32(abcd, efgh, wk);
            efgh = vsha256h2q_u32(efgh, abcdRound, wk);
        }
        abcd = vaddq_u32(abcd, abcdBefore);
        efgh = vaddq_u32(efgh, efghBefore);
    }
    vst1q_u32(state, abcd);
    vst1q_u32(state + 4, efgh);
}

bool armHasSha2() { return sys::armSha2Instructions(); }
#endif

// An engine not built for this platform falls to the portable code. The CPU is not asked here, so
// an engine given by hand should come from enginesHere().
Sha256::Blocks blocksOf(Sha256::Engine engine) {
    switch (engine) {
#ifdef ROVENDA_SHA_X86
    case Sha256::Engine::x86Sha: return &x86Blocks;
#endif
#ifdef ROVENDA_SHA_ARM
    case Sha256::Engine::armSha2: return &armBlocks;
#endif
    default: return &portableBlocks;
    }
}

Sha256::Engine bestEngine() {
    // Worked out at first use and then kept, so the CPU is asked once. The list always holds the
    // portable engine, so back() has an element.
    static const Sha256::Engine best = Sha256::enginesHere().back();
    return best;
}

}  // namespace

std::vector<Sha256::Engine> Sha256::enginesHere() {
    std::vector<Engine> engines = {Engine::portable};
#ifdef ROVENDA_SHA_X86
    // Pushed after the portable engine because bestEngine() takes the last.
    if (x86HasSha()) engines.push_back(Engine::x86Sha);
#endif
#ifdef ROVENDA_SHA_ARM
    if (armHasSha2()) engines.push_back(Engine::armSha2);
#endif
    return engines;
}

const char* Sha256::nameOf(Engine engine) {
    switch (engine) {
    case Engine::portable: return "portable";
    case Engine::x86Sha: return "x86 SHA extensions";
    case Engine::armSha2: return "ARMv8 SHA2";
    }
    return "?";
}

Sha256::Sha256() : Sha256(bestEngine()) {}

Sha256::Sha256(Engine engine)
    : blocks_(blocksOf(engine)), state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// Between calls fewer than 64 bytes are pending. With 10 pending and 200 added, 54 complete the
// block, 128 go straight from the data as two blocks, and 18 are kept.
void Sha256::add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += size;
    if (pendingSize_ > 0) {
        const std::size_t n = std::min(size, pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, p, n);
        pendingSize_ += n;
        p += n;
        size -= n;
        // Without this return the end of the method would set pendingSize_ to 0 and lose the bytes
        // just stored.
        if (pendingSize_ < pending_.size()) return;
        blocks_(state_.data(), pending_.data(), 1);
        pendingSize_ = 0;
    }
    if (size >= 64) {
        blocks_(state_.data(), p, size / 64);
        p += size / 64 * 64;
        size %= 64;
    }
    std::memcpy(pending_.data(), p, size);
    pendingSize_ = size;
}

std::string Sha256::hex() {
    // Taken first, because adding the padding raises length_ as well.
    const std::uint64_t bits = length_ * 8;
    // The padding: one bit, zeros up to 56 bytes of a block, the length in bits.
    unsigned char tail[128] = {0x80};
    // The index in `tail` where the length starts. With 3 bytes pending it is 53, and 3 + 53 + 8
    // fill one block; with 60 pending the length no longer fits, so it is 60, and 60 + 60 + 8 fill
    // two.
    const std::size_t zeros = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
    for (int i = 0; i < 8; ++i) tail[zeros + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // This ends exactly on a block, so nothing stays pending and the state is final.
    add(tail, zeros + 8);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint32_t word : state_)
        for (int shift = 28; shift >= 0; shift -= 4) out += digits[(word >> shift) & 0xF];
    return out;
}

}  // namespace rovenda
