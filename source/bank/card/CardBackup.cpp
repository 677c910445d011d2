/*
 * Backs a card's bank folders up into one uncompressed zip with a JSON manifest of each file's
 * path, size and SHA-256, and restores chosen banks from such a zip. A backup lists the banks,
 * writes the zip under a staged name in the backup file's folder while HashingCopy reads each file
 * once to copy and hash it, and commits it to the backup's name. A restore first checks the
 * manifest against the zip's entries and chooses banks. Then, under the card's lock, it rebuilds
 * them under staged names, verifying every file's hash. Last, it commits renames that set the
 * card's banks of the same numbers aside and put the new ones in their place.
 */
#include "bank/card/CardBackup.h"

#include "bank/card/CardBankFolders.h"
#include "bank/card/CardFileCopy.h"
#include "bank/card/CardLock.h"
#include "bank/card/CardStaging.h"
#include "bank/card/Crc32.h"
#include "bank/card/Sha256.h"

#include <array>
#include <map>
#include <set>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace Vesk
{
namespace
{
    // Written into every manifest and required on reading: a manifest with another format name or
    // version is refused.
    const juce::String formatName { "kelpo-card backup" };
    constexpr int formatVersion = 1;

    // A manifest of a full card is some hundred kilobytes: anything much larger is no manifest of ours.
    constexpr juce::int64 maxManifestBytes = 64 << 20;

    // The zip's entries, written one after another and listed again in its directory at the end.
    class StoredZipWriter
    {
    public:
        // The writer only appends to the stream and patches CRCs; it never closes it, so the
        // stream must outlive it.
        explicit StoredZipWriter (juce::FileOutputStream& outputStream)
            : out (outputStream)
        {
        }

        // A folder entry is its path with a trailing slash, size and CRC zero.
        bool addFolder (const juce::String& path) { return addHeader (path + "/", 0, 0, true); }

        // Streams the source into the zip; the sink sees each block. Returns false on a failed write.
        bool beginFile (const juce::String& path, juce::int64 size) { return addHeader (path, size, 0, false); }

        // The running CRC belongs to the last entry begun, so writes must come between its
        // beginFile and endFile.
        bool write (const void* data, size_t size)
        {
            entries.back().crc = Crc32::update (entries.back().crc, data, size);
            return out.write (data, size);
        }

        // The CRC goes back into the entry's header, now that it is known.
        bool endFile()
        {
            // Offset 14 is where addHeader put the CRC: after the 4-byte signature and five 2-byte
            // fields. The sizes are not patched, so the size given to beginFile must be exactly
            // what was written, which addFile checks.
            const auto end = out.getPosition();
            auto& entry = entries.back();
            return out.setPosition (entry.headerOffset + 14) && out.writeInt ((int) entry.crc) && out.setPosition (end);
        }

        bool finish()
        {
            // The central directory repeats each entry in the order added, pointing back to its
            // header through headerOffset, and the end record gives the count, the directory's
            // size and its start.
            const auto directoryStart = out.getPosition();

            for (const auto& e : entries)
            {
                const auto name = e.path.toUTF8();
                const auto nameBytes = (int) name.sizeInBytes() - 1;
                out.writeInt (0x02014b50);
                out.writeShort ((short) (3 << 8 | 20)); // made on Unix, so that the modes below count
                out.writeShort (20);
                out.writeShort ((short) utf8Names);
                out.writeShort (0); // stored
                out.writeShort ((short) dosTime);
                out.writeShort ((short) dosDate);
                out.writeInt ((int) e.crc);
                out.writeInt ((int) e.size);
                out.writeInt ((int) e.size);
                out.writeShort ((short) nameBytes);
                out.writeShort (0);
                out.writeShort (0);
                out.writeShort (0);
                out.writeShort (0);
                // External attributes: the Unix mode in the upper 16 bits, 040755 for folders and
                // 0100644 for files, plus the DOS directory bit for folders.
                out.writeInt ((int) ((e.isFolder ? 040755u : 0100644u) << 16 | (e.isFolder ? 0x10u : 0u)));
                out.writeInt ((int) e.headerOffset);
                out.write (name.getAddress(), (size_t) nameBytes);
            }

            const auto directoryEnd = out.getPosition();
            out.writeInt (0x06054b50);
            out.writeShort (0);
            out.writeShort (0);
            // The count is a 16-bit field, which is why backUp refuses more than 65000 entries.
            out.writeShort ((short) entries.size());
            out.writeShort ((short) entries.size());
            out.writeInt ((int) (directoryEnd - directoryStart));
            out.writeInt ((int) directoryStart);
            out.writeShort (0);
            // Only the stream's status after all the writes decides the result.
            return out.getStatus().wasOk();
        }

    private:
        // General-purpose flag bit 11: the names are UTF-8.
        static constexpr int utf8Names = 0x0800;

        struct Entry
        {
            juce::String path;
            juce::int64 size = 0, headerOffset = 0;
            juce::uint32 crc = 0;
            bool isFolder = false;
        };

        bool addHeader (const juce::String& path, juce::int64 size, juce::uint32 crc, bool isFolder)
        {
            // The entry's offset is taken before its header is written, so endFile and the
            // directory can find that header.
            entries.push_back ({ path, size, out.getPosition(), crc, isFolder });
            const auto name = path.toUTF8();
            const auto nameBytes = (int) name.sizeInBytes() - 1;
            out.writeInt (0x04034b50);
            out.writeShort (20);
            out.writeShort ((short) utf8Names);
            out.writeShort (0);
            out.writeShort ((short) dosTime);
            out.writeShort ((short) dosDate);
            // Files get zero here; endFile writes their real CRC once the data is through.
            out.writeInt ((int) crc);
            out.writeInt ((int) size);
            out.writeInt ((int) size);
            out.writeShort ((short) nameBytes);
            out.writeShort (0);
            return out.write (name.getAddress(), (size_t) nameBytes);
        }

        juce::FileOutputStream& out;
        std::vector<Entry> entries;
        const juce::Time now = juce::Time::getCurrentTime();
        // Time in DOS form, in two-second steps: 13:45:30 gives (13 << 11) | (45 << 5) | 15 =
        // 28079.
        const int dosTime = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() / 2);
        // The framework's months count from zero, hence the +1; a clock set before 1980 is clamped
        // to 1980.
        const int dosDate = ((juce::jmax (1980, now.getYear()) - 1980) << 9) | ((now.getMonth() + 1) << 5)
                          | now.getDayOfMonth();
    };

    // A path the manifest may name: inside a bank folder of the card, nothing that climbs out of it.
    bool isPathInBank (const juce::String& path)
    {
        const auto parts = juce::StringArray::fromTokens (path, "/", {});

        // The first part must be a bank folder's name, for which numberOf returns nonzero;
        // backslashes, colons and a leading slash are refused.
        if (parts.isEmpty() || CardBankFolders::numberOf (parts[0]) == 0 || path.containsAnyOf ("\\:")
            || path.startsWith ("/"))
            return false;

        for (const auto& part : parts)
            if (part.isEmpty() || part == "." || part == ".." || part.containsAnyOf ("\r\n"))
                return false;

        return true;
    }

    juce::String bankOf (const juce::String& path)
    {
        // A path with no slash is its own bank.
        return path.upToFirstOccurrenceOf ("/", false, false);
    }

    struct ManifestFile
    {
        juce::String path, sha256;
        juce::int64 size = 0;
    };

    struct Manifest
    {
        juce::StringArray folders;
        std::vector<ManifestFile> files;
    };

    // Empty when the manifest is whole, or why not.
    juce::String readManifest (juce::ZipFile& zip, Manifest& manifest)
    {
        const auto* entry = zip.getEntry (CardBackup::manifestName);

        if (entry == nullptr)
            return "it has no manifest";

        // The size is checked before the entry is read, since the whole manifest is then loaded
        // into one string.
        if (entry->uncompressedSize > maxManifestBytes)
            return "its manifest is too large";

        const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (*entry));

        if (stream == nullptr)
            return "its manifest can't be read";

        const auto json = juce::JSON::parse (stream->readEntireStreamAsString());

        // Text that doesn't parse gives no format string and fails here too.
        if (json["format"].toString() != formatName || (int) json["version"] != formatVersion)
            return "its manifest is not one this program reads";

        // A missing array leaves that list empty.
        if (const auto* folders = json["folders"].getArray())
            for (const auto& folder : *folders)
                manifest.folders.add (folder.toString());

        if (const auto* files = json["files"].getArray())
            for (const auto& file : *files)
                manifest.files.push_back (
                    { file["path"].toString(), file["sha256"].toString(), (juce::int64) file["size"] });

        for (const auto& path : manifest.folders)
            if (! isPathInBank (path))
                return "its manifest names " + path.quoted() + ", which is no place in a bank";

        // The set starts with the folders, so a file named like a folder counts as named twice.
        std::set<juce::String> seen (manifest.folders.begin(), manifest.folders.end());

        for (const auto& file : manifest.files)
        {
            // 64 is the length of a SHA-256 in hex.
            if (! isPathInBank (file.path) || file.size < 0 || file.sha256.length() != 64)
                return "its manifest names " + file.path.quoted() + ", which is no file in a bank";

            // A second entry of one name would be written over the first, or into it.
            if (! seen.insert (file.path).second)
                return "its manifest names " + file.path.quoted() + " twice";
        }

        return {};
    }

    // The staged backup is in the backup file's folder, not the card's: a refusal there names that folder.
    const juce::String backupFolderText { "the backup file's folder" };

    // Each read and write moves at most 1 MiB.
    constexpr size_t blockBytes = 1 << 20;

    // One read of each file both copies and hashes it; the progress counts the bytes of the whole operation.
    class HashingCopy
    {
    public:
        using Write = std::function<bool (const void*, size_t)>;

        struct Result
        {
            juce::int64 bytes = 0;
            juce::String sha256;
            bool stopped = false, writeFailed = false;
        };

        // One copier serves a whole operation, so bytesDone runs across every file and the
        // progress counts the whole operation.
        HashingCopy (const CardProgress& progressToReport, juce::int64 bytesInAll, const std::atomic<bool>& stop)
            : progress (progressToReport),
              totalBytes (bytesInAll),
              cancelled (stop),
              block (blockBytes)
        {
        }

        // At most size bytes of the source; fewer when it ends early.
        Result copy (juce::InputStream& source, juce::int64 size, const Write& write)
        {
            Result result;
            Sha256 hash;

            while (result.bytes < size)
            {
                // Checked before each block, so a stop takes effect within one block.
                if (cancelled.load())
                {
                    result.stopped = true;
                    return result;
                }

                const auto got = source.read (block.data(),
                                              (int) juce::jmin ((juce::int64) block.size(), size - result.bytes));

                // A source that ends early leaves result.bytes below size, which the callers treat
                // as a fault.
                if (got <= 0)
                    break;

                hash.update (block.data(), (size_t) got);

                if (! write (block.data(), (size_t) got))
                {
                    result.writeFailed = true;
                    return result;
                }

                result.bytes += got;
                bytesDone += got;

                if (progress && totalBytes > 0)
                    progress (0.99 * (double) bytesDone / (double) totalBytes);
            }

            // The hash covers exactly the bytes that were read and written.
            result.sha256 = Sha256::toHexString (hash.finish());
            return result;
        }

    private:
        const CardProgress& progress;
        const juce::int64 totalBytes;
        const std::atomic<bool>& cancelled;
        std::vector<char> block;
        juce::int64 bytesDone = 0;
    };

    struct BankToBackUp
    {
        juce::File folder;
        CardFileCopy::Plan plan;
    };

    struct BackupContents
    {
        std::vector<BankToBackUp> banks;
        juce::int64 totalBytes = 0;

        // What the zip's headers and directory take besides the files, at most.
        juce::int64 entryBytes = 0;
        size_t entryCount = 0;
    };

    // Every real bank folder of the card with what it holds; what is left out goes into the notices.
    BackupContents listContents (const juce::File& card, juce::StringArray& notices)
    {
        BackupContents contents;

        for (const auto& bank : CardBankFolders::list (card))
        {
            // Anything that is not a real folder, by CardBankFolders::kindOf, is left out with a
            // notice.
            if (CardBankFolders::kindOf (bank.folder) != CardBankFolders::Kind::folder)
            {
                notices.add ("Left out " + bank.folder.getFileName() + " (not a folder of the card)");
                continue;
            }

            contents.banks.push_back ({ bank.folder, CardFileCopy::plan (bank.folder) });
            const auto& plan = contents.banks.back().plan;
            // One entry for the bank folder itself, plus one for each subfolder and each file.
            const auto entries = 1 + plan.folders.size() + plan.files.size();
            contents.totalBytes += plan.totalBytes;
            contents.entryCount += (size_t) entries;
            // 46 and 30 are the fixed sizes of the directory record and the local header as
            // written above, and each of the two is allowed 300 bytes of name.
            contents.entryBytes += entries * (46 + 30 + 2 * 300);

            for (const auto& leftOut : plan.leftOut)
                notices.add ("Left out " + bank.folder.getFileName() + "/" + leftOut);
        }

        return contents;
    }

    // The zip of the banks, each file copied and hashed in one read, and the manifest of them last.
    class BackupWriting
    {
    public:
        BackupWriting (const juce::File& stagedFile, HashingCopy& copyToUse)
            : staged (stagedFile),
              copier (copyToUse)
        {
        }

        // Empty when the whole backup is in the file and on the disk, or why not.
        juce::String write (const BackupContents& contents)
        {
            // The stream is opened on the staged file when this object is built, so failing to
            // open it is found here.
            if (! out.openedOk())
                return whyNot();

            for (const auto& bank : contents.banks)
                if (const auto problem = addBank (bank); problem.isNotEmpty())
                    return problem;

            // The manifest goes last, so it lists exactly the folders and files that were written.
            if (! addManifest() || ! zip.finish())
                return whyNot();

            // Reaches the disk before it takes the backup's name.
            out.flush();
            return out.getStatus().wasOk() ? juce::String() : whyNot();
        }

    private:
        juce::String whyNot() const
        {
            return CardBankFolders::whyNotWritten (staged, out.getStatus(), backupFolderText);
        }

        bool addFolder (const juce::String& path)
        {
            // Each folder added is also listed for the manifest.
            folders.add (path);
            return zip.addFolder (path);
        }

        juce::String addBank (const BankToBackUp& bank)
        {
            const auto bankName = bank.folder.getFileName();

            if (! addFolder (bankName))
                return whyNot();

            for (const auto& sub : bank.plan.folders)
                if (! addFolder (bankName + "/" + sub))
                    return whyNot();

            // plan.files and plan.sizes are read side by side by index.
            for (int i = 0; i < bank.plan.files.size(); ++i)
                if (const auto problem = addFile (bank.folder, bank.plan.files[i], bank.plan.sizes[i]);
                    problem.isNotEmpty())
                    return problem;

            return {};
        }

        juce::String addFile (const juce::File& bankFolder, const juce::String& relativePath, juce::int64 size)
        {
            const auto path = bankFolder.getFileName() + "/" + relativePath;
            const auto in = CardFileCopy::openRegularFile (CardBankFolders::childOf (bankFolder, relativePath));

            if (in == nullptr)
                return path + " can't be read";

            // The planned size goes into the header before a byte is read; a file of another size
            // is then refused below.
            if (! zip.beginFile (path, size))
                return whyNot();

            const auto copied = copier.copy (
                *in, size, [this] (const void* data, size_t bytes) { return zip.write (data, bytes); });

            if (copied.stopped)
                return CardFileCopy::stoppedText;

            if (copied.writeFailed)
                return whyNot();

            // A file that changed between the plan and its read would be in the backup torn.
            if (copied.bytes != size || ! in->isExhausted())
                return path + " changed while it was backed up";

            if (! zip.endFile())
                return whyNot();

            // The var shares ownership of the object, so it lives on in files.
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("path", path);
            entry->setProperty ("size", size);
            entry->setProperty ("sha256", copied.sha256);
            files.add (juce::var (entry));
            return {};
        }

        bool addManifest()
        {
            auto* manifest = new juce::DynamicObject();
            manifest->setProperty ("format", formatName);
            manifest->setProperty ("version", formatVersion);
            manifest->setProperty ("folders", folders);
            manifest->setProperty ("files", files);
            const auto text = juce::JSON::toString (juce::var (manifest), false).toStdString();

            // The text is complete, so its size is known when the header is written.
            return zip.beginFile (CardBackup::manifestName, (juce::int64) text.size())
                && zip.write (text.data(), text.size()) && zip.endFile();
        }

        // staged and copier must stay declared before out and zip: out opens staged, and zip wraps
        // out, in that order of construction.
        const juce::File staged;
        HashingCopy& copier;

        // Buffered for the entries' small header fields; a block of a file goes through in one write.
        juce::FileOutputStream out { staged, 64 * 1024 };
        StoredZipWriter zip { out };
        juce::Array<juce::var> files, folders;
    };

    // The zip's entries by name: the framework finds one by name by reading through all of them.
    using ZipEntries = std::map<juce::String, const juce::ZipFile::ZipEntry*>;

    ZipEntries entriesOf (juce::ZipFile& zip)
    {
        ZipEntries entries;

        // With duplicate names, emplace keeps the first entry.
        for (int i = 0; i < zip.getNumEntries(); ++i)
            entries.emplace (zip.getEntry (i)->filename, zip.getEntry (i));

        return entries;
    }

    // Empty when every entry of the zip is one the manifest vouches for, and every file it names is there.
    juce::String checkEntries (const ZipEntries& entries, const Manifest& manifest)
    {
        std::set<juce::String> listed (manifest.folders.begin(), manifest.folders.end());

        for (const auto& file : manifest.files)
            listed.insert (file.path);

        // Folder entries end in a slash, trimmed off for the lookup: "Bank 1/Kits/" is looked up
        // as "Bank 1/Kits".
        for (const auto& [name, entry] : entries)
            if (name != CardBackup::manifestName && listed.count (name.trimCharactersAtEnd ("/")) == 0)
                return "The backup is damaged: " + name + " is not in its manifest";

        for (const auto& file : manifest.files)
            if (entries.count (file.path) == 0)
                return "The backup is damaged: " + file.path + " is missing from it";

        return {};
    }

    // The bank folders to restore, by name as the backup holds them, into chosen; or why there are none.
    juce::String chooseBanks (const Manifest& manifest, const juce::Array<int>& banks, juce::StringArray& chosen)
    {
        for (const auto& folder : manifest.folders)
            if (! folder.containsChar ('/') && (banks.isEmpty() || banks.contains (CardBankFolders::numberOf (folder))))
                chosen.add (folder);

        for (const auto number : banks)
            if (! std::any_of (chosen.begin(), chosen.end(),
                               [number] (const juce::String& f) { return CardBankFolders::numberOf (f) == number; }))
                return "The backup holds no Bank " + juce::String (number);

        return chosen.isEmpty() ? "The backup holds no bank" : juce::String();
    }

    // The chosen banks, made whole under staged names in the card; every file verified as it is written.
    class RestoreStaging
    {
    public:
        RestoreStaging (juce::ZipFile& zipToRead, const ZipEntries& entriesOfZip, const Manifest& manifestOfZip,
                        const juce::StringArray& banks, CardStaging& staging, HashingCopy& copyToUse)
            : zip (zipToRead),
              entries (entriesOfZip),
              manifest (manifestOfZip),
              chosen (banks),
              copier (copyToUse)
        {
            // Staged names go by position among the chosen banks, so two banks never share one.
            for (int i = 0; i < chosen.size(); ++i)
                stagedFolders[chosen[i]] = staging.fileFor ("bank-" + juce::String (i));
        }

        // Only chosen banks have a staged folder; any other name throws.
        juce::File stagedFolder (const juce::String& bank) const { return stagedFolders.at (bank); }

        // Empty when all are made; stoppedText when stopped, or stopped as if killed after so many files.
        juce::String make (int killedAfterFiles, bool& killed)
        {
            if (const auto problem = makeFolders(); problem.isNotEmpty())
                return problem;

            auto filesDone = 0;

            for (const auto& file : manifest.files)
            {
                if (! chosen.contains (bankOf (file.path)))
                    continue;

                // Checked before the file is restored, so zero stops before any file is written; a
                // count never reached never stops it.
                if (filesDone == killedAfterFiles)
                {
                    killed = true;
                    return CardFileCopy::stoppedText;
                }

                if (const auto problem = restoreFile (file); problem.isNotEmpty())
                    return problem;

                ++filesDone;
            }

            return {};
        }

    private:
        juce::File stagedPath (const juce::String& path) const
        {
            const auto bank = bankOf (path);
            // The bank's own path maps to its staged folder, and anything under it to the same
            // place under that folder.
            return path == bank ? stagedFolders.at (bank)
                                : CardBankFolders::childOf (stagedFolders.at (bank),
                                                            path.fromFirstOccurrenceOf ("/", false, false));
        }

        juce::String makeFolders() const
        {
            for (const auto& folder : manifest.folders)
            {
                if (! chosen.contains (bankOf (folder)))
                    continue;

                const auto made = stagedPath (folder);

                // A folder whose parents are missing still comes out whole, since the framework
                // makes parents as well.
                if (const auto result = made.createDirectory(); result.failed())
                    return CardBankFolders::whyNotWritten (made, result);
            }

            return {};
        }

        juce::String restoreFile (const ManifestFile& file)
        {
            const auto* entry = entries.at (file.path);
            const auto target = stagedPath (file.path);

            // The size the zip gives is compared before any byte is read.
            if (entry->uncompressedSize != file.size)
                return "The backup is damaged: " + file.path + " is not the size its manifest says";

            const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (*entry));

            if (in == nullptr)
                return "The backup is damaged: " + file.path + " can't be read from it";

            // The parent is made here too, for a file whose folder came before it in no folder
            // entry.
            if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
                return CardBankFolders::whyNotWritten (target.getParentDirectory(), made);

            juce::FileOutputStream out (target, 0);

            if (! out.openedOk())
                return CardBankFolders::whyNotWritten (target, out.getStatus());

            const auto copied = copier.copy (
                *in, file.size, [&out] (const void* data, size_t bytes) { return out.write (data, bytes); });

            if (copied.stopped)
                return CardFileCopy::stoppedText;

            if (copied.writeFailed)
                return CardBankFolders::whyNotWritten (target, out.getStatus());

            // The hash is taken over the bytes written; a mismatch stops the restore before
            // anything is committed.
            if (copied.bytes != file.size || copied.sha256 != file.sha256)
                return "The backup is damaged: " + file.path + " doesn't match its manifest";

            return {};
        }

        juce::ZipFile& zip;
        const ZipEntries& entries;
        const Manifest& manifest;
        const juce::StringArray& chosen;
        HashingCopy& copier;
        std::map<juce::String, juce::File> stagedFolders;
    };

    // Each bank in the place of the card's of its number; those go aside, and are removed after.
    std::vector<CardStaging::Rename> restoreRenames (const juce::File& card, const juce::StringArray& chosen,
                                                     const RestoreStaging& made, const CardStaging& staging)
    {
        std::vector<CardStaging::Rename> renames;
        std::set<juce::String> setAside;
        const auto onCard = CardBankFolders::list (card);

        for (const auto& bank : chosen)
        {
            const auto number = CardBankFolders::numberOf (bank);

            // Every card folder with the chosen bank's number goes aside, under "old-" and the
            // count so far; the set keeps one folder from being moved twice.
            for (const auto& old : onCard)
                if (old.number == number && setAside.insert (old.folder.getFullPathName()).second)
                    renames.push_back ({ old.folder, staging.fileFor ("old-" + juce::String ((int) setAside.size())) });

            // The new bank's rename comes after its old ones, so its name is free when it is moved
            // in.
            renames.push_back ({ made.stagedFolder (bank), CardBankFolders::childOf (card, bank) });
        }

        return renames;
    }

    juce::int64 bytesOf (const Manifest& manifest, const juce::StringArray& banks)
    {
        juce::int64 bytes = 0;

        // Only the chosen banks' bytes count, so the progress reaches 0.99 at the last chosen
        // file.
        for (const auto& file : manifest.files)
            if (banks.contains (bankOf (file.path)))
                bytes += file.size;

        return bytes;
    }

    CardOutcome stoppedOutcome()
    {
        // What both operations report when they were stopped.
        return { false, {}, {}, true, false };
    }
} // namespace

CardOutcome CardBackup::backUp (const juce::File& card, const juce::File& backupFile, const CardProgress& progress)
{
    if (CardBankFolders::kindOf (card) != CardBankFolders::Kind::folder)
        return CardOutcome::failed (card.getFullPathName() + " is not a folder");

    const auto folder = backupFile.getParentDirectory();

    if (! folder.isDirectory())
        return CardOutcome::failed (folder.getFullPathName() + " is not a folder");

    // The card is read while no other operation changes it, and the backup's folder is cleaned of no one's
    // staged file but a killed backup's.
    const CardLock cardLock (card);
    const CardLock folderLock (folder);

    // When the backup goes into the card folder itself, the card's lock is enough.
    if (! cardLock.isHeld() || (folder != card && ! folderLock.isHeld()))
        return CardOutcome::failed ("another operation is at work on this card");

    CardOutcome outcome;
    const auto contents = listContents (card, outcome.notices);

    if (contents.banks.empty())
        return CardOutcome::failed ("there is no bank in " + card.getFullPathName());

    // Both limits are checked before anything is written: the total size against maxBackupBytes,
    // and the count against the directory's 16-bit field.
    if (contents.totalBytes + contents.entryBytes > maxBackupBytes || contents.entryCount > 65000)
        return CardOutcome::failed ("the banks are more than one backup file holds ("
                                    + juce::File::descriptionOfSizeInBytes (maxBackupBytes) + ")");

    // Leftovers go before a new staging starts, under the lock, so nothing now in use is removed.
    CardStaging::removeLeftovers (folder);
    CardStaging staging (folder);
    const auto staged = staging.fileFor ("backup");
    HashingCopy copier (progress, contents.totalBytes, cancelled);
    // The temporary BackupWriting is destroyed at the end of this statement, closing the staged
    // file before it is committed.
    const auto problem = BackupWriting (staged, copier).write (contents);

    if (problem == CardFileCopy::stoppedText)
        return stoppedOutcome();

    if (problem.isNotEmpty())
        return CardOutcome::failed ("The backup couldn't be made: " + problem);

    // The staged file takes the backup's name only once it is whole.
    if (const auto why = staging.commit ({ { staged, backupFile } }); why.isNotEmpty())
        return CardOutcome::failed (why);

    // The final 1.0 comes only after the commit.
    if (progress)
        progress (1.0);

    outcome.done = true;
    return outcome;
}

CardOutcome CardBackup::restore (const juce::File& backupFile, const juce::File& card, const juce::Array<int>& banks,
                                 const CardProgress& progress)
{
    if (CardBankFolders::kindOf (card) != CardBankFolders::Kind::folder)
        return CardOutcome::failed (card.getFullPathName() + " is not a folder");

    if (CardBankFolders::kindOf (backupFile) != CardBankFolders::Kind::regularFile)
        return CardOutcome::failed (backupFile.getFullPathName() + " is not a file");

    juce::ZipFile zip (backupFile);
    Manifest manifest;

    // The zip is read and checked before the lock is taken; nothing on the card changes until
    // later.
    if (const auto why = readManifest (zip, manifest); why.isNotEmpty())
        return CardOutcome::failed (backupFile.getFileName() + " is no backup that can be restored: " + why);

    const auto entries = entriesOf (zip);

    if (const auto why = checkEntries (entries, manifest); why.isNotEmpty())
        return CardOutcome::failed (why);

    juce::StringArray chosen;

    if (const auto why = chooseBanks (manifest, banks, chosen); why.isNotEmpty())
        return CardOutcome::failed (why);

    // The lock covers everything that writes to the card.
    const CardLock lock (card);

    if (! lock.isHeld())
        return CardOutcome::failed ("another operation is at work on this card");

    CardStaging::removeLeftovers (card);
    CardStaging staging (card);
    HashingCopy copier (progress, bytesOf (manifest, chosen), cancelled);
    RestoreStaging made (zip, entries, manifest, chosen, staging, copier);
    auto killed = false;
    // Whatever the outcome, the staged banks are only moved into place by commitRestore.
    const auto problem = made.make (killedAfterFiles, killed);

    // After a stop made as if killed, the staging is abandoned.
    if (killed)
        staging.abandon();

    if (problem == CardFileCopy::stoppedText)
        return stoppedOutcome();

    // Messages that blame the backup are kept as they are; any other is marked as having restored
    // nothing.
    if (problem.isNotEmpty())
        return CardOutcome::failed (problem.startsWith ("The backup") ? problem : "Nothing was restored: " + problem);

    // The staged files reach the disk before any rename makes them the card's banks.
    CardStaging::flushToDisk (card);
    return commitRestore (staging, restoreRenames (card, chosen, made, staging), progress);
}

CardOutcome CardBackup::commitRestore (CardStaging& staging, const std::vector<CardStaging::Rename>& renames,
                                       const CardProgress& progress)
{
    // The last point where a stop is taken before the renames begin.
    if (cancelled)
        return stoppedOutcome();

    // Steps of the commit are compared with killedBeforeCommitStep, so it can stop at that step as
    // a kill would.
    const auto killedAt = [this] (int step) { return step == killedBeforeCommitStep; };

    if (const auto why = staging.commit (renames, killedAt); why.isNotEmpty())
        return CardOutcome::failed ("Nothing was restored: " + why);

    // A commit stopped this way is reported as stopped, not as done.
    if (staging.wasKilled())
        return stoppedOutcome();

    if (progress)
        progress (1.0);

    return { true, {}, {}, false, cancelled.load() };
}
} // namespace Vesk
