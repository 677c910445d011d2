#include "bank/card/Crc32.h"

#include <gtest/gtest.h>

#include <vector>

using Vesk::Crc32;

TEST (Crc32, GivesTheStandardCheckValue)
{
    const juce::String digits ("123456789");
    EXPECT_EQ (Crc32::update (0, digits.toRawUTF8(), 9), 0xcbf43926u);
    EXPECT_EQ (Crc32::updateByTables (0, digits.toRawUTF8(), 9), 0xcbf43926u);

    // The same run through the folding path: long enough, and fed in two pieces.
    const std::vector<char> zeros (4096, 0);
    EXPECT_EQ (Crc32::update (Crc32::update (0, zeros.data(), 1000), zeros.data(), 3096),
               Crc32::updateByTables (0, zeros.data(), 4096));
}

// Lengths on both sides of the folding's 64-byte start and its 16-byte steps, at odd offsets, in pieces.
TEST (Crc32, TheFoldingAgreesWithTheTables)
{
    if (! Crc32::hasCarrylessMultiply())
        GTEST_SKIP() << "this processor has no carry-less multiplication";

    juce::Random random (32);
    std::vector<juce::uint8> data (300000);

    for (auto& b : data)
        b = (juce::uint8) random.nextInt (256);

    for (const size_t length : std::initializer_list<size_t> { 63, 64, 65, 79, 80, 127, 128, 129, 1000, 65536, 299990 })
        for (const size_t offset : std::initializer_list<size_t> { 0, 1, 7 })
        {
            SCOPED_TRACE (juce::String (length) + " bytes at " + juce::String (offset));
            const auto* start = data.data() + offset;
            const auto byTables = Crc32::updateByTables (0, start, length);
            EXPECT_EQ (Crc32::update (0, start, length), byTables);

            const auto split = length / 3;
            EXPECT_EQ (Crc32::update (Crc32::update (0, start, split), start + split, length - split), byTables);
        }
}
