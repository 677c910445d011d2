#pragma once

#include "bank/document/ChannelChoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Vesk
{
/** Shows a source of two or more channels as the one channel a slot makes of it: its second channel, or
    the mean of its first two. Reads the source as floats through a buffer made once, so it allocates nothing
    while it reads: the preview plays through it on the audio thread. */
class MonoViewReader : public juce::AudioFormatReader
{
public:
    MonoViewReader (std::unique_ptr<juce::AudioFormatReader> source, ChannelChoice choice);

    /** A view of a reader that stays the caller's, and must outlive the view. */
    MonoViewReader (juce::AudioFormatReader& source, ChannelChoice choice);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The source as the choice shows it: itself for the left channel or a mono source, a view otherwise. */
    static std::unique_ptr<juce::AudioFormatReader> wrap (std::unique_ptr<juce::AudioFormatReader> source,
                                                          ChannelChoice choice);

private:
    std::unique_ptr<juce::AudioFormatReader> owned;
    juce::AudioFormatReader& source;
    const ChannelChoice choice;
    juce::AudioBuffer<float> scratch { 2, 4096 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonoViewReader)
};
} // namespace Vesk
