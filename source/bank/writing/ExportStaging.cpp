#include "bank/writing/ExportStaging.h"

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

bool ExportStaging::commitSample (const juce::File& staged, int slotNumber, const juce::String& fileName)
{
    const auto folder = slotFolder (slotNumber);

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    // Joined as a string: getChildFile would take a name starting with "~" for a home folder.
    const juce::File target (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    // A second name for the old sample, so that the rename below needn't free its blocks. A card's FAT has
    // no hard links: there the rename frees them itself.
    if (target.existsAsFile())
    {
        const auto aside = fileFor ("old-" + juce::String ((int) setAsideFiles.size()));

        if (hardLink (target, aside))
            setAsideFiles.push_back (aside);
    }

    // The new sample is in before the old one goes: the slot is never without one.
    if (! replace (staged, target))
        return false;

    // What else the folder held goes aside too. A case-insensitive card may list the new sample under the
    // old one's case, so it is told by what it is, not by its name.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();

        if (! isSameFile (file, target) && (file.isDirectory() || setAside (file) == juce::File()))
            file.deleteRecursively();
    }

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
    removeMatching (bankFolder, prefix);
}

bool ExportStaging::isStagingName (const juce::String& fileName)
{
    const auto token = fileName.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf ("-", false, false);
    return fileName.startsWith (prefix) && fileName.endsWith (suffix) && token.length() == 16
        && token.containsOnly ("0123456789abcdef");
}
} // namespace Vesk
