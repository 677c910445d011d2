/*
 * Moves a card's folder to the system's trash by one rename and can rename it back later. On
 * Windows and macOS it hands the move to the framework, which doesn't report where the item went.
 * Elsewhere it first picks a trash on the same disk as the item: the home trash when the home data
 * folder shares the item's device, otherwise a per-user folder in a sticky ".Trash" at the top of
 * that disk, or ".Trash-<uid>" there. It then claims a name by creating the ".trashinfo" note
 * exclusively and renames the item in. Callers run takeBack before removeNote, so the folder is
 * back before its note goes.
 */
#include "bank/card/CardTrash.h"

#include "bank/card/CardBankFolders.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#if ! JUCE_WINDOWS && ! JUCE_MAC
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace Vesk
{
#if JUCE_WINDOWS || JUCE_MAC
// The framework's trash doesn't say where it put the item.
CardTrash::Trashed CardTrash::moveToTrash (const juce::File& folder)
{
    // The result carries no item or note here, so isPlaceKnown() is false and takeBack refuses.
    if (folder.moveToTrash())
        return { true, {}, {}, {} };

    return { false, folder.getFileName() + " couldn't be moved to the trash", {}, {} };
}
#else
namespace
{
    // lstat judges a link by its own disk, not its target's; false when the entry can't be stated,
    // as when it is gone.
    bool deviceOf (const juce::File& file, dev_t& device)
    {
        struct stat info = {};

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return false;

        device = info.st_dev;
        return true;
    }

    // A folder of ours for the trash: made when missing, and only a real folder that we own and only we use.
    bool isOwnFolder (const juce::File& folder, bool makeIt)
    {
        // mkdir's result is ignored: an existing folder fails with EEXIST and is checked just like
        // a new one.
        if (makeIt)
            ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);

        struct stat info = {};
        // lstat makes a link to a folder fail S_ISDIR, and a folder owned by another uid is
        // refused even if it can be written.
        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && info.st_uid == ::getuid();
    }

    juce::String escapedPath (const juce::String& path)
    {
        juce::String escaped;

        // Works byte by byte on UTF-8, so a character of two bytes becomes two escapes.
        for (auto* c = path.toRawUTF8(); *c != 0; ++c)
        {
            const auto byte = (unsigned char) *c;

            // The byte < 128 test keeps bytes of multibyte characters out of the letters; other
            // bytes are padded to two hex digits, so a space (32) gives "%20" and byte 7 gives
            // "%07".
            if (juce::CharacterFunctions::isLetterOrDigit ((char) byte) && byte < 128)
                escaped << (char) byte;
            else if (juce::String ("-._~/").containsChar ((juce::juce_wchar) byte))
                escaped << (char) byte;
            else
                escaped << "%" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
        }

        return escaped;
    }

    struct TrashCan
    {
        // files takes the trashed entries and info their notes.
        juce::File files, info, top; // top: what the paths in the notes are relative to, or none
    };

    std::optional<TrashCan> trashCanFor (const juce::File& item, dev_t itemDevice)
    {
        // XDG_DATA_HOME counts only when absolute; otherwise ~/.local/share is used.
        const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        const auto home = juce::File (dataHome.isNotEmpty() && juce::File::isAbsolutePath (dataHome)
                                          ? dataHome
                                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                .getChildFile (".local/share")
                                                .getFullPathName());
        dev_t homeDevice {};

        // A rename can't cross devices, so the home trash serves only an item on the home data
        // folder's disk; if its folders aren't our own, nothing is returned rather than falling
        // back to the disk's trash.
        if (home.createDirectory().wasOk() && deviceOf (home, homeDevice) && homeDevice == itemDevice)
        {
            const auto trash = home.getChildFile ("Trash");

            if (isOwnFolder (trash, true) && isOwnFolder (trash.getChildFile ("files"), true)
                && isOwnFolder (trash.getChildFile ("info"), true))
                return TrashCan { trash.getChildFile ("files"), trash.getChildFile ("info"), {} };

            return {};
        }

        // The top of the item's own disk: the last folder up that is still on it.
        auto top = item.getParentDirectory();

        // Climbs while the parent is on the item's device: for /media/card/Bank1 with the card
        // mounted at /media/card, /media is on another device, so top stays /media/card.
        for (dev_t device {}; ! top.isRoot() && deviceOf (top.getParentDirectory(), device) && device == itemDevice;)
            top = top.getParentDirectory();

        const auto uid = juce::String ((int) ::getuid());
        const auto shared = top.getChildFile (".Trash");
        struct stat sharedInfo = {};

        // A shared trash counts only as a real folder with the sticky bit, as the rules say.
        if (::lstat (shared.getFullPathName().toRawUTF8(), &sharedInfo) == 0 && S_ISDIR (sharedInfo.st_mode)
            && (sharedInfo.st_mode & S_ISVTX) != 0)
        {
            const auto mine = shared.getChildFile (uid);

            if (isOwnFolder (mine, true) && isOwnFolder (mine.getChildFile ("files"), true)
                && isOwnFolder (mine.getChildFile ("info"), true))
                return TrashCan { mine.getChildFile ("files"), mine.getChildFile ("info"), top };
        }

        const auto own = top.getChildFile (".Trash-" + uid);

        if (isOwnFolder (own, true) && isOwnFolder (own.getChildFile ("files"), true)
            && isOwnFolder (own.getChildFile ("info"), true))
            return TrashCan { own.getChildFile ("files"), own.getChildFile ("info"), top };

        return {};
    }
}

// The note is claimed before the rename, so a kill between the two leaves a note naming nothing
// rather than a trashed folder with no note.
CardTrash::Trashed CardTrash::moveToTrash (const juce::File& folder)
{
    const auto notMoved = [] (const juce::String& why) { return Trashed { false, why, {}, {} }; };

    dev_t device {};

    if (! deviceOf (folder, device))
        return notMoved (folder.getFileName() + " is gone");

    const auto can = trashCanFor (folder, device);

    if (! can)
        return notMoved ("there is no trash on the disk of " + folder.getFileName() + " that may be used");

    // A disk's trash keeps paths relative to its top, so the note stays right wherever the disk is
    // mounted next.
    const auto path = can->top == juce::File() ? folder.getFullPathName() : folder.getRelativePathFrom (can->top);
    const auto note = "[Trash Info]\nPath=" + escapedPath (path)
                    + "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    // The note claims the name: made only when no other has it.
    for (int attempt = 1; attempt < 1000; ++attempt)
    {
        // Names tried are "Bank1", "Bank1 2", "Bank1 3" and so on up to attempt 999.
        const auto name = folder.getFileName() + (attempt > 1 ? " " + juce::String (attempt) : juce::String());
        const auto info = CardBankFolders::childOf (can->info, name + ".trashinfo");
        const auto target = CardBankFolders::childOf (can->files, name);
        // O_EXCL makes creating the note the claim: of two movers, only one can create the same
        // note.
        const auto fd = ::open (info.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd < 0 && errno == EEXIST)
            continue;

        if (fd < 0)
            return notMoved ("the trash can't be written to: " + CardBankFolders::whyNotWritten (info, errno));

        const auto text = note.toStdString();
        const auto written = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
        // errno is kept before close() can change it.
        const auto error = errno;
        ::close (fd);

        if (! written)
        {
            info.deleteFile();
            return notMoved ("the trash can't be written to: " + CardBankFolders::whyNotWritten (info, error));
        }

        // An entry in files with no note still holds the name: the new note is removed so it
        // claims nothing, and the next name is tried.
        if (CardBankFolders::kindOf (target) != CardBankFolders::Kind::missing)
        {
            info.deleteFile();
            continue;
        }

        if (std::rename (folder.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return { true, {}, target, info };

        const auto renameError = errno;
        // The note is removed so that it names nothing when the folder stayed where it was.
        info.deleteFile();
        return notMoved (folder.getFileName()
                         + " couldn't be moved to the trash: " + CardBankFolders::whyNotWritten (folder, renameError));
    }

    // Reached only when every name up to attempt 999 was taken.
    return notMoved ("the trash holds too many folders named " + folder.getFileName());
}
#endif

namespace
{
    // Never over an entry that appeared since it was found missing: an empty folder would be replaced.
    int renameIfMissing (const juce::File& from, const juce::File& to)
    {
#if JUCE_LINUX
        const auto* const source = from.getFullPathName().toRawUTF8();
        const auto* const target = to.getFullPathName().toRawUTF8();

        // RENAME_NOREPLACE fails with EEXIST in the same step as the check, so nothing that
        // appears in between is replaced.
        if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
            return 0;

        // A file system that doesn't know the flag: the card's lock keeps this program's others away.
        if (errno != EINVAL)
            return errno;
#endif
        // exists() follows links, and a dangling link reports false, so isSymbolicLink is checked
        // too.
        if (to.exists() || to.isSymbolicLink())
            return EEXIST;

        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;
    }
} // namespace

juce::String CardTrash::takeBack (const Trashed& trashed, const juce::File& place)
{
    const auto name = place.getFileName();

    // Results from the framework's trash, and moves that failed, end here.
    if (! trashed.isPlaceKnown())
        return "the system's trash doesn't say where it keeps " + name;

    // Only a real folder is renamed back; a link or a file in its place is refused.
    switch (CardBankFolders::kindOf (trashed.item))
    {
        case CardBankFolders::Kind::folder: break;
        case CardBankFolders::Kind::missing: return name + " is no longer in the trash";
        case CardBankFolders::Kind::link: return name + " in the trash is a link, which may point anywhere";
        case CardBankFolders::Kind::regularFile:
        case CardBankFolders::Kind::other: return name + " in the trash is not a folder";
    }

    const auto error = renameIfMissing (trashed.item, place);

    // Either error means something now stands at the place.
    if (error == EEXIST || error == ENOTEMPTY)
        return name + " is in use";

    if (error != 0)
        return name + " couldn't be taken back from the trash: " + CardBankFolders::whyNotWritten (place, error);

    return {};
}

void CardTrash::removeNote (const Trashed& trashed)
{
    // A note left behind names nothing, and file managers pass over such notes: the folder is back either way.
    if (CardBankFolders::kindOf (trashed.info) == CardBankFolders::Kind::regularFile)
        trashed.info.deleteFile();
}
} // namespace Vesk
