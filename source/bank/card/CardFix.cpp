/*
 * Applies the fixes chosen from a check. It keeps the findings that have a fix and a target, and
 * changes nothing if any target's folder can't be written or the card lacks room for the
 * conversions. It then removes or trashes files one at a time, each only if it is still a plain
 * file. Conversions are grouped by bank folder and done last, by rebuilding the bank from its
 * chosen slots and exporting it over the card, and only if no stopped export's leftovers are on
 * the card and each sample is still its slot's one sample. A stop flag is read between fixes and
 * passed into the exports.
 */
#include "bank/card/CardFix.h"

#include "bank/card/CardFolder.h"
#include "bank/card/CardTrash.h"
#include "bank/conversion/SampleConverter.h"
#include "bank/jobs/BankBuild.h"
#include "bank/writing/BankExporter.h"
#include "bank/writing/BankFolder.h"

#include <map>

#if ! JUCE_WINDOWS
 #include <sys/statvfs.h>
#endif

namespace Vesk
{
namespace
{
    // What a conversion needs beside the sample: its header, its metadata, info.txt and the commit's note.
    constexpr juce::int64 roomToSpare = 256 * 1024;

    // The card-relative path, or the target's file name when the finding has none.
    juce::String placeOf (const CardFinding& finding)
    {
        return finding.file.isNotEmpty() ? finding.file : finding.target.getFileName();
    }

    // Only a file of the card's own, as the check found it: never what a link points to.
    bool isPlainFile (const juce::File& file)
    {
        // Comparing with File() turns away the empty default target.
        return file != juce::File() && ! file.isSymbolicLink() && file.existsAsFile();
    }

    // The bytes a conversion writes: the sound at 44100 Hz, 16-bit mono.
    juce::int64 convertedSizeOf (const juce::File& file)
    {
        // Only the header is read, through a throwaway sample entry; without a layout or with a
        // rate of 0 or less, the file's current size is the estimate.
        CardFolder::Sample sample;
        sample.entry.file = file;
        sample.entry.size = file.getSize();
        CardFolder::readHeader (sample);

        if (! sample.layout || sample.layout->sampleRate <= 0.0)
            return sample.entry.size;

        // Frames are rescaled to outputRate, with 2 bytes per 16-bit mono frame, then roomToSpare
        // is added: 88200 frames at 88200 Hz, with outputRate at 44100, become 44100 frames, 88200
        // bytes, plus 262144 makes 350344.
        return (juce::int64) ((double) sample.layout->framesInFile() * SampleConverter::outputRate
                              / sample.layout->sampleRate)
                 * 2
             + roomToSpare;
    }

    // An export removes what interrupted exports left in every bank folder: that must be among the fixes.
    juce::StringArray leftoversOn (const juce::File& card)
    {
        juce::StringArray folders;

        // Only top-level "Bank *" folders that aren't links; a folder is named once when it holds
        // at least one export temporary file.
        for (const auto& entry : juce::RangedDirectoryIterator (card, false, "Bank *", juce::File::findDirectories))
            if (! entry.getFile().isSymbolicLink()
                && entry.getFile().getNumberOfChildFiles (juce::File::findFiles, ".kelpo-export-*.tmp") > 0)
                folders.add (entry.getFile().getFileName());

        return folders;
    }

    // One bank's pending conversions; the findings point into the caller's chosen vector, which
    // must outlive them.
    struct Conversion
    {
        juce::File bankFolder;
        std::vector<const CardFinding*> findings;
    };

    void convertBank (const Conversion& conversion, CardFix::Outcome& outcome, const std::atomic<bool>* stop)
    {
        const auto& folder = conversion.bankFolder;
        BankRequest request;
        // The number is the folder name after "Bank ", e.g. "Bank 07" gives "07"; the bank name is
        // taken only when the folder's bank can be read.
        request.bankNumber = folder.getFileName().fromFirstOccurrenceOf ("Bank ", false, false);

        if (const auto bank = BankFolder::read (folder))
            request.bankName = bank->bankName;

        for (const auto* finding : conversion.findings)
        {
            // Finding slots count from 1 and request slots from 0, so slot 1 fills slots[0];
            // convertIfStillThere has already required the slot to be set.
            auto& slot = request.slots[(size_t) (*finding->slot - 1)];
            slot = SlotRequest (finding->target);
            slot.sampleName = finding->target.getFileNameWithoutExtension();
            slot.origin = SlotRequest::Origin::reopenedBank;
            slot.withWaveformReader = false;
        }

        // When the build fails, each load with a problem is reported and nothing in this bank is
        // converted.
        const auto build = BankBuild::run (request);

        if (! build.succeeded())
        {
            for (const auto& load : build.loads)
                if (load && load->problem.isNotEmpty())
                    outcome.failures.add (folder.getFileName() + ": " + load->problem + "; not converted");

            return;
        }

        BankExporter exporter;
        // The export writes into the card, the bank folder's parent; its progress callback only
        // polls the stop flag and cancels the exporter, which ends up here as outcome.stopped.
        const auto result = exporter.exportBank (folder.getParentDirectory(), build.contents,
                                                 [&exporter, stop] (double)
                                                 {
                                                     if (stop != nullptr && stop->load())
                                                         exporter.cancel();
                                                 });

        if (result.cancelled)
        {
            outcome.stopped = true;
            return;
        }

        // Listed failures or a status text both count as failure; the status is added only when no
        // failure is listed.
        if (! result.failures.isEmpty() || result.status.isNotEmpty())
        {
            for (const auto& failure : result.failures)
                outcome.failures.add (folder.getFileName() + ": " + failure);

            if (result.failures.isEmpty())
                outcome.failures.add (folder.getFileName() + ": " + result.status);

            return;
        }

        for (const auto* finding : conversion.findings)
            outcome.done.add (placeOf (*finding) + ": converted to 44100 Hz 16-bit mono");
    }

    // Root passes every check of permissions, but not a read-only disk.
    juce::String whyNotWritable (const juce::File& folder)
    {
#if ! JUCE_WINDOWS
        // A read-only mount is reported as such; after that, and on Windows only, the folder's
        // write permission decides.
        struct statvfs disk = {};

        if (::statvfs (folder.getFullPathName().toRawUTF8(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0)
            return folder.getFullPathName() + " can't be written: the card is read-only";
#endif

        if (! folder.hasWriteAccess())
            return folder.getFullPathName() + " can't be written: the folder is locked";

        return {};
    }

    // What stops the fixes before any of them is made.
    juce::String problemBeforeFixing (const juce::File& card, const std::vector<const CardFinding*>& fixes)
    {
        // Runs over all fixes before any is applied, so one unwritable folder or too little room
        // leaves the card untouched.
        juce::int64 needed = 0;

        for (const auto* finding : fixes)
        {
            // Removing or moving a file takes the right to write its folder.
            if (const auto problem = whyNotWritable (finding->target.getParentDirectory()); problem.isNotEmpty())
                return problem + "; nothing was changed";

            if (finding->fix == CardFinding::Fix::convert)
                needed += convertedSizeOf (finding->target);
        }

        // Room is compared only when some conversion is chosen; needing 2048 KB with 1024 KB free
        // reports both figures, each divided down to whole KB.
        if (const auto free = card.getBytesFreeOnVolume(); needed > 0 && free < needed)
            return "the conversions need " + juce::String (needed / 1024) + " KB, and the card has "
                 + juce::String (free / 1024) + " KB free; nothing was changed";

        return {};
    }
}

namespace
{
    // Pointers into chosen, which must outlive them; findings without a fix or without a target
    // are skipped.
    std::vector<const CardFinding*> fixesAmong (const std::vector<CardFinding>& chosen)
    {
        std::vector<const CardFinding*> fixes;

        for (const auto& finding : chosen)
            if (finding.hasFix() && finding.target != juce::File())
                fixes.push_back (&finding);

        return fixes;
    }

    // Removes the file, or moves it to the trash, if it is still the file the check found.
    void applyFileFix (const CardFinding& finding, CardFix::Outcome& outcome)
    {
        const auto& file = finding.target;
        const auto place = placeOf (finding);

        // Tried in order: a target that is gone or now a link fails; a removal deletes; any other
        // fix reaching here goes to the trash, since conversions never get this far.
        if (! isPlainFile (file))
            outcome.failures.add (place + ": no longer as it was found; left as it is");
        else if (finding.fix == CardFinding::Fix::remove && file.deleteFile())
            outcome.done.add (place + ": removed");
        else if (finding.fix == CardFinding::Fix::remove)
            outcome.failures.add (place + ": couldn't be removed");
        else if (const auto trashed = CardTrash::moveToTrash (file); trashed.inTrash)
            outcome.done.add (place + ": moved to the trash");
        else
            outcome.failures.add (place + ": " + trashed.whyNot);
    }

    // Converts the bank's chosen samples, if each is still the slot's one sample (the export replaces only
    // that) and no stopped export's leftovers, which the export would remove too, are on the card.
    void convertIfStillThere (const juce::File& card, const Conversion& conversion, CardFix::Outcome& outcome,
                              const std::atomic<bool>* stop)
    {
        // Each finding needs a slot and a plain target, and the staging's sample to replace in its
        // folder must be exactly that target.
        const auto stillThere = std::all_of (
            conversion.findings.begin(), conversion.findings.end(),
            [] (const CardFinding* f)
            {
                return f->slot && isPlainFile (f->target)
                    && ExportStaging::sampleToReplace (f->target.getParentDirectory()).file
                           == std::optional<juce::File> (f->target);
            });

        // Leftovers in any bank folder block this bank's conversion, because the export would
        // remove them too.
        if (const auto leftovers = leftoversOn (card); ! leftovers.isEmpty())
            outcome.failures.add (conversion.bankFolder.getFileName()
                                  + ": not converted: an export would also remove what a stopped export left in "
                                  + leftovers.joinIntoString (", ") + "; choose those fixes too");
        else if (! stillThere)
            outcome.failures.add (conversion.bankFolder.getFileName()
                                  + ": not converted: its slots are no longer as they were found");
        else
            convertBank (conversion, outcome, stop);
    }
} // namespace

CardFix::Outcome CardFix::apply (const juce::File& card, const std::vector<CardFinding>& chosen,
                                 const ProgressCallback& progress, const std::atomic<bool>* stop)
{
    Outcome outcome;
    const auto fixes = fixesAmong (chosen);

    if (const auto problem = problemBeforeFixing (card, fixes); problem.isNotEmpty())
    {
        outcome.failures.add (problem);
        return outcome;
    }

    // The flag is polled before each file fix and before each bank's conversion; a stop returns
    // what was done so far.
    const auto stopAsked = [stop] { return stop != nullptr && stop->load(); };
    std::map<juce::String, Conversion> conversions;
    size_t fixesDone = 0;

    for (const auto* finding : fixes)
    {
        if (outcome.stopped = stopAsked(); outcome.stopped)
            return outcome;

        const auto& file = finding->target;

        if (finding->fix == CardFinding::Fix::convert)
        {
            // Keyed by the grandparent, the bank folder holding the slot's folder; std::map orders
            // the banks by path, so they convert in the same order each time.
            auto& conversion = conversions[file.getParentDirectory().getParentDirectory().getFullPathName()];
            conversion.bankFolder = file.getParentDirectory().getParentDirectory();
            conversion.findings.push_back (finding);
            continue;
        }

        applyFileFix (*finding, outcome);

        // The denominator counts every fix, conversions included, which advance by their bank's
        // count afterwards: three removals and two conversions in one bank report 0.2, 0.4, 0.6,
        // then 1.0.
        if (progress)
            progress ((double) ++fixesDone / (double) fixes.size());
    }

    for (const auto& [path, conversion] : conversions)
    {
        if (outcome.stopped = stopAsked(); outcome.stopped)
            return outcome;

        convertIfStillThere (card, conversion, outcome, stop);

        fixesDone += conversion.findings.size();

        if (progress)
            progress ((double) fixesDone / (double) fixes.size());

        // convertBank sets stopped when its export was cancelled; the remaining banks are left as
        // they are.
        if (outcome.stopped)
            return outcome;
    }

    return outcome;
}
} // namespace Vesk
