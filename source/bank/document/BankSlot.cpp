/*
 * Turns a slot's stored trim into the range it keeps and back, and words a warning when the
 * exported signal is silent or nearly so while the source has sound. keptRange clamps the stored
 * positions to the measured length, setKeptRange stores an end at that length as 0, and
 * levelWarning reads the measured peaks and the channel choice.
 */
#include "bank/document/BankSlot.h"

namespace Vesk
{
namespace
{
    juce::String describeSignal (int numChannels, ChannelChoice choice)
    {
        if (numChannels < 2)
            return "sample is";

        switch (choice)
        {
            case ChannelChoice::left: return "left channel is";
            case ChannelChoice::right: return "right channel is";
            case ChannelChoice::mix: return "mix of both channels is";
        }

        return {};
    }
}

juce::Range<juce::int64> BankSlot::keptRange() const noexcept
{
    const auto length = juce::jmax ((juce::int64) 0, measured.lengthInSamples);
    const auto end = trimEnd > 0 ? juce::jmin (trimEnd, length) : length;
    // The start is clamped to one before the end, so a source with samples keeps at least one:
    // length 100, trimEnd 0 and trimStart 150 give end 100, start 99, range 99 to 100.
    const auto start = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, end - 1), trimStart);
    return { start, juce::jmax (start, end) };
}

void BankSlot::setKeptRange (juce::Range<juce::int64> kept) noexcept
{
    trimStart = juce::jmax ((juce::int64) 0, kept.getStart());
    trimEnd = kept.getEnd() >= measured.lengthInSamples ? 0 : kept.getEnd();
}

juce::String BankSlot::levelWarning() const
{
    // No warning for an empty slot, a source with no sound, or an exported peak at or above
    // nearlySilentPeak.
    if (! isLoaded() || ! (measured.sourcePeak > 0.0f) || measured.exportedPeak >= nearlySilentPeak)
        return {};

    const auto signal = "its " + describeSignal (measured.numChannels, channel);

    if (measured.exportedPeak == 0.0f)
        return signal + " silent";

    // A true minus sign, as level meters print it.
    const auto decibels = juce::roundToInt (juce::Decibels::gainToDecibels (measured.exportedPeak, -200.0f));
    return signal + " nearly silent (" + juce::String::charToString ((juce::juce_wchar) 0x2212)
         + juce::String (std::abs (decibels)) + " dBFS)";
}
} // namespace Vesk
