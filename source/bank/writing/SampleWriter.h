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

    /** Makes the sample in the writer and flushes it; false when it couldn't. The hint is null where no
        disk is written. */
    using Fill = std::function<bool (juce::AudioFormatWriter&, const WritebackHint*)>;

    /** Where a sample's 16-bit mono samples at 44100 Hz go: a file of the bank, or the preview's memory. */
    class Destination
    {
    public:
        virtual ~Destination() = default;

        /** Makes the sample afresh through a writer of its own (a second pass replaces the first) and fills
            it; empty when it holds it whole, otherwise why not. */
        virtual juce::String pass (juce::AudioFormatReader& reader, const juce::File& sourceFile,
                                   const SampleMeasurements& measured, const Fill& fill) = 0;
    };

    /** Writes the reader's samples as a 16-bit mono WAV at 44100 Hz, converted and scaled by the measured
        gain, but never clipped (see Options::intendedPeak). Empty only when the whole file is on disk;
        otherwise why not. The progress returns false to stop. */
    static juce::String write (const juce::File& file, juce::AudioFormatReader& reader, const juce::File& sourceFile,
                               const SampleMeasurements& measured, const Options& options,
                               const std::function<bool (double)>& progress);

    /** The same samples into any destination, in as many passes as it takes. */
    static juce::String write (Destination& destination, juce::AudioFormatReader& reader, const juce::File& sourceFile,
                               const SampleMeasurements& measured, const Options& options,
                               const std::function<bool (double)>& progress);

    /** As write, in one pass, for a destination that plays what it is given at once: where write would
        measure its result before it settles the gain, the gain comes from what the load measured of the
        source's peak instead. */
    static juce::String writeInOnePass (Destination& destination, juce::AudioFormatReader& reader,
                                        const juce::File& sourceFile, const SampleMeasurements& measured,
                                        const Options& options, const std::function<bool (double)>& progress);

    /** As File::replaceWithText writes it (UTF-8, no byte-order mark, "\r\n" line ends), but a write that
        fails is noticed: a file stream's flush drops a short write without a word. */
    static bool writeText (const juce::File& file, const juce::String& text);

    /** "kick.wav can't be read", or "is gone". */
    static juce::String whyNotRead (const juce::File& source);

private:
    class FileDestination;

    static juce::String writeOnce (Destination&, juce::AudioFormatReader&, const juce::File& sourceFile,
                                   const SampleMeasurements&, const Options&, const Fill&);

    // The band-limited result converted once, held in memory while its peak is measured, then written scaled.
    static juce::String writeHeldResult (Destination&, juce::AudioFormatReader&, const juce::File& sourceFile,
                                         const SampleMeasurements&, const Options&,
                                         const std::function<bool (double)>& progress);
    static juce::String writeOnce (Destination&, juce::AudioFormatReader&, const juce::File& sourceFile,
                                   const SampleMeasurements&, const Options&,
                                   const std::function<bool (double)>& progress, float& resultPeak);
};
} // namespace Vesk
