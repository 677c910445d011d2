#pragma once

#include "bank/conversion/Resampler.h"
#include "bank/document/BankContents.h"
#include "bank/writing/ExportStaging.h"
#include "bank/writing/SampleWriter.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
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
        /** Empty when everything was written; otherwise the failure, as the status line shows it: the first of
            the failures, and how many more there are. */
        juce::String status;

        /** Every failure, each in a line of its own that names the slot and why ("Slot 2: kick.wav is gone"). */
        juce::StringArray failures;

        /** What is worth knowing about a bank that was written, such as slots kept from an earlier export; notice
            holds them all in one line. */
        juce::StringArray notices;
        juce::String notice;

        /** Slots whose file changed on disk after it was loaded, as measured afresh for this export. */
        std::array<std::optional<BankSlot>, numSlots> refreshedSlots;

        bool cancelled = false;

        /** A stop was asked for once the bank was already being put in place: it changed nothing. */
        bool stoppedTooLate = false;
    };

    /** What stops an export before anything is written, one line each ("Slot 3: the sample has no name"); empty
        when the export may go ahead. */
    static juce::StringArray check (const juce::File& exportFolder, const BankContents&);

    /** The status line's text for the failures: "Export fail. " and the first, with "and N more" after it when
        there are others; empty for none. */
    static juce::String describeFailures (const juce::StringArray& failures);

    /** Exports the bank in two steps. Every new sample and info.txt is first written whole beside the slot
        folders; only then are they put in place, by renames, info.txt last. Slots whose file changed since it
        was loaded are measured afresh from the very read that converts them. */
    Result exportBank (const juce::File& exportFolder, const BankContents&, const ProgressCallback& progress = {});

    /** Asks a running export, from any thread (a signal handler too), to stop at its next block. Before the
        renames have begun, what it wrote is removed and the bank is left exactly as it was; once they have,
        they are finished, which takes moments. */
    void cancel() noexcept { cancelled = true; }

    /** For tests of what a kill leaves: the next export stops before the given step of its commit as if killed
        there, leaving its files as they are. Each slot written takes two steps (0 and 1 for the first): before
        its new sample's rename, and before its old sample of another name goes aside; then each removed slot
        one, and info.txt the last. */
    void stopAsKilledBeforeCommitStep (int step) noexcept { killedBeforeCommitStep = step; }

    static inline const juce::String failText { "Export fail" };

    /** Why the sample's file, fileNameFor (name), can't be written as it stands on Linux, on Windows and on the
        card, or found again when the bank is reopened ("\"CON\" is a name Windows keeps for devices"); empty
        when it can. */
    static juce::String problemWithSampleName (const juce::String& name);
    static bool isLegalSampleName (const juce::String& name) { return problemWithSampleName (name).isEmpty(); }

    /** Why the bank number can't be used, or empty for one or two digits from 1 to 99. */
    static juce::String problemWithBankNumber (const juce::String& number);

    /** Why the bank name can't come back as it stands when the bank is reopened: more than maxBankNameLength
        characters; empty when it can. */
    static juce::String problemWithBankName (const juce::String& name);
    static constexpr int maxBankNameLength = 8;

    /** Why the slot can't be written: its sample's name (problemWithSampleName), or a trim that keeps nothing;
        empty when it can. */
    static juce::String problemWithSlot (const BankSlot&);

    /** What check refuses in the bank itself, wherever it is to go: its number, its name and each slot, one
        line each, in that order; empty when none. */
    static juce::StringArray problemsWith (const BankContents&);

    /** A line about one slot, as every failure and notice names it: "Slot 3: " and the problem. */
    static juce::String describeSlotProblem (int slotNumber, const juce::String& problem);

    /** The slot (1 to 8) that such a line names at its start; 0 for a line about no slot. */
    static int slotNamedBy (const juce::String& line);

    /** The name of a sample's file in its slot folder, "<name>.wav": the name that is checked and written. */
    static juce::String fileNameFor (const juce::String& sampleName);

    /** True for one or two digits from 1 to 99; "07" too, which names a folder of its own. */
    static bool isLegalBankNumber (const juce::String& number);

    /** The slots of the bank's folder in the export folder that hold samples where the bank has none, and that
        its export would keep there: the bank didn't come from that folder. */
    static juce::Array<int> slotsHeldThere (const juce::File& exportFolder, const BankContents&);

    /** "slot 3", "slots 3 and 4", "slots 2, 3 and 7". */
    static juce::String describeSlots (const juce::Array<int>& slotNumbers);

    /** The folder "Bank <number>" inside the export folder. */
    static juce::File bankFolder (const juce::File& exportFolder, const juce::String& bankNumber);

    /** A sample whose end is moved inside its source ends in a linear fade this long. */
    static constexpr double fadeOutSeconds = 0.005;

    /** How the next exports convert the rate; the Lagrange interpolator unless told otherwise. */
    void setResampler (Resampler newResampler) noexcept { resampler = newResampler; }
    Resampler getResampler() const noexcept { return resampler; }

    /** Whether the next exports add triangular dither before the 16-bit rounding; off unless told. */
    void setDither (bool shouldDither) noexcept { dither = shouldDither; }

    /** How an export writes every slot: the user's settings, and the bank's one gain when it is levelled as one. */
    struct Writing
    {
        Resampler resampler = Resampler::lagrange;
        bool dither = false;
        std::optional<float> bankGain;
    };

    /** The bank's one gain when it is levelled as one (the trimmed slots' kept parts are read for it); none
        when each sample is levelled on its own. */
    static std::optional<float> bankGainOf (const BankContents&);

    /** What the export converts of a slot, and how. */
    struct WrittenPart
    {
        /** The slot's file as the export reads it: its kept part, its channel, the fade at a moved end. Null
            when the file can't be read, and problem says why. */
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String problem;

        /** The slot as written: its measurements those of the kept part, its gain the export's. */
        BankSlot slot;

        /** The slot measured afresh, when its file changed on disk since it was loaded. */
        std::optional<BankSlot> refreshed;

        SampleWriter::Options options;
    };

    /** Opens the slot's file and readies it to be written as the export writes it: its own reader, so that it
        may run beside anything else reading the file. */
    static WrittenPart writtenPartOf (const BankSlot&, int slotNumber, juce::AudioFormatManager&, const Writing&);

private:
    struct SlotOutcome
    {
        bool written = false; // whole in its staged file
        juce::String problem; // why not, when it wasn't
        std::optional<BankSlot> refreshed;
    };

    struct SlotRun;

    void writeSlotsSideBySide (SlotRun&, const ExportStaging&, const BankContents&);
    void writeSlotsInTurn (SlotRun&, const ExportStaging&, const BankContents&);
    static SampleWriter::Options writingOptions (BankSlot& source, int slotNumber, const Writing&);
    static float bankGainFor (const BankContents&);
    SlotOutcome writeSlot (const ExportStaging&, int slotNumber, const BankSlot&, juce::AudioFormatManager&,
                           const std::function<bool (double)>& slotProgress);
    // What the commit is to do, and what came of it.
    struct CommitPlan
    {
        std::vector<int> slotsToPlace;
        juce::Array<int> slotsToRemove;
        bool infoStaged = false;

        std::map<int, juce::String> failedSlots, leftAlone;
        int slotsPlaced = 0;
        bool infoPlaced = false, infoKept = false;
    };

    CommitPlan planCommit (SlotRun&, const ExportStaging&, const juce::File& bank, const BankContents&, Result&);
    bool commit (ExportStaging&, const juce::File& bank, const BankContents&, CommitPlan&);
    static juce::StringArray failuresOf (const CommitPlan&);

    std::atomic<bool> cancelled { false };
    int killedBeforeCommitStep = -1;
    Resampler resampler = Resampler::lagrange;
    bool dither = false;
    std::optional<float> bankGain; // for the export under way, when the bank is levelled as one
};
} // namespace Vesk
