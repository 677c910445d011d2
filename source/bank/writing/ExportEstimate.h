#pragma once

#include "bank/document/BankContents.h"

#include <optional>

namespace Vesk
{
/** What an export of the bank will write, as far as what the slots' loads measured tells: each slot's gain and
    peak, and the bank's length and size. No file is read, so the window may ask on every change.

    The export measures a trimmed slot's kept part afresh when the bank is levelled as one; here the whole
    source stands for it, so a trimmed slot peaks at most where this says. */
class ExportEstimate
{
public:
    /** The gain the export applies to the slot's source: the levels' (the bank's gain, or the slot's own
        for none) and the user's together. The export itself takes it from here. */
    static float gainOf (const BankSlot&, std::optional<float> bankGain);

    /** Where the levels and the user's gain mean the slot's result to peak: a result that would reach full
        scale is written to peak here instead. */
    static double intendedPeakOf (const BankSlot&, std::optional<float> bankGain);

    /** The gain, for a slot of this bank. */
    static float gainOf (const BankContents&, int index);

    /** A bank levelled as one is scaled so that its loudest sample, peaking at this, reaches the peak target. */
    static float bankGainFor (float loudestPeak);

    /** Where the slot's written sample peaks, 0 to 1: 0 for an empty or silent slot. */
    static float peakOf (const BankContents&, int index);

    /** "peak −3.5 dBFS", "peak up to −3.5 dBFS" for a trimmed slot, "silent"; empty for an empty slot. */
    static juce::String describePeak (const BankContents&, int index);

    /** The samples' count, total length and size on the card: "3 samples, 4.20 s, 371 KB"; "No samples". */
    static juce::String describeBank (const BankContents&);

    /** The bytes of the slot's sample on the card, header and all, near enough (its metadata aside). */
    static juce::int64 sizeOf (const BankSlot&);

private:
    static std::optional<float> bankGainOf (const BankContents&);
};
} // namespace Vesk
