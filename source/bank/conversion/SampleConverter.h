#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace Vesk
{
/** Turns a source's first channel into 44100 Hz samples scaled by a gain, block by block, with the
    framework's Lagrange interpolation. Its state is kept between blocks, so the result is the same as one
    pass of a juce::LagrangeInterpolator over the whole source, while memory stays flat whatever the
    source's length. The source is read ahead and the result written behind, each on a thread of its
    own, so that the interpolation, which has to run in order, has the calling thread to itself. */
class SampleConverter
{
public:
    static constexpr double outputRate = 44100.0;
    static constexpr int blockSize = 16384;

    SampleConverter (juce::AudioFormatReader& source, double sourceRate, float gain);

    /** How many output samples the whole source gives. */
    juce::int64 getOutputLength() const noexcept { return outputLength; }

    /** Told the fraction done after each block; returning false stops the conversion. */
    using Progress = std::function<bool (double)>;

    /** Converts the whole source into the writer; false when a read or a write failed, or it was stopped.
        The reader and the writer are used from other threads meanwhile, and by nothing else until this
        returns; the progress is told on the calling thread. */
    bool writeTo (juce::AudioFormatWriter& writer, const Progress& progress = {});

    /** The loudest sample written so far, after the gain and before any rounding or clipping. */
    float getResultPeak() const noexcept { return resultPeak; }

    /** The resampling ratio: source rate over 44100, rounded to single precision. */
    static float ratioFor (double sourceRate);

    /** Output samples for a source of the given length: length / ratio in single precision, truncated. */
    static juce::int64 outputLengthFor (juce::int64 sourceLength, float ratio);

private:
    juce::AudioFormatReader& reader;
    const float ratio;
    const float gain;
    const juce::int64 outputLength;
    const int inputBlockSize;
    float resultPeak = 0.0f;

    juce::AudioBuffer<float> input; // the last inputs consumed, those not yet consumed, and room for another block
    juce::AudioBuffer<float> scratch;
};
} // namespace Vesk
