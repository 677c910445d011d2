#include "bank/writing/ExportStaging.h"

#include <cstdio>
#include <filesystem>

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

    // Everything in the folder but the file itself. A case-insensitive card may list it under another case,
    // so it is told by what it is, not by its name.
    void removeAllBut (const juce::File& folder, const juce::File& keep)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            std::error_code error;

            if (! std::filesystem::equivalent (pathOf (entry.getFile()), pathOf (keep), error) && ! error)
                entry.getFile().deleteRecursively();
        }
    }

    void removeMatching (const juce::File& folder, const juce::String& startOfName)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, startOfName + "*" + suffix,
                                                                juce::File::findFiles))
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

bool ExportStaging::commitSample (const juce::File& staged, int slotNumber, const juce::String& fileName) const
{
    const auto slotFolder = bank.getChildFile (juce::String (slotNumber));

    if (! slotFolder.isDirectory() && ! slotFolder.createDirectory().wasOk())
        return false;

    // Joined as a string: getChildFile would take a name starting with "~" for a home folder.
    const juce::File target (slotFolder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    // The new sample is in before the old one goes: the slot is never without one.
    if (! replace (staged, target))
        return false;

    removeAllBut (slotFolder, target);
    return true;
}

bool ExportStaging::replace (const juce::File& staged, const juce::File& target)
{
   #if JUCE_WINDOWS
    return MoveFileExW (staged.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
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
