/*
 * Computes the zip CRC-32 over pieces of any size, with eight lookup tables that take eight bytes
 * a step and, where the processor allows, carry-less multiplication that folds 64-byte runs.
 * update() chooses between them at run time: the folding path takes the longest run whose length
 * is a multiple of 16, and the table path finishes the rest. Both paths work on the register as it
 * runs, not inverted.
 */
#include "bank/card/Crc32.h"

#include <array>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #define VESK_CRC32_X86 1
 #include <cpuid.h>
 #include <immintrin.h>
#else
 #define VESK_CRC32_X86 0
#endif

namespace Vesk
{
namespace
{
    using CrcTables = std::array<std::array<juce::uint32, 256>, 8>;

    const CrcTables& crcTables()
    {
        // Built once, on first use; the bits are taken lowest first, so the register shifts right.
        static const auto tables = []
        {
            CrcTables t {};

            for (juce::uint32 i = 0; i < 256; ++i)
            {
                auto c = i;

                for (int k = 0; k < 8; ++k)
                    c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

                t[0][i] = c;
            }

            // t[k][i] is the register change for byte i followed by k zero bytes, so one lookup
            // per byte covers an eight-byte step.
            for (juce::uint32 i = 0; i < 256; ++i)
                for (size_t k = 1; k < 8; ++k)
                    t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];

            return t;
        }();

        return tables;
    }

    // On the sum's register as it runs (inverted before and after).
    juce::uint32 runTables (juce::uint32 c, const juce::uint8* p, size_t size) noexcept
    {
        const auto& t = crcTables();

        for (; size >= 8; size -= 8, p += 8)
        {
            // The register is mixed into the first four bytes; the earliest byte passes the most
            // later bytes, so it uses t[7] and the last byte t[0].
            const auto low = c ^ juce::ByteOrder::littleEndianInt (p);
            const auto high = juce::ByteOrder::littleEndianInt (p + 4);
            c = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24]
              ^ t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^ t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
        }

        // The last 0 to 7 bytes go one at a time.
        for (; size > 0; --size, ++p)
            c = t[0][(c ^ *p) & 0xff] ^ (c >> 8);

        return c;
    }

#if VESK_CRC32_X86
    __attribute__ ((target ("pclmul,sse4.1"))) inline __m128i load (const juce::uint8* at) noexcept
    {
        return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (at));
    }

    // A lane carried over the next bytes: its two halves times the two constants in k, added to those bytes.
    __attribute__ ((target ("pclmul,sse4.1"))) inline __m128i fold (__m128i x, __m128i k, __m128i next) noexcept
    {
        // Selector 0x11 multiplies the two high halves and 0x00 the two low halves; their sum is
        // added to the next bytes.
        return _mm_xor_si128 (_mm_xor_si128 (_mm_clmulepi64_si128 (x, k, 0x11), _mm_clmulepi64_si128 (x, k, 0x00)),
                              next);
    }

    // Folds four lanes of 16 bytes by x^512 and x^576 modulo the polynomial as it goes, then the lanes into
    // one, and reduces that to 32 bits (Barrett). size: at least 64, a multiple of 16.
    __attribute__ ((target ("pclmul,sse4.1"))) juce::uint32 runFolding (juce::uint32 c, const juce::uint8* p,
                                                                        size_t size) noexcept
    {
        alignas (16) static constexpr juce::uint64 k1k2[] = { 0x0154442bd4, 0x01c6e41596 };
        alignas (16) static constexpr juce::uint64 k3k4[] = { 0x01751997d0, 0x00ccaa009e };
        alignas (16) static constexpr juce::uint64 k5k0[] = { 0x0163cd6124, 0x0000000000 };
        alignas (16) static constexpr juce::uint64 poly[] = { 0x01db710641, 0x01f7011641 };

        // The running register enters the low 32 bits of the first lane, just as the table path
        // mixes it into the first bytes.
        auto x1 = _mm_xor_si128 (load (p), _mm_cvtsi32_si128 ((int) c));
        auto x2 = load (p + 16), x3 = load (p + 32), x4 = load (p + 48);
        p += 64;
        size -= 64;

        auto k = _mm_load_si128 (reinterpret_cast<const __m128i*> (k1k2));

        // Each of the four lanes folds only over its own 16 bytes of each 64, so the lanes don't
        // wait on one another.
        for (; size >= 64; size -= 64, p += 64)
        {
            x1 = fold (x1, k, load (p));
            x2 = fold (x2, k, load (p + 16));
            x3 = fold (x3, k, load (p + 32));
            x4 = fold (x4, k, load (p + 48));
        }

        // The four lanes are merged into one, then any 16-byte blocks still left are folded into
        // it.
        k = _mm_load_si128 (reinterpret_cast<const __m128i*> (k3k4));
        x1 = fold (x1, k, x2);
        x1 = fold (x1, k, x3);
        x1 = fold (x1, k, x4);

        for (; size >= 16; size -= 16, p += 16)
            x1 = fold (x1, k, load (p));

        // 128 bits to 64.
        const auto low32s = _mm_setr_epi32 (~0, 0, ~0, 0);
        x2 = _mm_clmulepi64_si128 (x1, k, 0x10);
        x1 = _mm_xor_si128 (_mm_srli_si128 (x1, 8), x2);

        k = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (k5k0));
        x2 = _mm_srli_si128 (x1, 4);
        x1 = _mm_xor_si128 (_mm_clmulepi64_si128 (_mm_and_si128 (x1, low32s), k, 0x00), x2);

        // And to 32.
        k = _mm_load_si128 (reinterpret_cast<const __m128i*> (poly));
        x2 = _mm_clmulepi64_si128 (_mm_and_si128 (x1, low32s), k, 0x10);
        x2 = _mm_clmulepi64_si128 (_mm_and_si128 (x2, low32s), k, 0x00);
        return (juce::uint32) _mm_extract_epi32 (_mm_xor_si128 (x1, x2), 1);
    }
#endif
} // namespace

bool Crc32::hasCarrylessMultiply() noexcept
{
#if VESK_CRC32_X86
    // Leaf 1's two feature bits are taken as the two that the folding functions' target attribute
    // asks for; checked once and kept.
    static const auto has = []
    {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid (1, &a, &b, &c, &d) != 0 && (c & (1u << 1)) != 0 && (c & (1u << 19)) != 0;
    }();

    return has;
#else
    return false;
#endif
}

juce::uint32 Crc32::update (juce::uint32 crc, const void* data, size_t size) noexcept
{
    // The sum is inverted on entry and on return, so update (update (0, a), b) gives the same as
    // one update over a then b.
    auto c = ~crc;
    auto* p = static_cast<const juce::uint8*> (data);

#if VESK_CRC32_X86
    // With size 100, folding takes 96 bytes (100 & ~15) and the tables take the last 4; under 64
    // bytes, the tables take everything.
    if (size >= 64 && hasCarrylessMultiply())
    {
        const auto folded = size & ~(size_t) 15;
        c = runFolding (c, p, folded);
        p += folded;
        size -= folded;
    }
#endif

    return ~runTables (c, p, size);
}

juce::uint32 Crc32::updateByTables (juce::uint32 crc, const void* data, size_t size) noexcept
{
    return ~runTables (~crc, static_cast<const juce::uint8*> (data), size);
}
} // namespace Vesk
