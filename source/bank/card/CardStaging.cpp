#include "bank/card/CardStaging.h"

#include "bank/card/CardBankFolders.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace Vesk
{
namespace
{
    const juce::String prefix { ".kelpo-card-" };
    const juce::String suffix { ".tmp" };
    const juce::String noteEnd { "end" };

    // A note names a handful of renames: anything larger is no note of ours.
    constexpr juce::int64 maxNoteBytes = 65536;

    bool renameEntry (const juce::File& from, const juce::File& to)
    {
#if JUCE_WINDOWS
        return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                            MOVEFILE_WRITE_THROUGH)
            != 0;
#else
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
#endif
    }

    // Only names of the folder's own entries, a bank's or a staged one: a note could be made to name anything.
    bool isNameInCard (const juce::String& name)
    {
        return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != ".."
            && (CardBankFolders::numberOf (name) > 0 || CardStaging::isStagingName (name));
    }

    bool writeWhole (const juce::File& file, const juce::String& text)
    {
        juce::FileOutputStream out (file);

        // flush() reaches the disk: the renames it names must not come before it.
        return out.openedOk() && out.writeText (text, false, false, "\n") && (out.flush(), out.getStatus().wasOk());
    }
}

CardStaging::CardStaging (const juce::File& cardFolder)
    : card (cardFolder),
      token (juce::String::toHexString (juce::Random().nextInt64() & std::numeric_limits<juce::int64>::max())
                 .paddedLeft ('0', 16))
{
}

CardStaging::~CardStaging()
{
    if (abandoned)
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (card, false, prefix + token + "-*" + suffix,
                                                            juce::File::findFilesAndDirectories))
        entry.getFile().deleteRecursively (false);
}

juce::File CardStaging::fileFor (const juce::String& what) const
{
    return card.getChildFile (prefix + token + "-" + what + suffix);
}

juce::String CardStaging::commit (const std::vector<Rename>& renames, const std::function<bool (int)>& killedBeforeStep)
{
    const auto killedAt = [&] (int step)
    {
        killed = killedBeforeStep && killedBeforeStep (step);
        abandoned = abandoned || killed;
        return killed;
    };

    // One rename is a step no kill can split: it needs no note.
    if (renames.size() > 1)
    {
        juce::String note;

        for (const auto& r : renames)
            note << r.from.getFileName() << "\t" << r.to.getFileName() << "\n";

        if (! writeWhole (noteFile(), note + noteEnd + "\n"))
        {
            const auto error = CardBankFolders::lastError();
            noteFile().deleteFile();
            return CardBankFolders::whyNotWritten (noteFile(), error);
        }
    }

    for (size_t i = 0; i < renames.size(); ++i)
    {
        if (killedAt ((int) i))
            return {};

        if (renameEntry (renames[i].from, renames[i].to))
            continue;

        const auto error = CardBankFolders::lastError();

        // Undone in turn, so that the card is as it was; what can't be undone is finished by the next operation.
        auto undone = true;

        for (auto k = (int) i - 1; k >= 0 && undone; --k)
            undone = renameEntry (renames[(size_t) k].to, renames[(size_t) k].from);

        if (undone)
            noteFile().deleteFile();

        return renames[i].from.getFileName()
             + " couldn't be renamed: " + CardBankFolders::whyNotWritten (renames[i].to, error);
    }

    if (killedAt ((int) renames.size()))
        return {};

    noteFile().deleteFile();
    return {};
}

void CardStaging::finishInterruptedCommit (const juce::File& folder, const juce::File& note)
{
    if (CardBankFolders::kindOf (note) != CardBankFolders::Kind::regularFile || note.getSize() > maxNoteBytes)
        return;

    const auto lines = juce::StringArray::fromLines (note.loadFileAsString().trimEnd());

    // A note that a kill cut short was written before any rename: there is nothing to finish.
    if (lines.isEmpty() || lines[lines.size() - 1] != noteEnd)
        return;

    std::vector<Rename> renames;

    for (int i = 0; i < lines.size() - 1; ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", {});

        if (fields.size() != 2 || ! isNameInCard (fields[0]) || ! isNameInCard (fields[1]))
            return;

        renames.push_back ({ folder.getChildFile (fields[0]), folder.getChildFile (fields[1]) });
    }

    // Before the first rename and after the last, the card holds no staged name of the commit's, and is whole
    // either way; in between one is there, and the rest of the renames is made.
    const auto begun = std::any_of (renames.begin(), renames.end(),
                                    [] (const Rename& r)
                                    {
                                        return (isStagingName (r.from.getFileName()) && r.from.exists())
                                            || (isStagingName (r.to.getFileName()) && r.to.exists());
                                    });

    if (! begun)
        return;

    for (const auto& r : renames)
        if (CardBankFolders::kindOf (r.from) != CardBankFolders::Kind::missing
            && CardBankFolders::kindOf (r.to) == CardBankFolders::Kind::missing)
            renameEntry (r.from, r.to);
}

void CardStaging::removeLeftovers (const juce::File& folder)
{
    if (CardBankFolders::kindOf (folder) != CardBankFolders::Kind::folder)
        return;

    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, prefix + "*-commit" + suffix, juce::File::findFiles))
        if (isStagingName (entry.getFile().getFileName()))
            finishInterruptedCommit (folder, entry.getFile());

    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, prefix + "*" + suffix, juce::File::findFilesAndDirectories))
        if (isStagingName (entry.getFile().getFileName()))
            entry.getFile().deleteRecursively (false);
}

bool CardStaging::isStagingName (const juce::String& fileName)
{
    const auto token = fileName.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf ("-", false, false);
    return fileName.startsWith (prefix) && fileName.endsWith (suffix) && token.length() == 16
        && token.containsOnly ("0123456789abcdef");
}

void CardStaging::flushToDisk (const juce::File& folder)
{
#if JUCE_LINUX
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::syncfs (fd);
        ::close (fd);
    }
#else
    juce::ignoreUnused (folder);
#endif
}
} // namespace Vesk
