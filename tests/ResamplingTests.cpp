/*
 * Checks the two ways a source is brought to the bank's output rate, the Lagrange SampleConverter
 * and the HighQualityConverter, against signals whose ideal output is known. A SignalReader
 * computes each source sample from a function on demand. convert() runs one converter from it into
 * a CapturingWriter, and each test measures the captured floats. The measures are the level of a
 * tone at its own or folded frequency, the timing of a sine and of a click, a bit-exact copy at
 * 44.1 kHz, output lengths at edge lengths, and the result when a read fails.
 */
#include "ToneMeasures.h"

#include "bank/conversion/HighQualityConverter.h"
#include "bank/conversion/Resampler.h"
#include "bank/conversion/SampleConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using Vesk::HighQualityConverter;
using Vesk::Resampler;
using Vesk::SampleConverter;

namespace
{
using Signal = std::function<float (juce::int64)>;

/** A mono source computed on demand; reads fail from failAt on, when it is given. */
class SignalReader : public juce::AudioFormatReader
{
public:
    // The reader's format fields are set by hand to one channel of 32-bit floats, so callers read
    // its int buffers as floats. A negative failAt, the default, means reads never fail.
    SignalReader (double rate, juce::int64 length, Signal signalToRead, juce::int64 failAt = -1)
        : AudioFormatReader (nullptr, "Signal"),
          signal (std::move (signalToRead)),
          failFrom (failAt)
    {
        sampleRate = rate;
        lengthInSamples = length;
        numChannels = 1;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // A read fails as soon as its range passes failFrom. With failFrom at 3 × blockSize, a
        // blockSize read from 2 × blockSize ends exactly there and succeeds, while one starting a
        // sample later fails.
        if (failFrom >= 0 && startSampleInFile + numSamples > failFrom)
            return false;

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            // Channels the caller does not want arrive as null and are skipped.
            if (destChannels[channel] == nullptr)
                continue;

            // With usesFloatingPointData set, each int slot carries a float's bits.
            auto* dest = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;

            for (int i = 0; i < numSamples; ++i)
                dest[i] = startSampleInFile + i < lengthInSamples ? signal (startSampleInFile + i) : 0.0f;
        }

        return true;
    }

private:
    Signal signal;
    juce::int64 failFrom;
};

/** Keeps the float samples it is given. */
class CapturingWriter : public juce::AudioFormatWriter
{
public:
    // Mono 32-bit float at the output rate, so write() receives floats in its int pointers.
    CapturingWriter()
        : AudioFormatWriter (nullptr, "Capture", SampleConverter::outputRate, 1u, 32u)
    {
        usesFloatingPointData = true;
    }

    bool write (const int** samples, int numSamples) override
    {
        // Only channel 0 is kept; the writer is mono.
        const auto* floats = reinterpret_cast<const float*> (samples[0]);
        captured.insert (captured.end(), floats, floats + numSamples);
        return true;
    }

    std::vector<float> captured;
};

// Runs one whole conversion from a fresh reader into a fresh writer and returns what was written.
// A false from writeTo fails the calling test, but the samples are still returned.
std::vector<float> convert (Resampler mode, double rate, juce::int64 length, const Signal& signal, float gain = 1.0f)
{
    SignalReader reader (rate, length, signal);
    CapturingWriter writer;

    const auto ok = mode == Resampler::highQuality ? HighQualityConverter (reader, rate, gain).writeTo (writer)
                                                   : SampleConverter (reader, rate, gain).writeTo (writer);
    EXPECT_TRUE (ok);
    return writer.captured;
}

const char* nameOf (Resampler mode)
{
    return mode == Resampler::highQuality ? "high quality" : "Lagrange";
}

// Sample n is amplitude · sin(2π · frequency · n / rate), a pure tone at the source's rate.
Signal sine (double frequency, double rate, float amplitude)
{
    return [=] (juce::int64 n)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) n / rate); };
}

} // namespace

TEST (Resampling, TonesKeepTheirLevelInBandAndFoldBackOnlyWithoutTheFilter)
{
    // A sine at 0.5 brought up to the sample's level, as loading it would; what comes out is measured at
    // the tone's own frequency when it is in band, and where it folds to when it is above 22.05 kHz.
    // The bank needs folded tones at -90 dB or less; the filter alone does better than -120, and a lower
    // quality setting would not.
    constexpr auto amplitude = 0.5f;
    // This is 1.34, so an in-band tone leaves at a peak of 0.67, the reference levelDb measures
    // against; a level near 0 dB means the tone kept its level.
    constexpr auto gain = 0.67f / amplitude;

    // Each case gives where to measure and, per mode, the dB range the level must fall in. A tone
    // above 22.05 kHz folds to 44.1 kHz less its frequency: 30 kHz shows at 14.1 kHz, 23 kHz at
    // 21.1 kHz and 40 kHz at 4.1 kHz. There Lagrange is expected to pass most of the tone, from
    // −10 to +0.1 dB, and the filter to take it below −120 dB.
    const struct
    {
        const char* what;
        double rate, frequency, measuredAt;
        double lagrangeMin, lagrangeMax, highQualityMin, highQualityMax;
    } cases[] = {
        { "30 kHz at 96 kHz, folds to 14.1 kHz", 96000.0, 30000.0, 14100.0, -10.0, 0.1, -300.0, -120.0 },
        { "23 kHz at 48 kHz, folds to 21.1 kHz", 48000.0, 23000.0, 21100.0, -10.0, 0.1, -300.0, -120.0 },
        { "40 kHz at 88.2 kHz, folds to 4.1 kHz", 88200.0, 40000.0, 4100.0, -10.0, 0.1, -300.0, -120.0 },
        { "10 kHz at 48 kHz", 48000.0, 10000.0, 10000.0, -0.3, 0.01, -0.02, 0.02 },
        { "19 kHz at 96 kHz", 96000.0, 19000.0, 19000.0, -0.3, 0.01, -0.02, 0.02 },
        { "1 kHz at 8 kHz", 8000.0, 1000.0, 1000.0, -0.1, 0.01, -0.02, 0.02 },
        { "9 kHz at 22.05 kHz", 22050.0, 9000.0, 9000.0, -3.0, 0.01, -0.02, 0.02 },
    };

    for (const auto& c : cases)
    {
        // Half a second of source, whatever its rate.
        const auto length = (juce::int64) (c.rate / 2);
        // The length both converters must produce, from the same ratio they use.
        const auto expectedLength = (size_t) SampleConverter::outputLengthFor (length,
                                                                               SampleConverter::ratioFor (c.rate));

        for (const auto mode : { Resampler::lagrange, Resampler::highQuality })
        {
            SCOPED_TRACE (std::string (c.what) + ", " + nameOf (mode));
            const auto output = convert (mode, c.rate, length, sine (c.frequency, c.rate, amplitude), gain);
            ASSERT_EQ (output.size(), expectedLength);

            const auto level = ToneMeasures::levelDb (output, c.measuredAt, SampleConverter::outputRate, 0.67);
            // The bounds for the mode under test.
            const auto [low, high] = mode == Resampler::highQuality ? std::pair (c.highQualityMin, c.highQualityMax)
                                                                    : std::pair (c.lagrangeMin, c.lagrangeMax);
            SCOPED_TRACE ("level " + std::to_string (level) + " dB");
            EXPECT_GE (level, low);
            EXPECT_LE (level, high);
        }
    }
}

TEST (Resampling, HighQualityOutputFollowsTheSourceInTimeAcrossBlocks)
{
    // Several blocks of a sine against the same sine computed at the output's instants: a lost, doubled or
    // shifted sample anywhere, or a delay at the start, shows as a large error.
    const struct
    {
        double rate, frequency;
    } cases[] = {
        { 48000.0, 1000.0 }, { 96000.0, 3000.0 }, { 22050.0, 500.0 }, { 8000.0, 700.0 }, { 32000.0, 5000.0 }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz");
        // Source samples for about 4.3 × blockSize output samples at 44.1 kHz, so the output
        // crosses several block boundaries and ends partway into one.
        const auto length = (juce::int64) (4.3 * HighQualityConverter::blockSize * c.rate / 44100.0);
        const auto output = convert (Resampler::highQuality, c.rate, length, sine (c.frequency, c.rate, 0.5f));
        ASSERT_EQ ((juce::int64) output.size(),
                   SampleConverter::outputLengthFor (length, SampleConverter::ratioFor (c.rate)));

        // The filter rings where the tone starts and stops; a few hundred samples in, it must be gone.
        const auto margin = (size_t) 1000;
        auto worst = 0.0;

        for (size_t i = margin; i + margin < output.size(); ++i)
        {
            // The ideal puts output sample i at time i / 44100 with the source's amplitude and no
            // delay, so any lag or drift in the converter adds error.
            const auto ideal = 0.5 * std::sin (juce::MathConstants<double>::twoPi * c.frequency * (double) i / 44100.0);
            worst = juce::jmax (worst, std::abs ((double) output[i] - ideal));
        }

        // 1e-4 is about 74 dB below the 0.5 amplitude.
        EXPECT_LT (worst, 1.0e-4);
    }
}

TEST (Resampling, AClickLandsWhereTheLagrangeModePutsItLessItsTwoSampleLag)
{
    const double rates[] = { 48000.0, 96000.0, 88200.0, 32000.0, 22050.0, 8000.0 };

    for (const auto rate : rates)
    {
        // Source samples per output sample, as the checks below take it: output index = source
        // index / ratio.
        const auto ratio = (double) SampleConverter::ratioFor (rate);
        // A tenth of a second of source.
        const auto length = (juce::int64) rate / 10;
        // Even, so that the interpolator, which at a ratio of exactly 2 takes every other input, sees it.
        const auto clickAt = (length / 3) & ~(juce::int64) 1;
        // A single 0.9 impulse at clickAt and silence elsewhere, so the loudest output sample
        // marks where the click landed.
        const Signal click = [clickAt] (juce::int64 n) { return n == clickAt ? 0.9f : 0.0f; };

        // Output indices of the loudest sample from each mode.
        const auto lagrange = ToneMeasures::peakPosition (convert (Resampler::lagrange, rate, length, click));
        const auto highQuality = ToneMeasures::peakPosition (convert (Resampler::highQuality, rate, length, click));

        SCOPED_TRACE (juce::String (rate) + " Hz: Lagrange at " + juce::String (lagrange) + ", high quality at "
                      + juce::String (highQuality));

        // The interpolator hands out each input two input samples late.
        EXPECT_NEAR (highQuality, lagrange - 2.0 / ratio, 1.0);
        // At 96 kHz, clickAt is 9600 / 3 = 3200 and ratio 96000 / 44100 ≈ 2.177, so the filter
        // must land within half a sample of 1470. Lagrange's lag of 2 / ratio ≈ 0.92 samples puts
        // it near 1470.9.
        EXPECT_NEAR (highQuality, (double) clickAt / ratio, 0.5);
    }
}

TEST (Resampling, A44100HzSourceIsCopiedThroughScaledByTheGain)
{
    // One block and 77 samples more, so the copy crosses a block boundary and ends in a partial
    // block.
    const auto length = (juce::int64) HighQualityConverter::blockSize + 77;
    // A fixed pattern within ±1000/1001 whose neighbouring samples always differ, so a lost or
    // repeated sample changes the output.
    const Signal noise = [] (juce::int64 n) { return (float) ((n * 7919) % 2001 - 1000) / 1001.0f; };
    const auto gain = 1.7f;

    const auto highQuality = convert (Resampler::highQuality, 44100.0, length, noise, gain);
    const auto lagrange = convert (Resampler::lagrange, 44100.0, length, noise, gain);

    ASSERT_EQ ((juce::int64) highQuality.size(), length);
    ASSERT_EQ (lagrange.size(), highQuality.size());

    for (juce::int64 n = 0; n < length; ++n)
    {
        const auto expected = noise (n) * gain;
        // memcmp compares the bits, so each output must be exactly the float product noise(n) ×
        // gain, not merely close to it.
        ASSERT_EQ (std::memcmp (&highQuality[(size_t) n], &expected, sizeof (float)), 0) << "sample " << n;

        // The default mode copies it too.
        ASSERT_EQ (std::memcmp (&lagrange[(size_t) n], &highQuality[(size_t) n], sizeof (float)), 0) << "sample " << n;
    }
}

TEST (Resampling, HighQualityHandlesEdgeLengthsAndReportsAFailedRead)
{
    const Signal steady = [] (juce::int64) { return 0.25f; };

    // The cases are an empty source and a one-sample source, 3 samples at 8 kHz, and 17 samples at
    // 768 kHz (under one output sample's worth). The last is 5000 samples at 1 kHz, raised 44.1
    // times. Each must still give the length outputLengthFor predicts.
    for (const auto& [rate, length] : { std::pair (48000.0, (juce::int64) 0), std::pair (48000.0, (juce::int64) 1),
                                        std::pair (8000.0, (juce::int64) 3), std::pair (768000.0, (juce::int64) 17),
                                        std::pair (1000.0, (juce::int64) 5000) })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (length) + " samples");
        const auto output = convert (Resampler::highQuality, rate, length, steady);
        EXPECT_EQ ((juce::int64) output.size(),
                   SampleConverter::outputLengthFor (length, SampleConverter::ratioFor (rate)));
    }

    for (const auto rate : { 48000.0, 44100.0 })
    {
        // Five blocks of source whose reads fail from the end of the third block on. The 44.1 kHz
        // copy must report the failure as the 48 kHz resampling does.
        SignalReader reader (rate, 5 * HighQualityConverter::blockSize, steady, 3 * HighQualityConverter::blockSize);
        CapturingWriter writer;
        EXPECT_FALSE (HighQualityConverter (reader, rate, 1.0f).writeTo (writer)) << rate << " Hz";
    }
}
