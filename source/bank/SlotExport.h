#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace Vesk
{
/** What the export takes from one slot. An empty slot has no source file. */
struct SlotExport
{
    juce::File sourceFile;
    juce::String sampleName;
    double sampleRate = 0.0;
    float gain = 1.0f;
    juce::StringPairArray metadata { false };

    bool isLoaded() const { return sourceFile != juce::File(); }
};
} // namespace Vesk
