#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace Vesk
{
/** Turns a source's first channel into 44100 Hz samples scaled by a gain, block by block.
    The interpolator keeps its state between blocks, so the result is the same as one pass
    over the whole source, while memory stays flat whatever the source's length. */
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

    /** Converts the whole source into the writer; false when a read or a write failed, or it was stopped. */
    bool writeTo (juce::AudioFormatWriter& writer, const Progress& progress = {});

    /** The resampling ratio: source rate over 44100, rounded to single precision. */
    static float ratioFor (double sourceRate);

    /** Output samples for a source of the given length: length / ratio in single precision, truncated. */
    static juce::int64 outputLengthFor (juce::int64 sourceLength, float ratio);

private:
    bool topUpInput();

    juce::AudioFormatReader& reader;
    const float ratio;
    const float gain;
    const juce::int64 outputLength;

    juce::LagrangeInterpolator interpolator;
    juce::int64 nextInputSample = 0;
    int inputCount = 0;     // samples read but not yet consumed, at the front of the input buffer

    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
};
} // namespace Vesk
