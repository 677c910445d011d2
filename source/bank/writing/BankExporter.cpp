#include "bank/writing/BankExporter.h"

#include "bank/conversion/FadeOutReader.h"
#include "bank/conversion/MonoViewReader.h"
#include "bank/conversion/SampleConverter.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankFolder.h"
#include "bank/writing/ExportEstimate.h"
#include "bank/writing/OutputMetadata.h"
#include "bank/writing/SampleWriter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/statvfs.h>
#endif

namespace Vesk
{
namespace
{
    juce::String listOfSlots (const juce::Array<int>& numbers)
    {
        juce::StringArray texts;

        for (auto n : numbers)
            texts.add (juce::String (n));

        return (numbers.size() == 1 ? "slot " : "slots ") + texts.joinIntoString (", ");
    }

    juce::String slotProblem (int slotNumber, const juce::String& problem)
    {
        return "Slot " + juce::String (slotNumber) + ": " + problem;
    }

    // The folder itself, or where it would be made.
    juce::File nearestExisting (const juce::File& folder)
    {
        auto nearest = folder;

        while (! nearest.exists() && nearest.getParentDirectory() != nearest)
            nearest = nearest.getParentDirectory();

        return nearest;
    }

    // hasWriteAccess looks at permissions alone: a file standing in the folder's path would stop every write.
    bool isUsableExportFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.hasWriteAccess()
            && nearestExisting (folder).isDirectory();
    }

    bool isOnReadOnlyDisk (const juce::File& folder)
    {
#if JUCE_WINDOWS
        juce::ignoreUnused (folder);
        return false;
#else
        struct statvfs disk = {};
        return statvfs (nearestExisting (folder).getFullPathName().toRawUTF8(), &disk) == 0
            && (disk.f_flag & ST_RDONLY) != 0;
#endif
    }

    bool isWindowsDeviceName (const juce::String& stem)
    {
        static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };
        const auto upper = stem.toUpperCase();

        if (devices.contains (upper))
            return true;

        // COM and LPT with a digit from 0 to 9, or a superscript one, two or three, which Windows takes too.
        const auto digit = upper.getLastCharacter();
        const auto isPortNumber = (digit >= '0' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
        return upper.length() == 4 && (upper.startsWith ("COM") || upper.startsWith ("LPT")) && isPortNumber;
    }

    juce::int64 writtenLengthOf (const BankSlot& slot)
    {
        return SampleConverter::outputLengthFor (slot.keptRange().getLength(),
                                                 SampleConverter::ratioFor (slot.measured.sampleRate));
    }

    bool hasControlCharacter (const juce::String& text)
    {
        for (auto c : text)
            if (c < 0x20 || c == 0x7f)
                return true;

        return false;
    }

    // Slot folders in the bank that this export leaves alone: they hold an earlier export's samples.
    juce::Array<int> keptSlotFolders (const juce::File& bank, const BankContents& contents)
    {
        juce::Array<int> kept;

        for (int n = 1; n <= BankContents::numSlots; ++n)
            if (! contents.slots[(size_t) (n - 1)].isLoaded() && bank.getChildFile (juce::String (n)).isDirectory())
                kept.add (n);

        return kept;
    }

    bool isExportBack (const juce::File& bank, const BankContents& contents)
    {
        return contents.reopenedFrom != juce::File() && contents.reopenedFrom == bank;
    }

    // An export back into the folder the bank was reopened from makes the folder match the bank: the slots
    // emptied since are removed. Slots the reopen couldn't read are not the bank's to remove; nor is anything
    // anywhere else.
    juce::Array<int> slotFoldersToRemove (const juce::File& bank, const BankContents& contents)
    {
        if (! isExportBack (bank, contents))
            return {};

        auto folders = keptSlotFolders (bank, contents);
        folders.removeIf ([&contents] (int n) { return ! contents.reopenedSlots[(size_t) (n - 1)]; });
        return folders;
    }

    // The samples the commit puts in place of others of another name, so that a kill between the two renames
    // leaves a note of which is new.
    std::vector<ExportStaging::Replacement> replacementsFor (const ExportStaging& staging, const BankContents& contents,
                                                             const std::vector<int>& slotsToPlace)
    {
        std::vector<ExportStaging::Replacement> replacements;

        for (auto n : slotsToPlace)
        {
            const auto folder = staging.slotFolder (n);
            const auto fileName = BankExporter::fileNameFor (contents.slots[(size_t) (n - 1)].sampleName);

            if (const auto old = ExportStaging::sampleToReplace (folder).file; old && old->getFileName() != fileName)
                replacements.push_back (
                    { n, *old, juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName) });
        }

        return replacements;
    }

    // Only the kept part is written, scaled to its own peak, with its points moved to its start. An end moved
    // into the sound fades out, or it would click; a moved start keeps its attack sharp. The slot's gain and
    // metadata become the part's.
    std::unique_ptr<juce::AudioFormatReader> readerOfWrittenPart (std::unique_ptr<juce::AudioFormatReader> reader,
                                                                  BankSlot& source)
    {
        const auto kept = source.keptRange();
        const auto endMoved = source.isTrimmed() && kept.getEnd() < source.measured.lengthInSamples;

        if (source.isTrimmed())
        {
            reader = std::make_unique<juce::AudioSubsectionReader> (reader.release(), kept.getStart(), kept.getLength(),
                                                                    true);

            LoadedSample keptPart;
            SampleLoader::measure (keptPart, *reader, source.channel);
            source.measured.normalisingGain = keptPart.measured.normalisingGain;
            source.measured.exportedPeak = keptPart.measured.exportedPeak;
            source.measured.metadata = OutputMetadata::forKeptPart (source.measured.metadata, kept);
        }

        reader = MonoViewReader::wrap (std::move (reader), source.channel);

        if (! endMoved)
            return reader;

        const auto fadeLength = FadeOutReader::lengthFor (BankExporter::fadeOutSeconds, source.measured.sampleRate,
                                                          reader->lengthInSamples);
        return std::make_unique<FadeOutReader> (std::move (reader), fadeLength);
    }

    juce::String whyNoteNotWritten (const juce::File& bank)
    {
        return "Nothing was changed: a note of the commit couldn't be written"
             + juce::String (bank.getBytesFreeOnVolume() < 65536 ? " (no room left on the disk)" : "");
    }

    BankExporter::Result stopped (BankExporter::Result result)
    {
        result.cancelled = true;
        result.status = BankExporter::failText;
        return result;
    }

    BankExporter::Result failed (BankExporter::Result result, juce::StringArray failures)
    {
        result.failures = std::move (failures);
        result.status = BankExporter::describeFailures (result.failures);
        return result;
    }

    std::vector<int> loadedSlotNumbers (const BankContents& contents)
    {
        std::vector<int> slotNumbers;

        for (int n = 1; n <= BankContents::numSlots; ++n)
            if (contents.slots[(size_t) (n - 1)].isLoaded())
                slotNumbers.push_back (n);

        return slotNumbers;
    }

    juce::StringArray
    describeNotices (const juce::File& bank, const BankContents& contents, const std::vector<int>& slotNumbers,
                     const std::array<std::optional<BankSlot>, BankContents::numSlots>& refreshedSlots,
                     const juce::Array<int>& removed, const std::map<int, juce::String>& leftAlone)
    {
        juce::StringArray notices;

        // Written as asked, but worth a word: a sample made of silence, or of noise raised to full level, is
        // rarely meant.
        for (auto n : slotNumbers)
        {
            const auto index = (size_t) (n - 1);
            const auto& exported = refreshedSlots[index] ? *refreshedSlots[index] : contents.slots[index];
            const auto warning = exported.levelWarning();

            if (warning.isNotEmpty())
                notices.add (slotProblem (n, warning));
        }

        auto kept = keptSlotFolders (bank, contents);

        // Back where it came from, a slot with a sample still on the card is one that couldn't be read or
        // removed.
        if (isExportBack (bank, contents))
        {
            juce::Array<int> keptAsAsked;

            for (auto n : kept)
                if (leftAlone.contains (n))
                    notices.add (slotProblem (n, leftAlone.at (n) + "; left as it was"));
                else if (contents.keptSlots[(size_t) n - 1])
                    keptAsAsked.add (n);
                else if (! removed.contains (n)
                         && ! BankFolder::samplesIn (bank.getChildFile (juce::String (n))).isEmpty())
                    notices.add (slotProblem (n, "not read, left as it was"));

            kept = keptAsAsked;
        }

        if (! kept.isEmpty())
            notices.add ("Kept " + listOfSlots (kept) + " from an earlier export");

        if (! removed.isEmpty())
            notices.add ("Removed " + listOfSlots (removed));

        return notices;
    }

    BankSlot remeasured (const BankSlot& slot, juce::AudioFormatReader& reader)
    {
        LoadedSample sample;
        SampleLoader::measure (sample, reader, slot.channel);
        sample.measured.sampleRate = reader.sampleRate;
        sample.measured.lengthInSamples = reader.lengthInSamples;
        sample.measured.metadata = reader.metadataValues;

        // Without the load's decode index: the next export learns the changed file afresh. The channel is the
        // one measured: a file that became mono has only its left.
        auto refreshed = slot.withMeasurements (FileIdentity::of (slot.getFile()), sample.measured);
        refreshed.channel = sample.channel;
        return refreshed;
    }

}

juce::String BankExporter::problemWithSampleName (const juce::String& name)
{
    const auto quoted = name.quoted();

    if (name.trim().isEmpty())
        return "the sample has no name";

    // Control characters can't be written on Windows or on the card's file system.
    if (hasControlCharacter (name))
        return "its name holds a control character";

    const auto fileName = fileNameFor (name);

    // Windows takes a file for a device by the part of its name before the first dot, trailing spaces
    // dropped: "con.x.wav" and "COM1 .wav" are devices. That part is empty for a hidden file (".kick.wav",
    // which a reopen passes over).
    const auto stem = fileName.upToFirstOccurrenceOf (".", false, false).trimCharactersAtEnd (" ");

    if (stem.isEmpty())
        return quoted + " starts with a dot, which hides the file";

    if (isWindowsDeviceName (stem))
        return quoted + " is a name Windows keeps for devices";

    if (fileName == juce::File::createLegalFileName (fileName))
        return {};

    // The characters that the framework's legal file names leave out.
    for (auto c : name)
        if (juce::String ("\"#@,;:<>*^|?\\/").containsChar (c))
            return quoted + " holds " + juce::String::charToString (c).quoted() + ", which file names can't";

    return quoted + " is too long for a file name";
}

juce::String BankExporter::fileNameFor (const juce::String& sampleName)
{
    // Nothing is trimmed: a name that ends in ".wav" is taken as it stands by the path building and by the
    // file systems the bank goes to, so what the check looks at is what is written.
    return sampleName + ".wav";
}

bool BankExporter::isLegalBankNumber (const juce::String& number)
{
    return number.length() <= 2 && number.containsOnly ("0123456789") && number.getIntValue() >= 1;
}

juce::String BankExporter::problemWithBankNumber (const juce::String& number)
{
    if (isLegalBankNumber (number))
        return {};

    if (number.isEmpty())
        return "The bank has no number";

    return "The bank number " + number.quoted() + " isn't a number from 1 to 99";
}

juce::Array<int> BankExporter::slotsHeldThere (const juce::File& exportFolder, const BankContents& contents)
{
    const auto bank = bankFolder (exportFolder, contents.bankNumber);

    if (isExportBack (bank, contents))
        return {};

    // A slot folder that is a link is left as it is whatever the answer, and what it points at is no business
    // of the card's: it isn't looked into.
    auto held = keptSlotFolders (bank, contents);
    held.removeIf (
        [&bank] (int n)
        {
            const auto slot = bank.getChildFile (juce::String (n));
            return slot.isSymbolicLink() || BankFolder::samplesIn (slot).isEmpty();
        });
    return held;
}

juce::String BankExporter::describeSlots (const juce::Array<int>& slotNumbers)
{
    juce::StringArray texts;

    for (auto n : slotNumbers)
        texts.add (juce::String (n));

    const auto last = texts.size() > 1 ? " and " + texts[texts.size() - 1] : juce::String();

    if (texts.size() > 1)
        texts.remove (texts.size() - 1);

    return (slotNumbers.size() == 1 ? "slot " : "slots ") + texts.joinIntoString (", ") + last;
}

juce::File BankExporter::bankFolder (const juce::File& exportFolder, const juce::String& bankNumber)
{
    return exportFolder.getChildFile ("Bank " + bankNumber);
}

juce::StringArray BankExporter::check (const juce::File& exportFolder, const BankContents& contents)
{
    // Root may pass every check of permissions, but not a read-only disk.
    if (! isUsableExportFolder (exportFolder) || isOnReadOnlyDisk (exportFolder))
        return { exportFolder.getFullPathName().isEmpty() ? juce::String ("No folder to export to")
                 : isOnReadOnlyDisk (exportFolder)
                     ? "Can't write in " + exportFolder.getFullPathName() + ": the disk is read-only"
                     : "Can't write in " + exportFolder.getFullPathName() };

    auto problems = problemsWith (contents);

    // Nothing is written through a link, which may point anywhere on the user's disk.
    if (const auto bank = bankFolder (exportFolder, contents.bankNumber);
        isLegalBankNumber (contents.bankNumber) && bank.isSymbolicLink())
        problems.insert (0, bank.getFileName().quoted() + " is a link; not written");

    return problems;
}

juce::StringArray BankExporter::problemsWith (const BankContents& contents)
{
    juce::StringArray problems;
    problems.add (problemWithBankNumber (contents.bankNumber));
    problems.add (problemWithBankName (contents.bankName));

    for (int n = 1; n <= numSlots; ++n)
        if (const auto problem = problemWithSlot (contents.slots[(size_t) (n - 1)]); problem.isNotEmpty())
            problems.add (slotProblem (n, problem));

    problems.removeEmptyStrings();
    return problems;
}

juce::String BankExporter::problemWithSlot (const BankSlot& slot)
{
    auto problem = problemWithSampleName (slot.sampleName);

    // A part shorter than one sample at 44100 Hz would be written as a file with no sound in it.
    if (problem.isEmpty() && slot.isTrimmed() && writtenLengthOf (slot) == 0)
        problem = "the trim keeps nothing";

    return problem;
}

juce::String BankExporter::problemWithBankName (const juce::String& name)
{
    // The window's field and kelpo-export take no more, and a reopen reads no more back.
    if (name.length() > maxBankNameLength)
        return "The bank name " + name.quoted() + " is longer than " + juce::String (maxBankNameLength) + " characters";

    return {};
}

juce::String BankExporter::describeSlotProblem (int slotNumber, const juce::String& problem)
{
    return slotProblem (slotNumber, problem);
}

int BankExporter::slotNamedBy (const juce::String& line)
{
    const auto number = line.fromFirstOccurrenceOf ("Slot ", false, false).upToFirstOccurrenceOf (":", false, false);

    if (! line.startsWith ("Slot ") || ! number.containsOnly ("0123456789") || number.isEmpty())
        return 0;

    const auto n = number.getIntValue();
    return n >= 1 && n <= numSlots && line.startsWith (slotProblem (n, {})) ? n : 0;
}

juce::String BankExporter::describeFailures (const juce::StringArray& failures)
{
    if (failures.isEmpty())
        return {};

    auto text = failText + ". " + failures[0];

    if (failures.size() > 1)
        text << " and " << (failures.size() - 1) << " more";

    return text;
}

// What the workers that write slots side by side share with the calling thread.
struct BankExporter::SlotRun
{
    SlotRun (std::vector<int> numbers, const ProgressCallback& progressCallback)
        : slotNumbers (std::move (numbers)),
          progress (progressCallback)
    {
    }

    void finish (size_t index)
    {
        fractions[index] = 1.0;

        {
            const std::scoped_lock lock (finishedMutex);
            ++slotsFinished;
        }

        slotFinished.notify_all();
    }

    // Progress is reported from the calling thread only, and only when it has grown.
    void reportProgress()
    {
        auto done = 0.0;

        for (auto n : slotNumbers)
            done += fractions[(size_t) (n - 1)];

        done /= (double) slotNumbers.size();

        if (progress && done > lastReported)
        {
            lastReported = done;
            progress (done);
        }
    }

    // Woken by the last slot, so that a short export doesn't wait out the rest of a progress interval.
    void reportProgressUntilFinished()
    {
        for (std::unique_lock lock (finishedMutex); slotsFinished < slotNumbers.size();)
        {
            lock.unlock();
            reportProgress();
            lock.lock();
            slotFinished.wait_for (lock, std::chrono::milliseconds (20),
                                   [&] { return slotsFinished == slotNumbers.size(); });
        }
    }

    // Moves each slot's outcome into the result; returns the slots that were not written, with why.
    std::map<int, juce::String> takeOutcomes (Result& result)
    {
        std::map<int, juce::String> failedSlots;

        for (auto n : slotNumbers)
        {
            auto& outcome = outcomes[(size_t) (n - 1)];
            result.refreshedSlots[(size_t) (n - 1)] = std::move (outcome.refreshed);

            if (! outcome.written)
                failedSlots[n] = outcome.problem;
        }

        return failedSlots;
    }

    const std::vector<int> slotNumbers;
    const ProgressCallback& progress;
    std::array<std::atomic<double>, numSlots> fractions {};
    std::array<SlotOutcome, numSlots> outcomes;
    std::atomic<size_t> nextSlot { 0 };
    std::atomic<size_t> slotsFinished { 0 };
    std::mutex finishedMutex;
    std::condition_variable slotFinished;
    double lastReported = 0.0;
};

BankExporter::Result BankExporter::exportBank (const juce::File& exportFolder, const BankContents& contents,
                                               const ProgressCallback& progress)
{
    Result result;
    if (auto problems = check (exportFolder, contents); ! problems.isEmpty())
        return failed (std::move (result), std::move (problems));

    const auto bank = bankFolder (exportFolder, contents.bankNumber);
    const auto exportFolderExisted = exportFolder.isDirectory();
    const auto bankExisted = bank.isDirectory();

    // Made before the slots are written side by side, so that they don't race to make it.
    bank.createDirectory();
    ExportStaging::removeLeftovers (bank);
    ExportStaging::removeLeftoversBeside (bank);
    ExportStaging staging (bank);

    bankGain = bankGainOf (contents);

    SlotRun run (loadedSlotNumbers (contents), progress);
    writeSlotsSideBySide (run, staging, contents);

    auto plan = planCommit (run, staging, bank, contents, result);

    if (! run.slotNumbers.empty())
        run.reportProgress();

    // The last moment a stop can leave the card as it was, however long the final flushes took.
    if (cancelled || ! staging.beginCommit (replacementsFor (staging, contents, plan.slotsToPlace)))
    {
        // The card is left as it was, without the folders this export made (only while empty).
        staging.discard();

        if (! bankExisted)
            bank.deleteFile();

        if (! exportFolderExisted)
            exportFolder.deleteFile();

        return cancelled ? stopped (std::move (result)) : failed (std::move (result), { whyNoteNotWritten (bank) });
    }

    if (! commit (staging, bank, contents, plan))
        return stopped (std::move (result));

    // A stop that came once the commit had begun changed nothing: the bank is as written.
    result.stoppedTooLate = cancelled;

    if (auto failures = failuresOf (plan); ! failures.isEmpty())
        return failed (std::move (result), std::move (failures));

    result.notices = describeNotices (bank, contents, run.slotNumbers, result.refreshedSlots, plan.slotsToRemove,
                                      plan.leftAlone);
    result.notice = result.notices.joinIntoString (". ");
    return result;
}

// The slots written whole are put in place; info.txt is staged now, even when no slot is loaded.
BankExporter::CommitPlan BankExporter::planCommit (SlotRun& run, const ExportStaging& staging, const juce::File& bank,
                                                   const BankContents& contents, Result& result)
{
    CommitPlan plan;
    plan.failedSlots = run.takeOutcomes (result);
    std::copy_if (run.slotNumbers.begin(), run.slotNumbers.end(), std::back_inserter (plan.slotsToPlace),
                  [&plan] (int n) { return ! plan.failedSlots.contains (n); });
    plan.slotsToRemove = slotFoldersToRemove (bank, contents);
    plan.infoStaged = SampleWriter::writeText (staging.fileFor ("info"), contents.bankName);
    return plan;
}

juce::StringArray BankExporter::failuresOf (const CommitPlan& plan)
{
    juce::StringArray failures;

    for (const auto& [n, problem] : plan.failedSlots)
        failures.add (slotProblem (n, problem));

    if (! plan.infoPlaced)
        failures.add ("info.txt couldn't be written");

    return failures;
}

// Renames and removals only, info.txt last; it runs to its end once begun. A slot whose sample can't be put in
// place keeps what it had. False when stopped as if killed.
bool BankExporter::commit (ExportStaging& staging, const juce::File& bank, const BankContents& contents,
                           CommitPlan& plan)
{
    auto step = 0;
    const auto killedHere = [this, &step, &staging]
    {
        if (step++ != killedBeforeCommitStep)
            return false;

        staging.abandon();
        return true;
    };

    for (auto n : plan.slotsToPlace)
    {
        if (killedHere())
            return false;

        const auto fileName = fileNameFor (contents.slots[(size_t) (n - 1)].sampleName);
        auto killedInside = false;

        if (! staging.commitSample (staging.fileFor (juce::String (n)), n, fileName,
                                    [&] { return killedInside = killedHere(); }))
            plan.failedSlots[n] = "its sample couldn't be put in place";

        if (killedInside)
            return false;

        if (! plan.failedSlots.contains (n))
            ++plan.slotsPlaced;
    }

    for (auto n : plan.slotsToRemove)
    {
        if (killedHere())
            return false;

        if (! staging.removeSample (n))
            plan.leftAlone[n] = ExportStaging::sampleToReplace (bank.getChildFile (juce::String (n))).problem;
    }

    plan.slotsToRemove.removeIf ([&plan] (int n) { return plan.leftAlone.contains (n); });

    if (plan.infoStaged && killedHere())
        return false;

    // A bank of which no slot could be written keeps its old name: the card holds none of the new bank.
    const auto info = bank.getChildFile ("info.txt");
    plan.infoKept = plan.slotsPlaced == 0 && ! plan.failedSlots.empty() && info.existsAsFile();
    plan.infoPlaced = plan.infoStaged && (plan.infoKept || ExportStaging::replace (staging.fileFor ("info"), info));

    staging.endCommit();
    staging.removeSetAside();
    return true;
}

// Slots are independent files: convert them in parallel. Each file's bytes don't depend on it.
void BankExporter::writeSlotsSideBySide (SlotRun& run, const ExportStaging& staging, const BankContents& contents)
{
    const auto numThreads = (size_t) std::max (1u, std::thread::hardware_concurrency());
    const auto numWorkers = std::min (run.slotNumbers.size(), numThreads);
    std::vector<std::jthread> workers;

    for (size_t i = 0; i < numWorkers; ++i)
        workers.emplace_back ([this, &run, &staging, &contents] { writeSlotsInTurn (run, staging, contents); });

    run.reportProgressUntilFinished();
    workers.clear();
}

// A worker takes the next slot that no other has taken until none is left.
void BankExporter::writeSlotsInTurn (SlotRun& run, const ExportStaging& staging, const BankContents& contents)
{
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    for (auto i = run.nextSlot++; i < run.slotNumbers.size(); i = run.nextSlot++)
    {
        const auto index = (size_t) (run.slotNumbers[i] - 1);

        if (! cancelled)
            run.outcomes[index] = writeSlot (staging, run.slotNumbers[i], contents.slots[index], formatManager,
                                             [this, &run, index] (double fraction)
                                             {
                                                 run.fractions[index] = fraction;
                                                 return ! cancelled.load();
                                             });

        run.finish (index);
    }
}

// The gain the slot is written with, from the levels and the user's gain, and where its result is meant to peak.
SampleWriter::Options BankExporter::writingOptions (BankSlot& source, int slotNumber, const Writing& writing)
{
    SampleWriter::Options options;
    options.resampler = writing.resampler;
    options.intendedPeak = ExportEstimate::intendedPeakOf (source, writing.bankGain);
    source.measured.normalisingGain = ExportEstimate::gainOf (source, writing.bankGain);

    // Seeded by what the sample is, so that the same bank exports the same bytes every time.
    if (writing.dither)
        options.ditherSeed = fileNameFor (source.sampleName).hashCode64() + slotNumber;

    return options;
}

std::optional<float> BankExporter::bankGainOf (const BankContents& contents)
{
    if (contents.levels != Levels::bankAsOne)
        return std::nullopt;

    return bankGainFor (contents);
}

// One gain for the whole bank: the loudest kept part of any slot to the peak a sample is meant to have.
float BankExporter::bankGainFor (const BankContents& contents)
{
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);
    auto loudest = 0.0f;

    for (const auto& slot : contents.slots)
    {
        if (! slot.isLoaded())
            continue;

        auto peak = slot.measured.exportedPeak;

        if (slot.isTrimmed())
        {
            if (auto reader = SampleLoader::createWindowedReader (slot.getFile(), formatManager,
                                                                  slot.measured.decodeIndex))
            {
                const auto kept = slot.keptRange();
                juce::AudioSubsectionReader part (reader.get(), kept.getStart(), kept.getLength(), false);
                LoadedSample keptPart;
                SampleLoader::measure (keptPart, part, slot.channel);
                peak = keptPart.measured.exportedPeak;
            }
        }

        loudest = juce::jmax (loudest, peak);
    }

    return ExportEstimate::bankGainFor (loudest);
}

BankExporter::SlotOutcome BankExporter::writeSlot (const ExportStaging& staging, int slotNumber, const BankSlot& slot,
                                                   juce::AudioFormatManager& formatManager,
                                                   const std::function<bool (double)>& slotProgress)
{
    SlotOutcome outcome;

    // Nothing is written through a link, nor over what the slot folder holds that isn't a sample of ours.
    if (const auto old = ExportStaging::sampleToReplace (staging.slotFolder (slotNumber)); old.problem.isNotEmpty())
    {
        outcome.problem = old.problem + "; not written";
        return outcome;
    }

    auto part = writtenPartOf (slot, slotNumber, formatManager, { resampler, dither, bankGain });

    if (part.reader == nullptr)
    {
        outcome.problem = part.problem;
        return outcome;
    }

    outcome.refreshed = part.refreshed;
    const auto& source = part.slot;
    auto& reader = part.reader;
    const auto& options = part.options;

    // Written whole beside the slot folders; the commit puts it in place once every slot is written.
    const auto staged = staging.fileFor (juce::String (slotNumber));
    outcome.problem = SampleWriter::write (staged, *reader, source.getFile(), source.measured, options, slotProgress);
    outcome.written = outcome.problem.isEmpty();

    // A part written is no use, and on a full disk it would take the room that info.txt needs.
    if (! outcome.written)
        staged.deleteFile();

    return outcome;
}

BankExporter::WrittenPart BankExporter::writtenPartOf (const BankSlot& slot, int slotNumber,
                                                       juce::AudioFormatManager& formatManager, const Writing& writing)
{
    WrittenPart part;

    // A reader of its own: the slot's preview may be reading the file. An MP3 that is unchanged opens from
    // what its load learned, without another full decode.
    auto reader = SampleLoader::createWindowedReader (slot.getFile(), formatManager, slot.measured.decodeIndex);

    if (reader == nullptr)
    {
        part.problem = SampleWriter::whyNotRead (slot.getFile());
        return part;
    }

    part.slot = slot;

    // The file changed since it was loaded: what the load measured no longer describes it. Measure the
    // samples that are about to be converted, through the same reader.
    if (! slot.source.isUnchangedOnDisk())
    {
        part.slot = remeasured (slot, *reader);
        part.refreshed = part.slot;
    }

    part.reader = readerOfWrittenPart (std::move (reader), part.slot);
    part.options = writingOptions (part.slot, slotNumber, writing);
    return part;
}
} // namespace Vesk
