/*
 * Reads a card's folder tree into a CardFolder, each step bounded: the root is listed, the "Bank
 * N" folders are walked, and within each bank the info.txt, the slot folders "1" to "8" and
 * everything else are sorted apart. Listing goes through list, which on POSIX opens each folder
 * with O_NOFOLLOW and stats entries with AT_SYMLINK_NOFOLLOW, so below the root no link is
 * followed. In each slot the samples are ordered newest first, and only the front one's header is
 * read, from a bounded prefix seen through FileStartStream. Banks are read in name order, with
 * progress and the stop flag checked once per bank, then sorted by number for describe and
 * describeSpace to render.
 */
#include "bank/card/CardFolder.h"

#include "bank/writing/BankExporter.h"
#include "bank/writing/BankFolder.h"

#include <algorithm>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <sys/statvfs.h>
 #include <unistd.h>
#endif

#if JUCE_MAC
 #include <sys/mount.h>
#endif

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace Vesk
{
namespace
{
    // Enough for the chunks before a WAV's sound in nearly every file; more is read only for those that need it,
    // up to the largest header that is worth believing.
    constexpr size_t headerBounds[] = { 4096, 64 * 1024, 1024 * 1024 };
    // Caps how much of /proc/self/mountinfo is read when looking for the card's file system.
    constexpr size_t maxMountTableBytes = 1024 * 1024;
    // Only the first line of info.txt is shown; its bytes are kept as read, up to this bound.
    constexpr size_t maxInfoBytes = 4096;

    /** The first bytes of a file seen as the whole file: the chunk walk checks its sizes against the file's
        real size, and finds nothing past the bytes read. */
    class FileStartStream : public juce::InputStream
    {
    public:
        // Holds a reference to start, so the block must outlive the stream, as it does inside one
        // pass of readHeader's loop.
        FileStartStream (const juce::MemoryBlock& start, juce::int64 fileSize)
            : bytes (start),
              size (fileSize)
        {
        }

        // Reports the file's real size rather than the bytes held, so chunk sizes that fit the
        // real file pass the reader's checks.
        juce::int64 getTotalLength() override { return size; }
        bool isExhausted() override { return position >= (juce::int64) bytes.getSize(); }
        juce::int64 getPosition() override { return position; }

        // Any position from 0 to the file size is accepted, even past the bytes held; reads from
        // there return 0.
        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, size, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            // Negative when the position lies past the held bytes, hence the clamp: with 4096
            // bytes held and position 5000, available is 0 and read returns 0.
            const auto available = juce::jmax ((juce::int64) 0, (juce::int64) bytes.getSize() - position);
            const auto count = (int) juce::jmin ((juce::int64) maxBytes, available);

            if (count > 0)
                std::memcpy (destination, static_cast<const char*> (bytes.getData()) + position, (size_t) count);

            position += count;
            return count;
        }

    private:
        const juce::MemoryBlock& bytes;
        const juce::int64 size;
        juce::int64 position = 0;
    };

#if ! JUCE_WINDOWS
    // Valid UTF-8 is decoded as such; otherwise each byte becomes the character of the same code,
    // so byte 0xE9 shows as U+00E9, and isText reports which case was taken.
    juce::String nameAsText (const char* name, bool& isText)
    {
        const auto length = (int) std::strlen (name);
        isText = juce::CharPointer_UTF8::isValidString (name, length);

        if (isText)
            return juce::String::fromUTF8 (name, length);

        juce::String latin1;

        for (auto i = 0; i < length; ++i)
            latin1 += juce::String::charToString ((juce::juce_wchar) (unsigned char) name[i]);

        return latin1;
    }
#endif

    juce::String joined (const juce::String& relativePath, const juce::String& name)
    {
        return relativePath.isEmpty() ? name : relativePath + "/" + name;
    }

    // Case-sensitive, with at least one digit and nothing else after "Bank ": "Bank 07" passes,
    // "bank 3" and "Bank 3a" don't.
    bool isBankFolderName (const juce::String& name)
    {
        const auto number = name.fromFirstOccurrenceOf ("Bank ", false, false);
        return name.startsWith ("Bank ") && number.isNotEmpty() && number.containsOnly ("0123456789");
    }

    // Up to nine digits always fits an int; a longer string gets no number even when its value is
    // small, as "0000000007".
    std::optional<int> numberOf (const juce::String& digits)
    {
        if (digits.length() > 9)
            return std::nullopt;

        return digits.getIntValue();
    }

    // Exactly one character from '1' to '8'; "01" or "9" isn't a slot.
    bool isSlotFolderName (const juce::String& name)
    {
        return name.length() == 1 && name[0] >= '1' && name[0] <= '8';
    }

    // The platform's name for the file system holding the folder, or empty when it can't be told.
    juce::String fileSystemOf ([[maybe_unused]] const juce::File& folder)
    {
#if JUCE_LINUX
        // The mount that holds the folder is the one with the longest mount point above it.
        const auto table = BankFolder::readStart (juce::File ("/proc/self/mountinfo"), maxMountTableBytes);

        if (! table)
            return {};

        const auto path = folder.getFullPathName();
        juce::String best, type;

        for (const auto& line : juce::StringArray::fromLines (table->toString()))
        {
            const auto fields = juce::StringArray::fromTokens (line, " ", {});
            const auto separator = fields.indexOf ("-");

            // Lines too short to hold a mount point or a type after the "-" are skipped.
            if (fields.size() < 5 || separator < 0 || separator + 1 >= fields.size())
                continue;

            // Spaces in a mount point are written as \040.
            const auto mountPoint = fields[4].replace ("\\040", " ");
            // Matching on the mount point plus "/" keeps "/media/card" from claiming
            // "/media/card2/x".
            const auto holds = mountPoint == "/" || path == mountPoint || path.startsWith (mountPoint + "/");

            // With ">=" a later line for the same mount point wins over an earlier one.
            if (holds && mountPoint.length() >= best.length())
            {
                best = mountPoint;
                type = fields[separator + 1];
            }
        }

        return type;
#elif JUCE_MAC
        struct statfs info = {};
        return ::statfs (folder.getFullPathName().toRawUTF8(), &info) == 0 ? juce::String (info.f_fstypename)
                                                                           : juce::String();
#elif JUCE_WINDOWS
        // The drive root, as "E:\", which GetVolumeInformationW takes.
        const auto root = folder.getFullPathName().substring (0, 3);
        wchar_t name[MAX_PATH + 1] = {};

        if (GetVolumeInformationW (root.toWideCharPointer(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
            return juce::String (name);

        return {};
#else
        return {};
#endif
    }
}

// Needs a read layout; any other rate, depth, channel count, float data or container fails.
bool CardFolder::Sample::isInSamplersFormat() const noexcept
{
    return layout && layout->container == AudioDataLayout::Container::wav && ! layout->floatingPoint
        && layout->bitsPerSample == 16 && layout->numChannels == 1 && layout->sampleRate == 44100.0;
}

// For example 48000 Hz, 2 channels, 24-bit integer gives "48000 Hz stereo 24-bit"; 6 channels
// reads "6-channel".
juce::String CardFolder::Sample::formatDescription() const
{
    if (! layout)
        return {};

    const auto channels = layout->numChannels == 1 ? juce::String ("mono")
                        : layout->numChannels == 2 ? juce::String ("stereo")
                                                   : juce::String (layout->numChannels) + "-channel";

    return juce::String (juce::roundToInt (layout->sampleRate)) + " Hz " + channels + " "
         + juce::String (layout->bitsPerSample) + "-bit" + (layout->floatingPoint ? " float" : "");
}

// Frames over rate, so 88200 frames at 44100 Hz is 2 s; a zero or negative rate gives 0 instead of
// dividing.
double CardFolder::Sample::lengthInSeconds() const noexcept
{
    return layout && layout->sampleRate > 0.0 ? (double) layout->framesInFile() / layout->sampleRate : 0.0;
}

std::optional<std::vector<CardFolder::Entry>> CardFolder::list (const juce::File& folder,
                                                                const juce::String& relativePath)
{
    std::vector<Entry> entries;

#if JUCE_WINDOWS
    // On Windows an unreadable or missing folder is refused before iterating.
    if (! folder.isDirectory() || ! folder.hasReadAccess())
        return std::nullopt;

    for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        Entry entry;
        entry.file = item.getFile();
        entry.name = entry.file.getFileName();
        entry.relativePath = joined (relativePath, entry.name);
        // The link test comes first, so a link to a folder is typed as a link.
        entry.type = entry.file.isSymbolicLink() ? EntryType::link
                   : item.isDirectory()          ? EntryType::folder
                                                 : EntryType::file;
        entry.size = item.getFileSize();
        entry.modified = item.getModificationTime();
        entries.push_back (std::move (entry));
    }
#else
    // O_NOFOLLOW fails when the folder itself is a link, and O_DIRECTORY when it isn't a folder;
    // both give nothing.
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (descriptor < 0)
        return std::nullopt;

    // On success the directory stream owns the descriptor and closedir closes it; on failure it is
    // closed here.
    auto* const directory = ::fdopendir (descriptor);

    if (directory == nullptr)
    {
        ::close (descriptor);
        return std::nullopt;
    }

    while (const auto* item = ::readdir (directory))
    {
        if (std::strcmp (item->d_name, ".") == 0 || std::strcmp (item->d_name, "..") == 0)
            continue;

        // An entry that can't be stat'd, as one removed since readdir named it, is left out of the
        // listing.
        struct stat info = {};

        // The entry itself, never what a link points to.
        if (::fstatat (descriptor, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;

        Entry entry;
        entry.name = nameAsText (item->d_name, entry.nameIsText);
        entry.relativePath = joined (relativePath, entry.name);
        // A name that isn't UTF-8 gets an empty File, so nothing later can open it.
        entry.file = entry.nameIsText ? juce::File (folder.getFullPathName() + "/" + entry.name) : juce::File();
        entry.type = S_ISLNK (info.st_mode) ? EntryType::link
                   : S_ISDIR (info.st_mode) ? EntryType::folder
                   : S_ISREG (info.st_mode) ? EntryType::file
                                            : EntryType::other;
        // Only regular files carry a size; folders, links and others count as 0.
        entry.size = S_ISREG (info.st_mode) ? (juce::int64) info.st_size : 0;
        // st_mtime is in seconds; juce::Time wants milliseconds.
        entry.modified = juce::Time ((juce::int64) info.st_mtime * 1000);
        entries.push_back (std::move (entry));
    }

    ::closedir (directory);
#endif

    // The order of a listing is the file system's: sorted, a card reads the same on every run.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// Marks the header as read first, even when the file is passed over or unreadable. Bounds grow
// from 4 KB to 64 KB to 1 MB; the walk ends once a layout is found or the file proved shorter than
// the bound: a 10 KB file with no layout in 4 KB is read whole at the 64 KB pass and not again.
void CardFolder::readHeader (Sample& sample)
{
    sample.headerRead = true;

    if (! sample.entry.nameIsText || sample.entry.type != EntryType::file)
        return;

    for (const auto bound : headerBounds)
    {
        const auto start = BankFolder::readStart (sample.entry.file, bound);

        if (! start)
            return;

        sample.readable = true;
        // The size comes from the listing, not from the bytes read.
        FileStartStream stream (*start, sample.entry.size);
        sample.layout = AudioDataLayout::read (stream, AudioDataLayout::Container::wav);

        if (sample.layout || start->getSize() < bound)
            return;
    }
}

namespace
{
    // A slot whose folder can't be listed comes back empty with listed false.
    CardFolder::Slot readSlot (const CardFolder::Entry& folder, int number)
    {
        CardFolder::Slot slot;
        slot.number = number;
        slot.folder = folder;

        auto entries = CardFolder::list (folder.file, folder.relativePath);
        slot.listed = entries.has_value();

        for (auto& entry : entries.value_or (std::vector<CardFolder::Entry>()))
        {
            // A .wav that is a link or a folder, or whose name starts with '.', goes to others.
            const auto isWav = entry.name.endsWithIgnoreCase (".wav") && ! entry.name.startsWithChar ('.');

            if (isWav && entry.type == CardFolder::EntryType::file)
            {
                CardFolder::Sample sample;
                sample.entry = std::move (entry);
                slot.samples.push_back (std::move (sample));
            }
            else
                slot.others.push_back (std::move (entry));
        }

        // Of several, the newest is taken for the one the user meant; only its header is read, so that a
        // folder of thousands of samples costs no more than its listing.
        std::stable_sort (slot.samples.begin(), slot.samples.end(),
                          [] (const CardFolder::Sample& a, const CardFolder::Sample& b)
                          { return a.entry.modified > b.entry.modified; });

        // Every other sample keeps headerRead false and no layout.
        if (! slot.samples.empty())
            CardFolder::readHeader (slot.samples.front());

        return slot;
    }

    CardFolder::Bank readBank (const CardFolder::Entry& folder)
    {
        CardFolder::Bank bank;
        bank.folder = folder;
        // The text after "Bank ", kept as written so "07" and "7" stay apart even though both
        // number 7.
        bank.numberText = folder.name.fromFirstOccurrenceOf ("Bank ", false, false);
        bank.number = numberOf (bank.numberText);
        auto sawCommitNote = false;

        auto entries = CardFolder::list (folder.file, folder.relativePath);
        bank.listed = entries.has_value();

        for (auto& entry : entries.value_or (std::vector<CardFolder::Entry>()))
        {
            if (entry.name == "info.txt" && entry.type == CardFolder::EntryType::file)
            {
                if (auto start = BankFolder::readStart (entry.file, maxInfoBytes))
                {
                    bank.infoLine = BankFolder::firstLineOf (*start);
                    bank.infoBytes = std::move (*start);
                }

                bank.info = std::move (entry);
            }
            else if (isSlotFolderName (entry.name) && entry.type == CardFolder::EntryType::folder)
            {
                bank.slots.push_back (readSlot (entry, entry.name.getIntValue()));
            }
            else
            {
                // Only a staging-named "-commit.tmp" entry makes the bank ask ExportStaging for
                // interrupted replacements.
                sawCommitNote |= ExportStaging::isStagingName (entry.name) && entry.name.endsWith ("-commit.tmp");
                bank.others.push_back (std::move (entry));
            }
        }

        if (sawCommitNote)
            bank.interrupted = ExportStaging::interruptedReplacements (folder.file);

        // Of the two samples that an interrupted commit left, the slot keeps the one it put there.
        for (const auto& replacement : bank.interrupted)
            for (auto& slot : bank.slots)
            {
                auto& samples = slot.samples;
                const auto newer = std::find_if (samples.begin(), samples.end(),
                                                 [&] (const CardFolder::Sample& sample)
                                                 { return sample.entry.file == replacement.newer; });

                // The search runs in every slot, but only the replacement's own slot, holding its
                // newer file, is changed.
                if (slot.number != replacement.slotNumber || newer == samples.end())
                    continue;

                // Moves the newer file to the front and keeps the rest in order: [a, b, c] with c
                // newer becomes [c, a, b].
                std::rotate (samples.begin(), newer, newer + 1);

                // The previous front keeps the header already read for it.
                if (! samples.front().headerRead)
                    CardFolder::readHeader (samples.front());
            }

        return bank;
    }

    // One decimal; under 1 MB is shown in KB, so 512 bytes is "0.5 KB" and 1536 is "1.5 KB".
    juce::String sizeText (juce::int64 bytes)
    {
        if (bytes < 1024 * 1024)
            return juce::String ((double) bytes / 1024.0, 1) + " KB";

        if (bytes < (juce::int64) 1024 * 1024 * 1024)
            return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";

        return juce::String ((double) bytes / (1024.0 * 1024.0 * 1024.0), 1) + " GB";
    }
}

// A root that is a link is resolved once; a root that can't be listed gives nothing.
std::optional<CardFolder> CardFolder::read (const juce::File& root, const std::function<void (double)>& progress,
                                            const std::atomic<bool>* stop)
{
    CardFolder card;

    // The folder the user named may be a link; below it, none is followed.
    card.root = root.isSymbolicLink() ? root.getLinkedTarget() : root;
    auto rootEntries = list (card.root, {});

    if (! rootEntries)
        return std::nullopt;

    card.bytesFree = card.root.getBytesFreeOnVolume();
    card.bytesTotal = card.root.getVolumeTotalSize();
    card.fileSystem = fileSystemOf (card.root);

    std::vector<Entry> bankFolders;

    for (auto& entry : *rootEntries)
    {
        // A real "Bank N" folder is read; a link named "Bank 3" is not and falls to others by its
        // "bank" prefix. Root entries matching neither test are dropped unrecorded.
        if (isBankFolderName (entry.name) && entry.type == EntryType::folder)
            bankFolders.push_back (std::move (entry));
        else if (entry.name.startsWithIgnoreCase ("bank") || entry.name.startsWithChar ('.')
                 || entry.name.equalsIgnoreCase ("Thumbs.db") || entry.name.equalsIgnoreCase ("desktop.ini"))
            card.others.push_back (std::move (entry));
    }

    for (size_t i = 0; i < bankFolders.size(); ++i)
    {
        // Checked before each bank, so banks already read are kept and the rest are skipped.
        if (stop != nullptr && stop->load())
        {
            card.stopped = true;
            break;
        }

        card.banks.push_back (readBank (bankFolders[i]));

        // With four bank folders this reports 0.25, 0.5, 0.75 and 1.
        if (progress)
            progress ((double) (i + 1) / (double) bankFolders.size());
    }

    // A bank with no number ranks as -1, before "Bank 0"; equal numbers keep the name order of the
    // listing, so "Bank 07" stays before "Bank 7".
    std::stable_sort (card.banks.begin(), card.banks.end(),
                      [] (const Bank& a, const Bank& b) { return a.number.value_or (-1) < b.number.value_or (-1); });
    return card;
}

// Every slot from 1 to BankExporter::numSlots gets a line, "-" when its folder is missing or holds
// no sample; a listed sample shows the kept one's name, length when its layout is known, and size.
juce::StringArray CardFolder::describe() const
{
    juce::StringArray lines;

    for (const auto& bank : banks)
    {
        auto line = bank.folder.name;

        if (bank.infoLine)
            line << "  " << bank.infoLine->quoted();

        lines.add (line);

        for (int n = 1; n <= BankExporter::numSlots; ++n)
        {
            const auto slot = std::find_if (bank.slots.begin(), bank.slots.end(),
                                            [n] (const Slot& s) { return s.number == n; });
            auto slotLine = "  " + juce::String (n) + "  ";

            if (slot == bank.slots.end() || slot->samples.empty())
            {
                slotLine << "-";
            }
            else
            {
                const auto& sample = slot->samples.front();
                slotLine << sample.name() << "  ";

                if (sample.layout)
                    slotLine << juce::String (sample.lengthInSeconds(), 2) << " s  ";

                slotLine << sizeText (sample.entry.size);

                // Three samples add "(and 2 more)".
                if (slot->samples.size() > 1)
                    slotLine << "  (and " << (int) slot->samples.size() - 1 << " more)";
            }

            lines.add (slotLine);
        }
    }

    return lines;
}

juce::String CardFolder::describeSpace() const
{
    auto text = "Free: " + (bytesFree >= 0 ? sizeText (bytesFree) : juce::String ("unknown"));

    if (fileSystem.isNotEmpty())
        text << " on " << fileSystem;

    return text;
}
} // namespace Vesk
