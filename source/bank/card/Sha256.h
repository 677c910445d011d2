#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace Vesk
{
/** SHA-256, fed in pieces of any size, so that a file is hashed as its blocks pass on their way to a copy.

    The framework's own hash runs at a fraction of the speed of a disk, which made a backup several times
    slower than copying the same files. On an x86 processor with the SHA instructions, the rounds run on
    them (chosen when the program runs, so the rest of the build keeps its flags); elsewhere a portable
    version does. Both give the same digest. */
class Sha256
{
public:
    using Digest = std::array<std::uint8_t, 32>;

    enum class Rounds
    {
        fastest,        // the SHA instructions where the processor has them
        portable,       // plain C++
        shaInstructions // for tests; only where hasShaInstructions()
    };

    explicit Sha256 (Rounds = Rounds::fastest) noexcept;

    void update (const void* data, size_t size) noexcept;

    /** The digest of everything given; the hash starts again afterwards. */
    Digest finish() noexcept;

    /** Lowercase hex, as the framework's SHA256::toHexString writes it. */
    static juce::String toHexString (const Digest&);

    static bool hasShaInstructions() noexcept;

private:
    using Compress = void (*) (std::uint32_t* state, const std::uint8_t* blocks, size_t numBlocks);

    void reset() noexcept;

    Compress compress;
    std::array<std::uint32_t, 8> state {};
    std::array<std::uint8_t, 64> pending {};
    size_t pendingBytes = 0;
    std::uint64_t totalBytes = 0;
};
} // namespace Vesk
