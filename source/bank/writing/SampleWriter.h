#pragma once

#include "bank/conversion/Resampler.h"
#include "bank/document/SampleMeasurements.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

namespace Vesk
{
class WritebackHint;

/** Writes one file of a bank whole, and says why when it can't: the disk's own reason where it gives one. */
class SampleWriter
{
public:
    /** How a sample is written, beyond what its file measured. */
    struct Options
    {
        Resampler resampler = Resampler::lagrange;

        /** Where the result is meant to peak: a result that would reach full scale is scaled to peak here,
            and the band-limited filter's result always is. */
        double intendedPeak = 0.67;

        /** Triangular dither before the 16-bit rounding, from this seed: the same sample, the same bytes. */
        std::optional<juce::int64> ditherSeed;
    };

    /** Writes the reader's samples as a 16-bit mono WAV at 44100 Hz, converted and scaled by the measured
        gain, but never clipped (see Options::intendedPeak). Empty only when the whole file is on disk;
        otherwise why not. The progress returns false to stop. */
    static juce::String write (const juce::File& file, juce::AudioFormatReader& reader, const juce::File& sourceFile,
                               const SampleMeasurements& measured, const Options& options,
                               const std::function<bool (double)>& progress);

    /** As File::replaceWithText writes it (UTF-8, no byte-order mark, "\r\n" line ends), but a write that
        fails is noticed: a file stream's flush drops a short write without a word. */
    static bool writeText (const juce::File& file, const juce::String& text);

    /** "kick.wav can't be read", or "is gone". */
    static juce::String whyNotRead (const juce::File& source);

private:
    // Makes the sample in the writer and flushes it; false when it couldn't.
    using Fill = std::function<bool (juce::AudioFormatWriter&, const WritebackHint&)>;

    static juce::String writeOnce (const juce::File&, juce::AudioFormatReader&, const juce::File& sourceFile,
                                   const SampleMeasurements&, const Options&, const Fill&);

    // The band-limited result converted once, held in memory while its peak is measured, then written scaled.
    static juce::String writeHeldResult (const juce::File&, juce::AudioFormatReader&, const juce::File& sourceFile,
                                         const SampleMeasurements&, const Options&,
                                         const std::function<bool (double)>& progress);
    static juce::String writeOnce (const juce::File&, juce::AudioFormatReader&, const juce::File& sourceFile,
                                   const SampleMeasurements&, const Options&,
                                   const std::function<bool (double)>& progress, float& resultPeak);
};
} // namespace Vesk
