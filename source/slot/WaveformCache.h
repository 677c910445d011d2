#pragma once

#include "bank/document/BankContents.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace Vesk
{
/** The waveforms the slots have drawn, shared by all of them (through a SharedResourcePointer): a few for
    each slot, so that undo, redo and a swap find theirs. */
class WaveformCache : public juce::AudioThumbnailCache
{
public:
    static constexpr int waveformsPerSlot = 5;

    WaveformCache()
        : juce::AudioThumbnailCache (BankContents::numSlots * waveformsPerSlot)
    {
    }
};
} // namespace Vesk
