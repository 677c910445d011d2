#pragma once

#include "bank/document/ChannelChoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Vesk
{
struct DecodeIndex;

/** A file that passed loading: its reader, with what a slot takes from it. */
struct LoadedSample
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::StringPairArray metadata;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    float gain = 1.0f;
    juce::String name;

    int numChannels = 1;
    ChannelChoice channel = ChannelChoice::left;

    /** The loudest sample of what the slot exports (its channel choice), and of the source's first two channels. */
    float exportedPeak = 0.0f;
    float sourcePeak = 0.0f;

    /** For an MP3, what decoding it whole at open learned: SampleLoader's readers take it to open the
        unchanged file again without that decode. Null for WAV and AIFF. */
    std::shared_ptr<const DecodeIndex> decodeIndex;
};
} // namespace Vesk
