/*
 * Estimates what an export will write using only each slot's stored measurements, without reading
 * a file. A bank gain exists only when levels are bankAsOne, and it comes from the loudest loaded
 * slot's exportedPeak through bankGainFor. gainOf joins that gain, or else the slot's own
 * normalising gain, with the user's decibel gain. peakOf and describePeak build on gainOf, and
 * describeBank adds up sizeOf over the slots that count.
 */
#include "bank/writing/ExportEstimate.h"

#include "bank/conversion/SampleConverter.h"
#include "bank/reading/SampleLoader.h"

namespace Vesk
{
float ExportEstimate::gainOf (const BankSlot& slot, std::optional<float> bankGain)
{
    // For example, a normalisingGain of 2.0 with gainDecibels of −6 gives about 2.0 × 0.501, or
    // 1.0.
    return (bankGain ? *bankGain : slot.measured.normalisingGain) * juce::Decibels::decibelsToGain (slot.gainDecibels);
}

double ExportEstimate::intendedPeakOf (const BankSlot& slot, std::optional<float> bankGain)
{
    // Without a bank gain, every slot aims at peakTarget; with one, its target is its own peak
    // scaled by the bank gain.
    return (bankGain ? slot.measured.exportedPeak * *bankGain : SampleLoader::peakTarget)
         * juce::Decibels::decibelsToGain (slot.gainDecibels);
}

float ExportEstimate::gainOf (const BankContents& contents, int index)
{
    return gainOf (contents.slots[(size_t) index], bankGainOf (contents));
}

float ExportEstimate::bankGainFor (float loudestPeak)
{
    // A bank whose loudest sample peaks where it is meant to within half a step (a bank reopened from the
    // card) keeps its level, as each sample of it would on its own.
    if (loudestPeak <= 0.0f || std::abs (loudestPeak - SampleLoader::peakTarget) <= 0.5 / 32768.0)
        return 1.0f;

    // A loudest peak of 0 returned 1 above, so this never divides by zero. For example, a loudest
    // peak of 0.5 gives twice peakTarget.
    return (float) (SampleLoader::peakTarget / loudestPeak);
}

std::optional<float> ExportEstimate::bankGainOf (const BankContents& contents)
{
    if (contents.levels != Levels::bankAsOne)
        return std::nullopt;

    // Starting at 0 means a bank with nothing loaded gives a loudest peak of 0, which bankGainFor
    // turns into gain 1.
    auto loudest = 0.0f;

    for (const auto& slot : contents.slots)
        if (slot.isLoaded())
            loudest = juce::jmax (loudest, slot.measured.exportedPeak);

    return bankGainFor (loudest);
}

float ExportEstimate::peakOf (const BankContents& contents, int index)
{
    const auto& slot = contents.slots[(size_t) index];

    if (! slot.isLoaded())
        return 0.0f;

    const auto bankGain = bankGainOf (contents);
    const auto peak = slot.measured.exportedPeak * gainOf (slot, bankGain);
    // A product of 1 or more would clip, so the intended peak is reported instead. For example,
    // exportedPeak 0.8 with gain 1.5 gives 1.2, which falls back.
    return peak < 1.0f ? peak : (float) intendedPeakOf (slot, bankGain);
}

juce::String ExportEstimate::describePeak (const BankContents& contents, int index)
{
    const auto& slot = contents.slots[(size_t) index];

    if (! slot.isLoaded())
        return {};

    const auto peak = peakOf (contents, index);

    if (peak <= 0.0f)
        return "silent";

    // The sign is added only below −0.05 dB, so a level that rounds to 0.0 shows with no sign.
    const auto decibels = juce::Decibels::gainToDecibels (peak);
    // A true minus sign, as the slot's gain shows.
    const auto text = (decibels < -0.05f ? juce::String::charToString ((juce::juce_wchar) 0x2212) : juce::String())
                    + juce::String (std::abs (decibels), 1) + " dBFS";
    return (slot.isTrimmed() ? "peak up to " : "peak ") + text;
}

juce::int64 ExportEstimate::sizeOf (const BankSlot& slot)
{
    if (! slot.isLoaded() || ! (slot.measured.sampleRate > 0.0))
        return 0;

    // The header the writer puts before the samples of a file with no loop or cue points.
    constexpr juce::int64 headerBytes = 104, bytesPerSample = 2;
    // Converts the kept length to the output rate and truncates it. For example, at a source rate
    // twice outputRate, 10,001 kept frames become 5,000.
    const auto samples = (juce::int64) ((double) slot.keptRange().getLength() * SampleConverter::outputRate
                                        / slot.measured.sampleRate);
    return headerBytes + samples * bytesPerSample;
}

juce::String ExportEstimate::describeBank (const BankContents& contents)
{
    auto samples = 0;
    auto seconds = 0.0;
    juce::int64 bytes = 0;

    for (const auto& slot : contents.slots)
    {
        // This is the same test sizeOf uses, so the count, length and size cover the same slots;
        // the negated comparison also skips a NaN rate.
        if (! slot.isLoaded() || ! (slot.measured.sampleRate > 0.0))
            continue;

        ++samples;
        seconds += (double) slot.keptRange().getLength() / slot.measured.sampleRate;
        bytes += sizeOf (slot);
    }

    if (samples == 0)
        return "No samples";

    return juce::String (samples) + (samples == 1 ? " sample, " : " samples, ") + juce::String (seconds, 2) + " s, "
         + juce::File::descriptionOfSizeInBytes (bytes);
}
} // namespace Vesk
