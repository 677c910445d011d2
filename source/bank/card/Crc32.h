#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** The CRC-32 that zip files carry for each entry, taken in pieces of any size.

    Eight tables take eight bytes a step; on an x86 processor with carry-less multiplication, blocks of 64
    bytes are folded at a time instead (chosen when the program runs), which leaves the sum a small part of
    a backup's time. Both give the same sum. */
struct Crc32
{
    /** The sum of the bytes that gave crc (0 to start) followed by these. */
    static juce::uint32 update (juce::uint32 crc, const void* data, size_t size) noexcept;

    /** The same by the tables alone: for tests. */
    static juce::uint32 updateByTables (juce::uint32 crc, const void* data, size_t size) noexcept;

    static bool hasCarrylessMultiply() noexcept;
};
} // namespace Vesk
