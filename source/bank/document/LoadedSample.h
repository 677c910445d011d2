#pragma once

#include "bank/document/ChannelChoice.h"
#include "bank/document/SampleMeasurements.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Vesk
{
/** A file that passed loading: its reader, what was measured of it, and the name and signal a slot takes. */
struct LoadedSample
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    SampleMeasurements measured;
    juce::String name;

    /** The signal that was measured: the choice asked for, or the left channel of a mono source. */
    ChannelChoice channel = ChannelChoice::left;
};
} // namespace Vesk
