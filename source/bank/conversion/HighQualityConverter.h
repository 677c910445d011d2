#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

struct soxr;

namespace Vesk
{
/** Turns a source's first channel into 44100 Hz samples scaled by a gain, as SampleConverter does but
    through a band-limited filter (libsoxr at its high-quality setting). Block by block, so memory stays
    flat whatever the source's length; the output has SampleConverter's length, starts in line with the
    source (the filter's delay is taken out) and is silent past the filter's tail. A 44100 Hz source is
    copied through as it is. */
class HighQualityConverter
{
public:
    static constexpr int blockSize = 16384;

    HighQualityConverter (juce::AudioFormatReader& source, double sourceRate, float gain);
    ~HighQualityConverter();

    /** How many output samples the whole source gives: the same as SampleConverter's. */
    juce::int64 getOutputLength() const noexcept { return outputLength; }

    /** Told the fraction done after each block; returning false stops the conversion. */
    using Progress = std::function<bool (double)>;

    /** Converts the whole source into the writer; false when a read, the filter or a write failed, or it was
        stopped. */
    bool writeTo (juce::AudioFormatWriter& writer, const Progress& progress = {});

    /** Takes a block of converted samples; returning false stops the conversion. */
    using Sink = std::function<bool (const float* samples, int numSamples)>;

    /** Converts the whole source into the sink, block by block, as writeTo does into a writer. */
    bool convertInto (const Sink& sink, const Progress& progress = {});

    /** The loudest sample written so far, after the gain and before any rounding or clipping. */
    float getResultPeak() const noexcept { return resultPeak; }

private:
    struct SoxrDeleter
    {
        void operator() (soxr*) const noexcept;
    };

    static size_t supplyInput (void* converter, const void** data, size_t requestedLength);

    // Fills the output buffer with the next numSamples samples, before the gain; false on a failure.
    bool produce (int numSamples);

    juce::AudioFormatReader& reader;
    const float ratio;
    const float gain;
    const juce::int64 outputLength;

    std::unique_ptr<soxr, SoxrDeleter> resampler;
    juce::int64 nextInputSample = 0;
    bool readFailed = false;
    float resultPeak = 0.0f;

    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
};
} // namespace Vesk
