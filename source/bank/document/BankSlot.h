#pragma once

#include "bank/document/FileIdentity.h"
#include "bank/document/LoadedSample.h"

namespace Vesk
{
/** One slot of a bank: the name its sample gets, and what loading its file measured. A slot with no
    source file is empty; the export writes nothing for it. */
struct BankSlot
{
    juce::String sampleName;
    FileIdentity source;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    float gain = 1.0f;
    juce::StringPairArray metadata { false };

    int numChannels = 1;
    ChannelChoice channel = ChannelChoice::left;
    float exportedPeak = 0.0f;
    float sourcePeak = 0.0f;

    /** The part of the source that the sample is made of, in the source's samples: from trimStart up to
        trimEnd, where a trimEnd of 0 is the source's end. Kept as source positions, so that a channel choice
        or a file changed on disk keeps them; keptRange clamps them to the source's length. */
    juce::int64 trimStart = 0;
    juce::int64 trimEnd = 0;

    /** The samples that are kept: the whole source unless trimmed, never empty for a source with samples. */
    juce::Range<juce::int64> keptRange() const noexcept;

    /** True when the kept part is less than the whole source. */
    bool isTrimmed() const noexcept { return isLoaded() && keptRange() != juce::Range<juce::int64> (0, lengthInSamples); }

    /** Sets trimStart and trimEnd to the range (a range to the source's end is stored as an end of 0). */
    void setKeptRange (juce::Range<juce::int64>) noexcept;

    /** What the load learned about an MP3 (see LoadedSample::decodeIndex); used only while the file is unchanged. */
    std::shared_ptr<const DecodeIndex> decodeIndex;

    /** True when what the slot exports is digital silence while its source is not. */
    bool exportsSilenceOfSound() const noexcept { return isLoaded() && exportedPeak == 0.0f && sourcePeak > 0.0f; }

    /** Below this peak (-60 dBFS) the sample is all but silent: the gain would raise its noise to full level. */
    static constexpr float nearlySilentPeak = 0.001f;

    /** A word for a slot whose sample is silent or nearly so while its source has sound, such as "its right
        channel is silent" or "its left channel is nearly silent (\u221284 dBFS)"; empty for any other slot. */
    juce::String levelWarning() const;

    bool isLoaded() const noexcept { return ! source.isEmpty(); }
    const juce::File& getFile() const noexcept { return source.file; }

    /** The slot as a load of the file leaves it, named as the load names it. */
    static BankSlot fromLoad (const FileIdentity& source, const LoadedSample& loaded)
    {
        BankSlot slot;
        slot.sampleName = loaded.name;
        slot.source = source;
        slot.sampleRate = loaded.sampleRate;
        slot.lengthInSamples = loaded.lengthInSamples;
        slot.gain = loaded.gain;
        slot.metadata = loaded.metadata;
        slot.numChannels = loaded.numChannels;
        slot.channel = loaded.channel;
        slot.exportedPeak = loaded.exportedPeak;
        slot.sourcePeak = loaded.sourcePeak;
        slot.decodeIndex = loaded.decodeIndex;
        return slot;
    }
};
} // namespace Vesk
