/*
 * Finds a card's bank folders by name, tells what an entry on disk is without following a link,
 * and turns a failed write's error into words a person can act on. list scans the card once and
 * sorts the result; withNumber filters that list, and both rely on numberOf to accept a name. Off
 * Windows, kindOf uses lstat so that a link reports as itself. The Result overload of
 * whyNotWritten matches the stream's message against strerror text and hands known errors to the
 * errno overload, so both give the same wording.
 */
#include "bank/card/CardBankFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace Vesk
{
std::vector<CardBankFolders::Bank> CardBankFolders::list (const juce::File& card)
{
    std::vector<Bank> banks;

    // Plain files are matched as well, so a file named "Bank 3" is listed and left for callers to
    // refuse by its kind; a name such as "Bank x" gets 0 and is dropped.
    for (const auto& entry :
         juce::RangedDirectoryIterator (card, false, "Bank *", juce::File::findDirectories | juce::File::findFiles))
        if (const auto number = numberOf (entry.getFile().getFileName()); number > 0)
            banks.push_back ({ number, entry.getFile() });

    // Ties in number are ordered by name, so "Bank 07" comes before "Bank 7" and the order is the
    // same on every call.
    std::sort (banks.begin(), banks.end(),
               [] (const Bank& a, const Bank& b) {
                   return a.number != b.number ? a.number < b.number : a.folder.getFileName() < b.folder.getFileName();
               });
    return banks;
}

std::vector<CardBankFolders::Bank> CardBankFolders::withNumber (const juce::File& card, int number)
{
    std::vector<Bank> banks;

    for (const auto& bank : list (card))
        if (bank.number == number)
            banks.push_back (bank);

    return banks;
}

int CardBankFolders::numberOf (const juce::String& folderName)
{
    const auto digits = folderName.fromFirstOccurrenceOf ("Bank ", false, false);

    // The startsWith test is needed because fromFirstOccurrenceOf would find "Bank " anywhere in
    // the name. "Bank 7" and "Bank 07" give 7, while "Bank 100" and "Bank 7a" give 0.
    if (! folderName.startsWith ("Bank ") || digits.isEmpty() || digits.length() > 2
        || ! digits.containsOnly ("0123456789"))
        return 0;

    const auto number = digits.getIntValue();
    // "Bank 00" passes the digit test but reads as 0 and is refused here.
    return number >= 1 && number <= 99 ? number : 0;
}

juce::File CardBankFolders::folderFor (const juce::File& card, int number)
{
    return card.getChildFile ("Bank " + juce::String (number));
}

juce::File CardBankFolders::childOf (const juce::File& folder, const juce::String& relativePath)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString()
                       + relativePath.replaceCharacter ('/', juce::File::getSeparatorChar()));
}

CardBankFolders::Kind CardBankFolders::kindOf (const juce::File& file)
{
#if JUCE_WINDOWS
    if (file.isSymbolicLink())
        return Kind::link;

    if (file.isDirectory())
        return Kind::folder;

    return file.existsAsFile() ? Kind::regularFile : Kind::missing;
#else
    struct stat info = {};

    // lstat looks at the entry itself rather than at a link's target; any failure, not only a
    // missing entry, reads as missing.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return Kind::missing;

    if (S_ISLNK (info.st_mode))
        return Kind::link;

    if (S_ISDIR (info.st_mode))
        return Kind::folder;

    // Only this branch yields other. On Windows anything that exists but is neither a link nor a
    // folder counts as a regular file.
    return S_ISREG (info.st_mode) ? Kind::regularFile : Kind::other;
#endif
}

juce::String CardBankFolders::whyNotWritten (const juce::File& file, int error, const juce::String& folder)
{
    // EDQUOT is not defined on every platform, hence the guard; a quota that is used up reads the
    // same as a full disk.
    if (error == ENOSPC
#ifdef EDQUOT
        || error == EDQUOT
#endif
    )
        return "no room left on the disk";

    if (error == EROFS)
        return "the disk is read-only";

    if (error == EFBIG)
        return file.getFileName() + " is larger than one file may be here";

    if (error == EACCES || error == EPERM)
        return folder + " can't be written to";

    // An error of 0 carries nothing to add, so the message then has no reason in brackets.
    return file.getFileName() + " couldn't be written"
         + (error != 0 ? " (" + juce::String (std::strerror (error)) + ")" : "");
}

juce::String CardBankFolders::whyNotWritten (const juce::File& file, const juce::Result& status,
                                             const juce::String& folder)
{
    // Only a whole message equal to one of these strerror texts maps to its error; any other text
    // falls through to the generic message with the stream's trimmed words.
    for (const auto error : { ENOSPC, EROFS, EFBIG, EACCES, EPERM })
        if (status.failed() && status.getErrorMessage() == std::strerror (error))
            return whyNotWritten (file, error, folder);

    return file.getFileName() + " couldn't be written"
         + (status.failed() ? " (" + status.getErrorMessage().trim() + ")" : juce::String());
}

int CardBankFolders::lastError()
{
    // This must be read right after the failing call, because any later call may overwrite errno.
    return errno;
}
} // namespace Vesk
