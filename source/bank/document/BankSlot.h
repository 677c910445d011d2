#pragma once

#include "bank/document/FileIdentity.h"
#include "bank/document/LoadedSample.h"

#include <cmath>

namespace Vesk
{
/** One slot of a bank: the name its sample gets, and what loading its file measured. A slot with no
    source file is empty; the export writes nothing for it. */
struct BankSlot
{
    // The user's choices: a measure of the file afresh keeps them (see withMeasurements).
    juce::String sampleName;
    ChannelChoice channel = ChannelChoice::left;

    /** The part of the source that the sample is made of, in the source's samples: from trimStart up to
        trimEnd, where a trimEnd of 0 is the source's end. Kept as source positions, so that a channel choice
        or a file changed on disk keeps them; keptRange clamps them to the source's length. */
    juce::int64 trimStart = 0;
    juce::int64 trimEnd = 0;

    /** The user's gain on top of the levels' gain, in decibels: minGainDecibels to maxGainDecibels in steps of
        gainStepDecibels. */
    float gainDecibels = 0.0f;

    static constexpr float minGainDecibels = -30.0f;
    static constexpr float maxGainDecibels = 3.0f;
    static constexpr float gainStepDecibels = 0.5f;

    /** True for a gain the slot can take: in the range, on a step. */
    static bool isValidGain (float decibels) noexcept
    {
        return decibels >= minGainDecibels && decibels <= maxGainDecibels
            && std::fmod (decibels, gainStepDecibels) == 0.0f;
    }

    // What the file was when it was read, and what was measured of it then.
    FileIdentity source;
    SampleMeasurements measured;

    /** The samples that are kept: the whole source unless trimmed, never empty for a source with samples. */
    juce::Range<juce::int64> keptRange() const noexcept;

    /** True when the kept part is less than the whole source. */
    bool isTrimmed() const noexcept
    {
        return isLoaded() && keptRange() != juce::Range<juce::int64> (0, measured.lengthInSamples);
    }

    /** Sets trimStart and trimEnd to the range (a range to the source's end is stored as an end of 0). */
    void setKeptRange (juce::Range<juce::int64>) noexcept;

    /** True when what the slot exports is digital silence while its source is not. */
    bool exportsSilenceOfSound() const noexcept
    {
        return isLoaded() && measured.exportedPeak == 0.0f && measured.sourcePeak > 0.0f;
    }

    /** Below this peak (-60 dBFS) the sample is all but silent: the gain would raise its noise to full level. */
    static constexpr float nearlySilentPeak = 0.001f;

    /** A word for a slot whose sample is silent or nearly so while its source has sound, such as "its right
        channel is silent" or "its left channel is nearly silent (\u221284 dBFS)"; empty for any other slot. */
    juce::String levelWarning() const;

    bool isLoaded() const noexcept { return ! source.isEmpty(); }
    const juce::File& getFile() const noexcept { return source.file; }

    /** The same slot, with its file as it is now and what was measured of it: every choice of the user's stays
        (the trim at its source positions, which keptRange clamps to the new length). */
    BankSlot withMeasurements (const FileIdentity& file, const SampleMeasurements& measurements) const
    {
        auto slot = *this;
        slot.source = file;
        slot.measured = measurements;
        return slot;
    }

    /** The slot as a load of the file leaves it, named as the load names it. */
    static BankSlot fromLoad (const FileIdentity& file, const LoadedSample& loaded)
    {
        BankSlot slot;
        slot.sampleName = loaded.name;
        slot.channel = loaded.channel;
        return slot.withMeasurements (file, loaded.measured);
    }
};
} // namespace Vesk
