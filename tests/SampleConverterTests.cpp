#include "bank/conversion/SampleConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using Vesk::SampleConverter;

namespace
{
/** A mono source computed on demand, so that a long one costs no memory and no disk. */
class GeneratedReader : public juce::AudioFormatReader
{
public:
    GeneratedReader (double rate, juce::int64 length)
        : AudioFormatReader (nullptr, "Generated")
    {
        sampleRate = rate;
        lengthInSamples = length;
        numChannels = 1;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    static float sampleAt (juce::int64 index) noexcept
    {
        // A tone with some hashed noise on it, so that every interpolation tap matters.
        auto hash = (juce::uint32) index * 2654435761u;
        hash ^= hash >> 15;
        const auto noise = (float) (hash & 0xffff) / 65535.0f - 0.5f;
        return 0.6f * std::sin ((float) (index % 1000) * 0.0314f) + 0.3f * noise;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destChannels[channel] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto index = startSampleInFile + i;
                dest[i] = index < lengthInSamples ? sampleAt (index) : 0.0f;
            }
        }

        return true;
    }
};

/** The generated source, but a read that reaches the given sample fails. */
class FailingReader : public GeneratedReader
{
public:
    FailingReader (double rate, juce::int64 length, juce::int64 failingSample)
        : GeneratedReader (rate, length),
          failAt (failingSample)
    {
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        GeneratedReader::readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                      numSamples);
        return startSampleInFile + numSamples <= failAt;
    }

private:
    const juce::int64 failAt;
};

/** Keeps the float samples it is given; fails once it holds the given number of them or more. */
class CapturingWriter : public juce::AudioFormatWriter
{
public:
    explicit CapturingWriter (size_t failingSize = std::numeric_limits<size_t>::max())
        : AudioFormatWriter (nullptr, "Capture", SampleConverter::outputRate, 1u, 32u),
          failAt (failingSize)
    {
        usesFloatingPointData = true;
    }

    bool write (const int** samples, int numSamples) override
    {
        if (captured.size() >= failAt)
            return false;

        const auto* floats = reinterpret_cast<const float*> (samples[0]);
        captured.insert (captured.end(), floats, floats + numSamples);
        return true;
    }

    std::vector<float> captured;

private:
    const size_t failAt;
};

/** The whole source in one LagrangeInterpolator::process call, with zeros past its end. */
std::vector<float> convertInOnePass (juce::int64 length, float ratio, juce::int64 count, float gain)
{
    const auto inputNeeded = (size_t) std::ceil ((double) count * (double) ratio) + 8;
    std::vector<float> input (juce::jmax ((size_t) length, inputNeeded), 0.0f);

    for (juce::int64 i = 0; i < length; ++i)
        input[(size_t) i] = GeneratedReader::sampleAt (i);

    // At 44100 Hz the source is copied, not run through the interpolator.
    std::vector<float> output ((size_t) count);

    if (ratio == 1.0f)
        std::copy (input.begin(), input.begin() + (std::ptrdiff_t) count, output.begin());
    else
        juce::LagrangeInterpolator().process ((double) ratio, input.data(), output.data(), (int) count);

    for (auto& sample : output)
        sample *= gain;

    return output;
}
} // namespace

TEST (SampleConverter, BlockWiseOutputIsBitIdenticalToOneWholeSourcePass)
{
    constexpr auto blockSize = SampleConverter::blockSize;

    const struct
    {
        double rate;
        juce::int64 length;
    } cases[] = {
        { 48000.0, 4 * blockSize + 123 },
        { 22050.0, 2 * blockSize - 7 },
        { 44100.0, 3 * blockSize + 1 },
        { 96000.0, 5 * blockSize },    // more than two input samples per output sample
        { 8000.0, blockSize / 2 + 3 }, // more than five output samples per input sample
        { 44100.0, 1 },
        { 44100.0, 0 },
        // Past 2^24 samples the single-precision count runs one sample beyond the source, and that
        // sample weighs on the last output; zeros stand in for it.
        { 32000.0, (1 << 24) + 3 },
    };

    const auto gain = 0.8f;

    for (const auto& c : cases)
    {
        const auto ratio = (float) (c.rate / 44100.0);
        const auto count = (juce::int64) ((float) c.length / ratio);

        const auto expected = convertInOnePass (c.length, ratio, count, gain);

        GeneratedReader reader (c.rate, c.length);
        CapturingWriter writer;
        SampleConverter converter (reader, c.rate, gain);

        EXPECT_EQ (converter.getOutputLength(), count) << c.rate << " Hz, " << c.length;
        ASSERT_TRUE (converter.writeTo (writer)) << c.rate << " Hz, " << c.length;
        ASSERT_EQ (writer.captured.size(), expected.size()) << c.rate << " Hz, " << c.length;

        const auto mismatch = std::mismatch (expected.begin(), expected.end(), writer.captured.begin(),
                                             [] (float a, float b)
                                             { return std::memcmp (&a, &b, sizeof (float)) == 0; });
        EXPECT_TRUE (mismatch.first == expected.end())
            << c.rate << " Hz, " << c.length << ": first difference at output sample "
            << (mismatch.first - expected.begin());
    }
}

TEST (SampleConverter, AFailedReadAFailedWriteOrAStopEndsTheConversionAsFailed)
{
    constexpr auto blockSize = SampleConverter::blockSize;
    constexpr juce::int64 length = 40 * blockSize;
    const auto never = std::numeric_limits<juce::int64>::max();

    const struct
    {
        const char* label;
        double rate;
        juce::int64 failingRead;
        size_t failingWrite;
        int stopAfterBlocks;
    } cases[] = {
        { "a read fails early", 48000.0, 3 * blockSize, std::numeric_limits<size_t>::max(), -1 },
        { "the first read fails", 44100.0, 1, std::numeric_limits<size_t>::max(), -1 },
        { "a write fails", 48000.0, never, 5 * blockSize, -1 },
        { "the first write fails", 44100.0, never, 0, -1 },
        { "stopped after two blocks", 48000.0, never, std::numeric_limits<size_t>::max(), 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FailingReader reader (c.rate, length, c.failingRead);
        CapturingWriter writer (c.failingWrite);
        auto blocks = 0;
        const auto progress = [&] (double) { return c.stopAfterBlocks < 0 || ++blocks < c.stopAfterBlocks; };

        // Returns (the threads it reads and writes on end with it) and says it failed.
        EXPECT_FALSE (SampleConverter (reader, c.rate, 1.0f).writeTo (writer, progress));
        EXPECT_LT (writer.captured.size(), (size_t) (length / 2));

        if (c.stopAfterBlocks > 0)
        {
            EXPECT_GE (writer.captured.size(), (size_t) (c.stopAfterBlocks * blockSize))
                << "the blocks handed over are written";
        }
    }
}
