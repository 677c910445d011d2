#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** A source's loop and cue points as the written sample must carry them. */
class OutputMetadata
{
public:
    /** The source's metadata as the written file must carry it: sample positions scaled to 44100 Hz. */
    static juce::StringPairArray forOutput (const juce::StringPairArray& source, double sourceRate,
                                            juce::int64 outputLength);

    /** The source's metadata as it stands for the kept part of the source (see BankSlot::keptRange): loop and
        cue points moved by the part's start, those outside it dropped and the rest numbered afresh, a loop
        that the part cuts dropped, a cue region cut short at the part's end. The labels and notes of dropped
        cue points go with them. */
    static juce::StringPairArray forKeptPart (const juce::StringPairArray& source, juce::Range<juce::int64> kept);
};
} // namespace Vesk
