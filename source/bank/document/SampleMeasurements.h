#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Vesk
{
struct DecodeIndex;

/** What reading a file learned of it, for the signal a channel choice makes of it. A load makes them and a
    changed file is measured afresh; nothing the user chooses is among them. */
struct SampleMeasurements
{
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    int numChannels = 1;
    juce::StringPairArray metadata { false };

    /** The gain that brings the loudest sample of the signal to the export's peak. */
    float normalisingGain = 1.0f;

    /** The loudest sample of what the slot exports (its channel choice), and of the source's first two channels. */
    float exportedPeak = 0.0f;
    float sourcePeak = 0.0f;

    /** For an MP3, what decoding it whole at open learned: SampleLoader's readers take it to open the
        unchanged file again without that decode. Null for WAV and AIFF. */
    std::shared_ptr<const DecodeIndex> decodeIndex;
};
} // namespace Vesk
