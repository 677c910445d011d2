#include "bank/writing/ExportStaging.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankFolder.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace Vesk
{
namespace
{
    const juce::String prefix { ".kelpo-export-" };
    const juce::String suffix { ".tmp" };

    std::filesystem::path pathOf (const juce::File& file)
    {
#if JUCE_WINDOWS
        return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
        return std::filesystem::path (file.getFullPathName().toStdString());
#endif
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        std::error_code error;
        return std::filesystem::equivalent (pathOf (a), pathOf (b), error) && ! error;
    }

    bool hardLink (const juce::File& existing, const juce::File& link)
    {
#if JUCE_WINDOWS
        return CreateHardLinkW (link.getFullPathName().toWideCharPointer(),
                                existing.getFullPathName().toWideCharPointer(), nullptr)
            != 0;
#else
        return ::link (existing.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
#endif
    }

    // A few lines for at most eight slots: anything larger is no note of a commit.
    constexpr juce::int64 maxNoteBytes = 16384;

    // Joined as a string: getChildFile would take a name starting with "~" for a home folder.
    juce::File childOf (const juce::File& folder, const juce::String& name)
    {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
    }

    void removeMatching (const juce::File& folder, const juce::String& startOfName)
    {
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, startOfName + "*" + suffix, juce::File::findFiles))
            if (ExportStaging::isStagingName (entry.getFile().getFileName()))
                entry.getFile().deleteFile();
    }
}

ExportStaging::ExportStaging (const juce::File& bankFolder)
    : bank (bankFolder),
      token (juce::String::toHexString (juce::Random().nextInt64() & std::numeric_limits<juce::int64>::max())
                 .paddedLeft ('0', 16))
{
}

ExportStaging::~ExportStaging()
{
    if (! abandoned)
        discard();
}

void ExportStaging::discard()
{
    removeMatching (bank, prefix + token + "-");
}

juce::File ExportStaging::fileFor (const juce::String& what) const
{
    return bank.getChildFile (prefix + token + "-" + what + suffix);
}

ExportStaging::SlotSample ExportStaging::sampleToReplace (const juce::File& slotFolder)
{
    // A link may point anywhere on the user's disk: nothing is written or removed through it.
    if (slotFolder.isSymbolicLink())
        return { {}, "its folder is a link" };

    const auto samples = BankFolder::samplesIn (slotFolder);

    if (samples.size() > 1)
        return { {}, "holds " + juce::String (samples.size()) + " .wav files" };

    if (samples.isEmpty())
        return {};

    // What can't be read may be the user's only copy of something: it is never replaced.
    if (! BankFolder::canRead (samples[0]))
        return { {}, samples[0].getFileName() + " can't be read" };

    // Nor is a file that is no sample the program can read, whatever its name says.
    juce::AudioFormatManager formats;
    SampleLoader::registerFormats (formats);

    if (SampleLoader::createReader (samples[0], formats) == nullptr)
        return { {}, samples[0].getFileName() + " isn't a sample the program can read" };

    return { samples[0], {} };
}

bool ExportStaging::beginCommit (const std::vector<Replacement>& replacements)
{
    if (replacements.empty())
        return true;

    juce::String note;

    for (const auto& r : replacements)
        note << r.slotNumber << "\t" << r.older.getFileName() << "\t" << r.newer.getFileName() << "\n";

    // Written in place, not through a temporary file of another name: a kill leaves it among the staged files.
    juce::FileOutputStream out (fileFor ("commit"));
    return out.openedOk() && out.writeText (note, false, false, "\n") && (out.flush(), out.getStatus().wasOk());
}

void ExportStaging::endCommit()
{
    fileFor ("commit").deleteFile();
}

std::vector<ExportStaging::Replacement> ExportStaging::interruptedReplacements (const juce::File& bankFolder)
{
    std::vector<Replacement> replacements;

    for (const auto& entry :
         juce::RangedDirectoryIterator (bankFolder, false, prefix + "*-commit" + suffix, juce::File::findFiles))
    {
        // A note is a few lines: one that is larger or can't be read is no note of ours.
        const auto& note = entry.getFile();

        if (! isStagingName (note.getFileName()) || note.isSymbolicLink() || note.getSize() > maxNoteBytes
            || ! BankFolder::canRead (note))
            continue;

        for (const auto& line : juce::StringArray::fromLines (note.loadFileAsString()))
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", {});
            const auto slotNumber = fields[0].getIntValue();

            if (fields.size() != 3 || fields[0] != juce::String (slotNumber) || slotNumber < 1 || slotNumber > 8)
                continue;

            // Only samples side by side in the slot's own folder: a note could be made to name anything.
            const auto folder = bankFolder.getChildFile (fields[0]);
            const auto samples = BankFolder::samplesIn (folder);
            const Replacement replacement { slotNumber, childOf (folder, fields[1]), childOf (folder, fields[2]) };

            if (! folder.isSymbolicLink() && samples.contains (replacement.older)
                && samples.contains (replacement.newer) && replacement.older != replacement.newer)
                replacements.push_back (replacement);
        }
    }

    return replacements;
}

bool ExportStaging::commitSample (const juce::File& staged, int slotNumber, const juce::String& fileName,
                                  const std::function<bool()>& stopHere)
{
    const auto folder = slotFolder (slotNumber);

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    const auto old = sampleToReplace (folder);

    if (old.problem.isNotEmpty())
        return false;

    const auto target = childOf (folder, fileName);
    const auto sameName = old.file && isSameFile (*old.file, target);

    // A second name for the old sample, so that the rename below needn't free its blocks. A card's FAT has
    // no hard links: there the rename frees them itself.
    if (sameName)
    {
        const auto aside = fileFor ("old-" + juce::String ((int) setAsideFiles.size()));

        if (hardLink (*old.file, aside))
            setAsideFiles.push_back (aside);
    }

    // The new sample is in before the old one goes: the slot is never without one.
    if (! replace (staged, target))
        return false;

    if (stopHere != nullptr && stopHere())
        return true;

    // The old sample of another name goes aside too. A case-insensitive card may list the new sample under
    // the old one's case, so it is told by what it is, not by its name.
    if (old.file && ! sameName && ! isSameFile (*old.file, target) && setAside (*old.file) == juce::File())
        old.file->deleteFile();

    return true;
}

bool ExportStaging::removeSample (int slotNumber)
{
    const auto folder = slotFolder (slotNumber);
    const auto sample = sampleToReplace (folder);

    if (sample.problem.isNotEmpty() || ! folder.isDirectory())
        return false;

    if (sample.file && setAside (*sample.file) == juce::File())
        return false;

    // Only while empty: what else the folder holds is not the export's.
    folder.deleteFile();
    return true;
}

juce::File ExportStaging::setAside (const juce::File& file)
{
    const auto aside = fileFor ("old-" + juce::String ((int) setAsideFiles.size()));

    if (! replace (file, aside))
        return {};

    setAsideFiles.push_back (aside);
    return aside;
}

void ExportStaging::removeSetAside()
{
    std::atomic<size_t> next { 0 };
    std::vector<std::jthread> removers;
    const auto numRemovers = std::min (setAsideFiles.size(),
                                       (size_t) std::max (1u, std::thread::hardware_concurrency()));

    for (size_t i = 0; i < numRemovers; ++i)
        removers.emplace_back (
            [this, &next]
            {
                for (auto k = next++; k < setAsideFiles.size(); k = next++)
                    setAsideFiles[k].deleteFile();
            });

    removers.clear();
    setAsideFiles.clear();
}

bool ExportStaging::replace (const juce::File& staged, const juce::File& target)
{
#if JUCE_WINDOWS
    return MoveFileExW (staged.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    // A rename over a file of the same name replaces it in one step (FAT and exFAT cards included).
    return std::rename (staged.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
#endif
}

void ExportStaging::removeLeftovers (const juce::File& bankFolder)
{
    // Of two samples a kill left in a slot, the older goes, as the commit would have done.
    for (const auto& r : interruptedReplacements (bankFolder))
        if (! isSameFile (r.older, r.newer))
            r.older.deleteFile();

    removeMatching (bankFolder, prefix);
}

void ExportStaging::removeLeftoversBeside (const juce::File& bankFolder)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (bankFolder.getParentDirectory(), false, "Bank *", juce::File::findDirectories))
    {
        const auto& other = entry.getFile();

        if (other == bankFolder || other.isSymbolicLink()
            || other.getNumberOfChildFiles (juce::File::findFiles, prefix + "*" + suffix) == 0)
            continue;

        removeLeftovers (other);

        // Only while empty: a folder that a killed first export made and left nothing in.
        other.deleteFile();
    }
}

bool ExportStaging::isStagingName (const juce::String& fileName)
{
    const auto token = fileName.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf ("-", false, false);
    return fileName.startsWith (prefix) && fileName.endsWith (suffix) && token.length() == 16
        && token.containsOnly ("0123456789abcdef");
}
} // namespace Vesk
