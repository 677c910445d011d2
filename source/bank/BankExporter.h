#pragma once

#include "bank/Resampler.h"
#include "bank/SlotExport.h"

#include <array>
#include <functional>

namespace Vesk
{
/** Writes a bank to disk: "Bank <number>/<slot>/<name>.wav" at 44100 Hz, 16-bit mono, and "info.txt".
    Window-free: the editor, the command-line tool and the tests all export through it. */
class BankExporter
{
public:
    static constexpr int numSlots = 8;
    using Slots = std::array<SlotExport, numSlots>;

    /** Called now and then during a long export with the overall fraction done, 0 to 1. */
    using ProgressCallback = std::function<void (double)>;

    /** Exports the bank and returns the status text: empty when everything was written. */
    juce::String exportBank (const juce::File& exportFolder,
                             const juce::String& bankNumber,
                             const juce::String& bankName,
                             const Slots& slots,
                             const ProgressCallback& progress = {});

    static inline const juce::String failText { "Export fail" };
    static inline const juce::String badPathText { "Export fail. Bad file path" };
    static inline const juce::String badNameText { "Export fail. Bad sample name" };

    /** True when "<name>.wav" is a legal file name as it stands. */
    static bool isLegalSampleName (const juce::String& name);

    /** The folder "Bank <number>" inside the export folder. */
    static juce::File bankFolder (const juce::File& exportFolder, const juce::String& bankNumber);

    /** How the next exports convert the rate; the Lagrange interpolator unless told otherwise. */
    void setResampler (Resampler newResampler) noexcept { resampler = newResampler; }
    Resampler getResampler() const noexcept { return resampler; }

private:
    static bool writeSlot (const juce::File& slotFolder, const SlotExport& slot, Resampler,
                           juce::AudioFormatManager&, const std::function<void (double)>& slotProgress);

    Resampler resampler = Resampler::lagrange;
};
} // namespace Vesk
