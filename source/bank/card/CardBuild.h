#pragma once

#include "bank/card/CardOutcome.h"
#include "bank/document/BankContents.h"
#include "bank/writing/BankExporter.h"

#include <atomic>
#include <map>
#include <optional>
#include <vector>

namespace Vesk
{
/** Many banks made from folders: each sub-folder of a source that holds audio files becomes a bank, numbered
    from a first number on, named after its folder, its files in slots 1 to 8 in the order of a leading number
    in their names when they all have one ("1 kick.wav", "02_snare.wav"), otherwise by name.

    In three steps, so that the plan can be shown and changed before anything is written: plan() lists the
    folders (no audio is read), load() loads every file as the editor would and notes what can't be, write()
    exports each bank through the export's own transaction. Window-free and synchronous: run load() and
    write() off the message thread, and stop them with cancel() from any thread or a signal handler. */
class CardBuild
{
public:
    static constexpr int maxBankNameLength = 8;

    struct Options
    {
        int firstNumber = 1;

        /** Whether a bank may take a number in use on the card, replacing that bank; otherwise used numbers are
            passed over. */
        bool replace = false;
    };

    struct Slot
    {
        juce::File file;
        juce::String sampleName;
    };

    struct Bank
    {
        juce::File folder;

        /** The bank's number, as its folder on the card is named ("7", or "07" for a bank replaced there). */
        juce::String number;
        juce::String name;

        /** Its files in slot order, at most eight. */
        std::vector<Slot> slots;

        /** The card holds a bank of this number, which this one replaces. */
        bool replacesBank = false;

        /** What the plan changed or left out ("snare top.wav and snare tom.wav both make \"snare to\": the
            second is named \"snare t2\""), and after load() the files that couldn't be loaded. */
        juce::StringArray notes;

        /** The bank as load() made it: a slot whose file couldn't be loaded is empty. */
        std::optional<BankContents> contents;
    };

    struct Plan
    {
        std::vector<Bank> banks;

        /** Folders and files that make no bank, and why. */
        juce::StringArray notes;

        /** The card's bank numbers in use when it was planned, with the names their folders have ("07"). */
        std::map<int, juce::String> cardNumbers;

        /** The plan as a list: a line for each bank, one for each of its slots and notes, then the plan's notes. */
        juce::StringArray describe() const;

        /** Gives a bank of the plan another number: empty when it has it, or why not ("Bank 3 is planned for
            808"). A number in use on the card makes the bank replace the card's bank. */
        juce::String renumber (size_t bank, const juce::String& number);

        /** Gives a bank of the plan another name: empty when it has it, or why not. */
        juce::String rename (size_t bank, const juce::String& name);
    };

    /** Lists the source's folders and plans a bank of each; nothing is read but the folders' listings. */
    static Plan plan (const juce::File& source, const juce::File& card, const Options&);

    /** Loads every bank's files, as the editor would, into its contents; the progress goes by banks. */
    void load (Plan&, const CardProgress& = {});

    /** One line of the report: a slot written, or a bank or slot that wasn't, and why. */
    struct Row
    {
        juce::String bankNumber, bankName;
        int slot = 0; // 0 for a line about the whole bank
        juce::String sampleName;
        juce::File source;
        juce::String outcome; // "written", or why not
    };

    struct Outcome
    {
        std::vector<Row> rows;
        int banksWritten = 0, banksFailed = 0;
        bool cancelled = false;

        /** "12 banks written", with the failures after it, one per line. */
        juce::StringArray describe() const;

        /** The rows as comma-separated values, with a header line. */
        juce::String toCsv() const;
    };

    /** Exports every loaded bank of the plan into the card, each all-or-nothing. */
    Outcome write (const Plan&, const juce::File& card, const CardProgress& = {});

    void cancel() noexcept
    {
        cancelled = true;
        exporter.cancel();
    }

    /** The sample name a file gives: its name before its first dot, with the leading number that ordered it
        taken off when it had one, made a name a bank can hold, cut to eight characters. */
    static juce::String sampleNameFor (const juce::File&, bool ordersByNumber);

private:
    // The loaded bank with the plan's number and name, made to replace the card's bank of that number if asked.
    static BankContents contentsToWrite (const Bank&, const juce::File& card);

    std::atomic<bool> cancelled { false };
    BankExporter exporter;
};
} // namespace Vesk
