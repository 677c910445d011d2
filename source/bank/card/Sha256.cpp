/*
 * Computes SHA-256 over input given in pieces of any size. update tops up a 64-byte pending block
 * and hands whole blocks to the compress function, which the constructor picks once: the portable
 * rounds or the x86 SHA-instruction rounds. Both functions read and write the same eight-word
 * state in the same layout. finish pads the message, writes the big-endian digest and calls reset,
 * so one object can hash one message after another. The state, pending, pendingBytes and
 * totalBytes fields are shared by all of these steps.
 */
#include "bank/card/Sha256.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #define VESK_SHA256_X86 1
 #include <cpuid.h>
 #include <immintrin.h>
#else
 // Without this, only the portable rounds are built, and hasShaInstructions always returns false.
 #define VESK_SHA256_X86 0
#endif

namespace Vesk
{
namespace
{
    // The 16-byte alignment is required because the SHA path reads four constants at a time with
    // the aligned _mm_load_si128, at byte offsets 16 * i.
    alignas (16) constexpr std::uint32_t roundConstants[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
    };

    // reset copies these into state at the start of every message.
    constexpr std::uint32_t initialState[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };

    // Every call here passes an n between 2 and 25; an n of 0 would shift by 32, which C++ leaves
    // undefined.
    inline std::uint32_t rotateRight (std::uint32_t x, int n) noexcept
    {
        return (x >> n) | (x << (32 - n));
    }

    // Compresses numBlocks consecutive 64-byte blocks into state in place; a count of zero leaves
    // state unchanged.
    void compressPortable (std::uint32_t* state, const std::uint8_t* data, size_t numBlocks)
    {
        for (; numBlocks > 0; --numBlocks, data += 64)
        {
            std::uint32_t w[64];

            for (int i = 0; i < 16; ++i)
                w[i] = juce::ByteOrder::bigEndianInt (data + 4 * i);

            for (int i = 16; i < 64; ++i)
            {
                const auto s0 = rotateRight (w[i - 15], 7) ^ rotateRight (w[i - 15], 18) ^ (w[i - 15] >> 3);
                const auto s1 = rotateRight (w[i - 2], 17) ^ rotateRight (w[i - 2], 19) ^ (w[i - 2] >> 10);
                w[i] = w[i - 16] + s0 + w[i - 7] + s1;
            }

            // The working variables are copies, so state still holds the values from before the
            // block for the additions at the end.
            auto a = state[0], b = state[1], c = state[2], d = state[3];
            auto e = state[4], f = state[5], g = state[6], h = state[7];

            for (int i = 0; i < 64; ++i)
            {
                // g ^ (e & (f ^ g)) picks f where e has a one and g where it has a zero, and (a &
                // b) | (c & (a | b)) is the majority of a, b and c.
                const auto t1 = h + (rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25))
                              + (g ^ (e & (f ^ g))) + roundConstants[i] + w[i];
                const auto t2 = (rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22))
                              + ((a & b) | (c & (a | b)));
                h = g;
                g = f;
                f = e;
                e = d + t1;
                d = c;
                c = b;
                b = a;
                a = t1 + t2;
            }

            // Adding the block's result to the previous state wraps modulo 2^32 through unsigned
            // arithmetic.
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

#if VESK_SHA256_X86
    // The instructions keep the state as two halves, ABEF and CDGH, and take four words of the schedule at a
    // time, two rounds per instruction.
    __attribute__ ((target ("sha,sse4.1"))) void
    compressWithShaInstructions (std::uint32_t* state, const std::uint8_t* data, size_t numBlocks)
    {
        // Reverses the four bytes within each 32-bit lane, so the little-endian loads give the
        // same big-endian words as bigEndianInt does.
        const auto byteSwap = _mm_set_epi64x (0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

        // Loads state[0..3] and state[4..7] and rearranges them into the two halves the
        // instructions work on.
        auto dcba = _mm_shuffle_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (state)), 0xb1);
        auto hgfe = _mm_shuffle_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (state + 4)), 0x1b);
        auto abef = _mm_alignr_epi8 (dcba, hgfe, 8);
        auto cdgh = _mm_blend_epi16 (hgfe, dcba, 0xf0);

        for (; numBlocks > 0; --numBlocks, data += 64)
        {
            // Kept for the additions after the block's 64 rounds, as in the portable version.
            const auto abefBefore = abef, cdghBefore = cdgh;
            __m128i words[4];

            for (int i = 0; i < 4; ++i)
                words[i] = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (data + 16 * i)),
                                             byteSwap);

 #if defined(__clang__)
  #pragma unroll
 #else
  #pragma GCC unroll 16
 #endif
            // Sixteen passes of four rounds make the 64 rounds; the four registers form a ring
            // that holds the 16 most recent schedule words.
            for (int i = 0; i < 16; ++i)
            {
                auto& w = words[i & 3];

                if (i >= 4)
                {
                    // w holds the words four groups back; the next four come from it and the three groups since.
                    const auto& previous = words[(i - 1) & 3];
                    const auto& twoBack = words[(i - 2) & 3];
                    const auto& threeBack = words[(i - 3) & 3];
                    w = _mm_sha256msg2_epu32 (
                        _mm_add_epi32 (_mm_sha256msg1_epu32 (w, threeBack), _mm_alignr_epi8 (previous, twoBack, 4)),
                        previous);
                }

                // Adds constants 4i to 4i+3 to the four words, as roundConstants[i] + w[i] does in
                // the portable loop.
                auto message = _mm_add_epi32 (
                    w, _mm_load_si128 (reinterpret_cast<const __m128i*> (roundConstants + 4 * i)));
                // Each instruction runs two rounds from the low two words of message; the shuffle
                // then moves the high two words down for the next two, and abef and cdgh swap
                // roles.
                cdgh = _mm_sha256rnds2_epu32 (cdgh, abef, message);
                message = _mm_shuffle_epi32 (message, 0x0e);
                abef = _mm_sha256rnds2_epu32 (abef, cdgh, message);
            }

            abef = _mm_add_epi32 (abef, abefBefore);
            cdgh = _mm_add_epi32 (cdgh, cdghBefore);
        }

        // Undoes the rearrangement made at entry, so state keeps the layout the portable function
        // reads.
        const auto feba = _mm_shuffle_epi32 (abef, 0x1b);
        const auto dchg = _mm_shuffle_epi32 (cdgh, 0xb1);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (state), _mm_blend_epi16 (feba, dchg, 0xf0));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (state + 4), _mm_alignr_epi8 (dchg, feba, 8));
    }
#endif
} // namespace

// The check runs once; the function-local static is initialised on the first call, and that
// initialisation is thread-safe in C++11.
bool Sha256::hasShaInstructions() noexcept
{
#if VESK_SHA256_X86
    static const auto has = []
    {
        unsigned int a = 0, b = 0, c = 0, d = 0;

        // __get_cpuid returns 0 when the processor lacks the leaf asked for; that counts as having
        // no support.
        if (__get_cpuid (1, &a, &b, &c, &d) == 0)
            return false;

        const auto ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;

        if (__get_cpuid_count (7, 0, &a, &b, &c, &d) == 0)
            return false;

        // The leaf-7 feature bit is required together with SSSE3 (byte shuffles and alignr) and
        // SSE4.1 (blends), which the target attribute relies on.
        return ssse3 && sse41 && (b & (1u << 29)) != 0;
    }();

    return has;
#else
    return false;
#endif
}

// fastest and shaInstructions switch to the SHA rounds only where the processor has them. Without
// them, shaInstructions trips the assertion in a debug build and otherwise falls back to the
// portable rounds.
Sha256::Sha256 (Rounds rounds) noexcept
    : compress (compressPortable)
{
#if VESK_SHA256_X86
    if (rounds != Rounds::portable && hasShaInstructions())
        compress = compressWithShaInstructions;
#endif

    jassert (rounds != Rounds::shaInstructions || hasShaInstructions());
    juce::ignoreUnused (rounds);
    reset();
}

void Sha256::reset() noexcept
{
    // The old bytes stay in pending, but a pendingBytes of zero means they are never read.
    std::memcpy (state.data(), initialState, sizeof (initialState));
    pendingBytes = 0;
    totalBytes = 0;
}

// Works in three steps: fill the pending block, compress whole blocks straight from the caller's
// memory, then keep the tail. For example, with pendingBytes 10 and size 150: 54 bytes fill
// pending and it is compressed, one whole block is compressed in place, and the last 32 bytes
// become the pending bytes.
void Sha256::update (const void* data, size_t size) noexcept
{
    auto* bytes = static_cast<const std::uint8_t*> (data);
    totalBytes += size;

    if (pendingBytes > 0)
    {
        const auto taken = std::min (size, pending.size() - pendingBytes);
        std::memcpy (pending.data() + pendingBytes, bytes, taken);
        pendingBytes += taken;
        bytes += taken;
        size -= taken;

        // When this returns, all of the input has gone into pending.
        if (pendingBytes < pending.size())
            return;

        compress (state.data(), pending.data(), 1);
        pendingBytes = 0;
    }

    if (const auto whole = size / 64; whole > 0)
    {
        compress (state.data(), bytes, whole);
        bytes += whole * 64;
        size -= whole * 64;
    }

    // Fewer than 64 bytes remain here, and a size of 0 just empties pending.
    std::memcpy (pending.data(), bytes, size);
    pendingBytes = size;
}

Sha256::Digest Sha256::finish() noexcept
{
    const auto bits = totalBytes * 8;

    // A one bit, zeros up to eight bytes short of a block's end, and the length in bits.
    std::uint8_t padding[72] = { 0x80 };
    // Brings the length to a whole number of blocks. With pendingBytes 0, padBytes is 56 and one
    // block is padded. With pendingBytes 56, padBytes is 64 and 72 bytes are added over two
    // blocks, the most the array holds.
    const auto padBytes = (pendingBytes < 56 ? 56 : 120) - pendingBytes;

    for (int i = 0; i < 8; ++i)
        padding[padBytes + (size_t) i] = (std::uint8_t) (bits >> (56 - 8 * i));

    // update adds these bytes to totalBytes too, but bits was taken before this call, so the
    // length encoded is the message's own.
    update (padding, padBytes + 8);
    jassert (pendingBytes == 0);

    Digest digest;

    // Writes each state word as four big-endian bytes.
    for (size_t i = 0; i < 8; ++i)
        for (size_t k = 0; k < 4; ++k)
            digest[4 * i + k] = (std::uint8_t) (state[i] >> (24 - 8 * k));

    reset();
    return digest;
}

juce::String Sha256::toHexString (const Digest& digest)
{
    // A separator of 0 means no spaces between the bytes.
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}
} // namespace Vesk
