#pragma once

#include "bank/document/BankContents.h"
#include "bank/conversion/Resampler.h"

#include <array>
#include <atomic>
#include <functional>
#include <optional>

namespace Vesk
{
/** Writes a bank to disk: "Bank <number>/<slot>/<name>.wav" at 44100 Hz, 16-bit mono, and "info.txt".
    Window-free: the editor, the command-line tool and the tests all export through it. */
class BankExporter
{
public:
    static constexpr int numSlots = BankContents::numSlots;

    /** Called now and then during a long export with the overall fraction done, 0 to 1. */
    using ProgressCallback = std::function<void (double)>;

    struct Result
    {
        /** Empty when everything was written; otherwise the failure, as the status line shows it. */
        juce::String status;

        /** Something worth knowing about a bank that was written, such as slots kept from an earlier export. */
        juce::String notice;

        /** Slots whose file changed on disk after it was loaded, as measured afresh for this export. */
        std::array<std::optional<BankSlot>, numSlots> refreshedSlots;

        bool cancelled = false;
    };

    /** What is checked before anything is written: the failure text, or empty when the export may go ahead. */
    static juce::String check (const juce::File& exportFolder, const BankContents&);

    /** Exports the bank. Slots whose file changed since it was loaded are measured afresh from the very read
        that converts them. */
    Result exportBank (const juce::File& exportFolder, const BankContents&, const ProgressCallback& progress = {});

    /** Asks a running export, from any thread, to stop at its next block. What it was writing is removed;
        slot folders it had not finished are left as they were, and info.txt is not touched. */
    void cancel() noexcept { cancelled = true; }

    static inline const juce::String failText { "Export fail" };
    static inline const juce::String badPathText { "Export fail. Bad file path" };
    static inline const juce::String badNameText { "Export fail. Bad sample name" };
    static inline const juce::String badNumberText { "Export fail. Bad bank number" };

    /** True when "<name>.wav" can be written as it stands on Linux, on Windows and on the card. */
    static bool isLegalSampleName (const juce::String& name);

    /** The folder "Bank <number>" inside the export folder. */
    static juce::File bankFolder (const juce::File& exportFolder, const juce::String& bankNumber);

    /** The source's metadata as the written file must carry it: sample positions scaled to 44100 Hz. */
    static juce::StringPairArray metadataForOutput (const juce::StringPairArray& source, double sourceRate,
                                                    juce::int64 outputLength);

    /** How the next exports convert the rate; the Lagrange interpolator unless told otherwise. */
    void setResampler (Resampler newResampler) noexcept { resampler = newResampler; }
    Resampler getResampler() const noexcept { return resampler; }

private:
    struct SlotOutcome
    {
        bool written = false;
        std::optional<BankSlot> refreshed;
    };

    struct SlotRun;

    void writeSlotsSideBySide (SlotRun&, const juce::File& bank, const BankContents&);
    void writeSlotsInTurn (SlotRun&, const juce::File& bank, const BankContents&);
    SlotOutcome writeSlot (const juce::File& bank, int slotNumber, const BankSlot&, juce::AudioFormatManager&,
                           const std::function<bool (double)>& slotProgress);

    std::atomic<bool> cancelled { false };
    Resampler resampler = Resampler::lagrange;
};
} // namespace Vesk
