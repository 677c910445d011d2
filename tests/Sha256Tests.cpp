/*
 * Tests Sha256 against published digests and against juce::SHA256, for each implementation of its
 * rounds that the processor offers. Data is fed whole, a byte at a time and in uneven pieces that
 * cross the 64-byte blocks. The tests also check that finish starts the hash afresh and that the
 * default constructor gives the same digest.
 */
#include "bank/card/Sha256.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vesk::Sha256;

namespace
{
// The portable rounds everywhere, and the processor's SHA instructions where it has them.
std::vector<Sha256::Rounds> roundsHere()
{
    if (Sha256::hasShaInstructions())
        return { Sha256::Rounds::portable, Sha256::Rounds::shaInstructions };

    return { Sha256::Rounds::portable };
}

const char* nameOf (Sha256::Rounds rounds)
{
    return rounds == Sha256::Rounds::portable ? "portable" : "SHA instructions";
}

// Fed in pieces of the given sizes, in turn, until the data is used up.
juce::String hashInPieces (Sha256::Rounds rounds, const std::string& data, const std::vector<size_t>& pieces)
{
    // Piece sizes are used in turn and repeat, and the last piece is cut to what remains. For 10
    // bytes with {3, 61, 5} that is 3, then 7. Empty data feeds nothing before finish. pieces must
    // not be empty, and not all of its sizes may be zero.
    Sha256 hash (rounds);
    size_t done = 0;

    for (size_t i = 0; done < data.size(); ++i)
    {
        const auto n = std::min (pieces[i % pieces.size()], data.size() - done);
        hash.update (data.data() + done, n);
        done += n;
    }

    return Sha256::toHexString (hash.finish());
}

juce::String frameworksHash (const std::string& data)
{
    return juce::SHA256 (data.data(), data.size()).toHexString();
}

std::string randomBytes (size_t size, juce::int64 seed)
{
    juce::Random random (seed);
    std::string data (size, '\0');

    for (auto& c : data)
        c = (char) random.nextInt (256);

    return data;
}
} // namespace

TEST (Sha256, GivesTheStandardDigests)
{
    const struct
    {
        std::string data;
        const char* digest;
    } cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };

    for (const auto rounds : roundsHere())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (nameOf (rounds)) + ", " + juce::String (c.data.size()) + " bytes");
            // One piece longer than the data feeds it whole; 7-byte pieces make updates that cross
            // block edges.
            EXPECT_EQ (hashInPieces (rounds, c.data, { c.data.size() + 1 }), c.digest);
            EXPECT_EQ (hashInPieces (rounds, c.data, { 7 }), c.digest);
            // The framework's hash is held to the same digests, so the later comparisons against
            // it rest on a checked reference.
            EXPECT_EQ (frameworksHash (c.data), c.digest);
        }
}

// The padding takes one more block from 56 bytes into a block on: the lengths around both edges, fed whole,
// a byte at a time and in pieces that straddle the blocks unevenly.
TEST (Sha256, AgreesWithTheFrameworksHashAroundTheBlockEdges)
{
    // 100000 is longer than any length, so that feed passes the data whole; {64} feeds whole
    // blocks.
    const std::vector<std::vector<size_t>> feeds { { 100000 }, { 1 }, { 3, 61, 5 }, { 63, 1, 65 }, { 64 } };

    for (const auto rounds : roundsHere())
        for (const size_t length :
             std::initializer_list<size_t> { 1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 192, 1000 })
        {
            // Seeded with the length, so each length's data is the same on every run.
            const auto data = randomBytes (length, (juce::int64) length);

            for (const auto& feed : feeds)
            {
                SCOPED_TRACE (juce::String (nameOf (rounds)) + ", " + juce::String (length) + " bytes in pieces of "
                              + juce::String (feed[0]));
                EXPECT_EQ (hashInPieces (rounds, data, feed), frameworksHash (data));
            }
        }
}

TEST (Sha256, StartsAgainAfterEachDigest)
{
    for (const auto rounds : roundsHere())
    {
        Sha256 hash (rounds);
        hash.update ("something else", 14);
        hash.finish();
        hash.update ("abc", 3);
        // The result must be the digest of "abc" alone, so nothing of the first message may remain
        // after finish.
        EXPECT_EQ (Sha256::toHexString (hash.finish()), frameworksHash ("abc")) << nameOf (rounds);
    }
}

TEST (Sha256, TheProcessorsInstructionsAgreeWithThePortableRounds)
{
    if (! Sha256::hasShaInstructions())
        GTEST_SKIP() << "this processor has no SHA instructions";

    juce::Random random (33);

    for (int run = 0; run < 50; ++run)
    {
        // Sizes run from 0 to under 300000 bytes, and the pieces alternate between a large size
        // and a small one. The fixed seed makes every run repeatable.
        const auto data = randomBytes ((size_t) random.nextInt (300000), run);
        const std::vector<size_t> pieces { (size_t) random.nextInt (70000) + 1, (size_t) random.nextInt (200) + 1 };
        SCOPED_TRACE (juce::String (data.size()) + " bytes");
        EXPECT_EQ (hashInPieces (Sha256::Rounds::shaInstructions, data, pieces),
                   hashInPieces (Sha256::Rounds::portable, data, { data.size() + 1 }));
    }
}

// The default is the fastest the processor has; it gives what both give.
TEST (Sha256, TheDefaultRoundsGiveTheSameDigest)
{
    const auto data = randomBytes (5000, 5);
    // The default constructor chooses the rounds itself; whichever it picks must give the
    // reference digest.
    Sha256 hash;
    hash.update (data.data(), data.size());
    EXPECT_EQ (Sha256::toHexString (hash.finish()), frameworksHash (data));
}
