#include "bank/card/CardBackup.h"

#include "bank/card/CardBankFolders.h"
#include "bank/card/CardFileCopy.h"
#include "bank/card/CardLock.h"
#include "bank/card/CardStaging.h"
#include "bank/card/CopyingInputStream.h"

#include <juce_cryptography/juce_cryptography.h>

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
    const juce::String formatName { "kelpo-card backup" };
    constexpr int formatVersion = 1;

    // A manifest of a full card is some hundred kilobytes: anything much larger is no manifest of ours.
    constexpr juce::int64 maxManifestBytes = 64 << 20;

    // Eight tables, so that the sum takes eight bytes a step: a byte at a time it would cost as much as the
    // copy itself.
    using CrcTables = std::array<std::array<juce::uint32, 256>, 8>;

    const CrcTables& crcTables()
    {
        static const auto tables = []
        {
            CrcTables t {};

            for (juce::uint32 i = 0; i < 256; ++i)
            {
                auto c = i;

                for (int k = 0; k < 8; ++k)
                    c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

                t[0][i] = c;
            }

            for (juce::uint32 i = 0; i < 256; ++i)
                for (size_t k = 1; k < 8; ++k)
                    t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];

            return t;
        }();

        return tables;
    }

    juce::uint32 updateCrc (juce::uint32 crc, const void* data, size_t size)
    {
        const auto& t = crcTables();
        auto c = ~crc;
        auto* p = static_cast<const juce::uint8*> (data);

        for (; size >= 8; size -= 8, p += 8)
        {
            const auto low = c ^ juce::ByteOrder::littleEndianInt (p);
            const auto high = juce::ByteOrder::littleEndianInt (p + 4);
            c = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24]
              ^ t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^ t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
        }

        for (; size > 0; --size, ++p)
            c = t[0][(c ^ *p) & 0xff] ^ (c >> 8);

        return ~c;
    }

    // The zip's entries, written one after another and listed again in its directory at the end.
    class StoredZipWriter
    {
    public:
        explicit StoredZipWriter (juce::FileOutputStream& outputStream)
            : out (outputStream)
        {
        }

        bool addFolder (const juce::String& path) { return addHeader (path + "/", 0, 0, true); }

        // Streams the source into the zip; the sink sees each block. Returns false on a failed write.
        bool beginFile (const juce::String& path, juce::int64 size) { return addHeader (path, size, 0, false); }

        bool write (const void* data, size_t size)
        {
            entries.back().crc = updateCrc (entries.back().crc, data, size);
            return out.write (data, size);
        }

        // The CRC goes back into the entry's header, now that it is known.
        bool endFile()
        {
            const auto end = out.getPosition();
            auto& entry = entries.back();
            return out.setPosition (entry.headerOffset + 14) && out.writeInt ((int) entry.crc) && out.setPosition (end);
        }

        bool finish()
        {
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
                out.writeInt ((int) ((e.isFolder ? 040755u : 0100644u) << 16 | (e.isFolder ? 0x10u : 0u)));
                out.writeInt ((int) e.headerOffset);
                out.write (name.getAddress(), (size_t) nameBytes);
            }

            const auto directoryEnd = out.getPosition();
            out.writeInt (0x06054b50);
            out.writeShort (0);
            out.writeShort (0);
            out.writeShort ((short) entries.size());
            out.writeShort ((short) entries.size());
            out.writeInt ((int) (directoryEnd - directoryStart));
            out.writeInt ((int) directoryStart);
            out.writeShort (0);
            return out.getStatus().wasOk();
        }

    private:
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
            entries.push_back ({ path, size, out.getPosition(), crc, isFolder });
            const auto name = path.toUTF8();
            const auto nameBytes = (int) name.sizeInBytes() - 1;
            out.writeInt (0x04034b50);
            out.writeShort (20);
            out.writeShort ((short) utf8Names);
            out.writeShort (0);
            out.writeShort ((short) dosTime);
            out.writeShort ((short) dosDate);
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
        const int dosTime = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() / 2);
        const int dosDate = ((juce::jmax (1980, now.getYear()) - 1980) << 9) | ((now.getMonth() + 1) << 5)
                          | now.getDayOfMonth();
    };

    // A path the manifest may name: inside a bank folder of the card, nothing that climbs out of it.
    bool isPathInBank (const juce::String& path)
    {
        const auto parts = juce::StringArray::fromTokens (path, "/", {});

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

        if (entry->uncompressedSize > maxManifestBytes)
            return "its manifest is too large";

        const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (*entry));

        if (stream == nullptr)
            return "its manifest can't be read";

        const auto json = juce::JSON::parse (stream->readEntireStreamAsString());

        if (json["format"].toString() != formatName || (int) json["version"] != formatVersion)
            return "its manifest is not one this program reads";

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

        std::set<juce::String> seen (manifest.folders.begin(), manifest.folders.end());

        for (const auto& file : manifest.files)
        {
            if (! isPathInBank (file.path) || file.size < 0 || file.sha256.length() != 64)
                return "its manifest names " + file.path.quoted() + ", which is no file in a bank";

            // A second entry of one name would be written over the first, or into it.
            if (! seen.insert (file.path).second)
                return "its manifest names " + file.path.quoted() + " twice";
        }

        return {};
    }
}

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

    if (! cardLock.isHeld() || (folder != card && ! folderLock.isHeld()))
        return CardOutcome::failed ("another operation is at work on this card");

    CardOutcome outcome;
    struct Bank
    {
        juce::File folder;
        CardFileCopy::Plan plan;
    };
    std::vector<Bank> banks;
    juce::int64 totalBytes = 0, entryBytes = 0;
    size_t entryCount = 0;

    for (const auto& bank : CardBankFolders::list (card))
    {
        if (CardBankFolders::kindOf (bank.folder) != CardBankFolders::Kind::folder)
        {
            outcome.notices.add ("Left out " + bank.folder.getFileName() + " (not a folder of the card)");
            continue;
        }

        banks.push_back ({ bank.folder, CardFileCopy::plan (bank.folder) });
        const auto& plan = banks.back().plan;
        totalBytes += plan.totalBytes;
        entryCount += 1 + (size_t) plan.folders.size() + (size_t) plan.files.size();
        entryBytes += (1 + plan.folders.size() + plan.files.size()) * (46 + 30 + 2 * 300);

        for (const auto& leftOut : plan.leftOut)
            outcome.notices.add ("Left out " + bank.folder.getFileName() + "/" + leftOut);
    }

    if (banks.empty())
        return CardOutcome::failed ("there is no bank in " + card.getFullPathName());

    if (totalBytes + entryBytes > maxBackupBytes || entryCount > 65000)
        return CardOutcome::failed ("the banks are more than one backup file holds ("
                                    + juce::File::descriptionOfSizeInBytes (maxBackupBytes) + ")");

    CardStaging::removeLeftovers (folder);
    CardStaging staging (folder);
    const auto staged = staging.fileFor ("backup");
    juce::int64 bytesDone = 0;

    const auto problem = [&]() -> juce::String
    {
        juce::FileOutputStream out (staged, 0);

        if (! out.openedOk())
            return CardBankFolders::whyNotWritten (staged, out.getStatus());

        StoredZipWriter zip (out);
        auto files = juce::Array<juce::var>();
        auto folders = juce::Array<juce::var>();

        for (const auto& bank : banks)
        {
            const auto bankName = bank.folder.getFileName();
            folders.add (bankName);

            if (! zip.addFolder (bankName))
                return CardBankFolders::whyNotWritten (staged, out.getStatus());

            for (const auto& sub : bank.plan.folders)
            {
                folders.add (bankName + "/" + sub);

                if (! zip.addFolder (bankName + "/" + sub))
                    return CardBankFolders::whyNotWritten (staged, out.getStatus());
            }

            for (int i = 0; i < bank.plan.files.size(); ++i)
            {
                const auto path = bankName + "/" + bank.plan.files[i];
                const auto size = bank.plan.sizes[i];
                const auto in = CardFileCopy::openRegularFile (
                    CardBankFolders::childOf (bank.folder, bank.plan.files[i]));

                if (in == nullptr)
                    return path + " can't be read";

                if (! zip.beginFile (path, size))
                    return CardBankFolders::whyNotWritten (staged, out.getStatus());

                CopyingInputStream copying (
                    *in, size,
                    [&] (const void* data, size_t bytes)
                    {
                        bytesDone += (juce::int64) bytes;

                        if (progress && totalBytes > 0)
                            progress (0.99 * (double) bytesDone / (double) totalBytes);

                        return zip.write (data, bytes);
                    },
                    [this] { return cancelled.load(); });

                const juce::SHA256 hash (copying, size);

                if (copying.wasStopped())
                    return CardFileCopy::stoppedText;

                if (copying.failed())
                    return CardBankFolders::whyNotWritten (staged, out.getStatus());

                // A file that changed between the plan and its read would be in the backup torn.
                if (copying.bytesPassed() != size || ! in->isExhausted())
                    return path + " changed while it was backed up";

                if (! zip.endFile())
                    return CardBankFolders::whyNotWritten (staged, out.getStatus());

                auto* entry = new juce::DynamicObject();
                entry->setProperty ("path", path);
                entry->setProperty ("size", size);
                entry->setProperty ("sha256", hash.toHexString());
                files.add (juce::var (entry));
            }
        }

        auto* manifest = new juce::DynamicObject();
        manifest->setProperty ("format", formatName);
        manifest->setProperty ("version", formatVersion);
        manifest->setProperty ("folders", folders);
        manifest->setProperty ("files", files);
        const auto text = juce::JSON::toString (juce::var (manifest), false).toStdString();

        if (! zip.beginFile (manifestName, (juce::int64) text.size()) || ! zip.write (text.data(), text.size())
            || ! zip.endFile() || ! zip.finish())
            return CardBankFolders::whyNotWritten (staged, out.getStatus());

        // Reaches the disk before it takes the backup's name.
        out.flush();
        return out.getStatus().wasOk() ? juce::String() : CardBankFolders::whyNotWritten (staged, out.getStatus());
    }();

    if (problem == CardFileCopy::stoppedText)
        return { false, {}, {}, true, false };

    if (problem.isNotEmpty())
        return CardOutcome::failed ("The backup couldn't be made: " + problem);

    if (const auto why = staging.commit ({ { staged, backupFile } }); why.isNotEmpty())
        return CardOutcome::failed (why);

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

    if (const auto why = readManifest (zip, manifest); why.isNotEmpty())
        return CardOutcome::failed (backupFile.getFileName() + " is no backup that can be restored: " + why);

    // Every entry is one the manifest vouches for, and every file it names is there.
    std::set<juce::String> listed (manifest.folders.begin(), manifest.folders.end());

    for (const auto& file : manifest.files)
        listed.insert (file.path);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = zip.getEntry (i)->filename;

        if (name != manifestName && listed.count (name.trimCharactersAtEnd ("/")) == 0)
            return CardOutcome::failed ("The backup is damaged: " + name + " is not in its manifest");
    }

    for (const auto& file : manifest.files)
        if (zip.getEntry (file.path) == nullptr)
            return CardOutcome::failed ("The backup is damaged: " + file.path + " is missing from it");

    // The bank folders to restore, by name as the backup holds them.
    juce::StringArray chosen;

    for (const auto& folder : manifest.folders)
        if (! folder.containsChar ('/') && (banks.isEmpty() || banks.contains (CardBankFolders::numberOf (folder))))
            chosen.add (folder);

    for (const auto number : banks)
        if (! std::any_of (chosen.begin(), chosen.end(),
                           [number] (const juce::String& f) { return CardBankFolders::numberOf (f) == number; }))
            return CardOutcome::failed ("The backup holds no Bank " + juce::String (number));

    if (chosen.isEmpty())
        return CardOutcome::failed ("The backup holds no bank");

    const CardLock lock (card);

    if (! lock.isHeld())
        return CardOutcome::failed ("another operation is at work on this card");

    CardStaging::removeLeftovers (card);
    CardStaging staging (card);
    std::map<juce::String, juce::File> stagedFolders;
    juce::int64 totalBytes = 0, bytesDone = 0;

    for (const auto& file : manifest.files)
        if (chosen.contains (bankOf (file.path)))
            totalBytes += file.size;

    for (int i = 0; i < chosen.size(); ++i)
        stagedFolders[chosen[i]] = staging.fileFor ("bank-" + juce::String (i));

    auto filesDone = 0;
    auto killed = false;

    const auto problem = [&]() -> juce::String
    {
        for (const auto& folder : manifest.folders)
        {
            const auto bank = bankOf (folder);

            if (! chosen.contains (bank))
                continue;

            const auto made = folder == bank ? stagedFolders[bank]
                                             : CardBankFolders::childOf (
                                                 stagedFolders[bank], folder.fromFirstOccurrenceOf ("/", false, false));

            if (const auto result = made.createDirectory(); result.failed())
                return CardBankFolders::whyNotWritten (made, result);
        }

        for (const auto& file : manifest.files)
        {
            const auto bank = bankOf (file.path);

            if (! chosen.contains (bank))
                continue;

            if (filesDone == killedAfterFiles)
            {
                killed = true;
                return CardFileCopy::stoppedText;
            }

            const auto* entry = zip.getEntry (file.path);
            const auto target = CardBankFolders::childOf (stagedFolders[bank],
                                                          file.path.fromFirstOccurrenceOf ("/", false, false));

            if (entry->uncompressedSize != file.size)
                return "The backup is damaged: " + file.path + " is not the size its manifest says";

            const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (*entry));

            if (in == nullptr)
                return "The backup is damaged: " + file.path + " can't be read from it";

            if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
                return CardBankFolders::whyNotWritten (target.getParentDirectory(), made);

            juce::FileOutputStream out (target, 0);

            if (! out.openedOk())
                return CardBankFolders::whyNotWritten (target, out.getStatus());

            CopyingInputStream copying (
                *in, file.size,
                [&] (const void* data, size_t bytes)
                {
                    bytesDone += (juce::int64) bytes;

                    if (progress && totalBytes > 0)
                        progress (0.99 * (double) bytesDone / (double) totalBytes);

                    return out.write (data, bytes);
                },
                [this] { return cancelled.load(); });

            const juce::SHA256 hash (copying, file.size);

            if (copying.wasStopped())
                return CardFileCopy::stoppedText;

            if (copying.failed())
                return CardBankFolders::whyNotWritten (target, out.getStatus());

            if (copying.bytesPassed() != file.size || hash.toHexString() != file.sha256)
                return "The backup is damaged: " + file.path + " doesn't match its manifest";

            ++filesDone;
        }

        return {};
    }();

    if (killed)
    {
        staging.abandon();
        return { false, {}, {}, true, false };
    }

    if (problem == CardFileCopy::stoppedText)
        return { false, {}, {}, true, false };

    if (problem.isNotEmpty())
        return CardOutcome::failed (problem.startsWith ("The backup") ? problem : "Nothing was restored: " + problem);

    CardStaging::flushToDisk (card);

    // Each bank in the place of the card's of its number; those go aside, and are removed after.
    std::vector<CardStaging::Rename> renames;
    std::set<juce::String> setAside;

    for (const auto& bank : chosen)
    {
        for (const auto& old : CardBankFolders::withNumber (card, CardBankFolders::numberOf (bank)))
            if (setAside.insert (old.folder.getFullPathName()).second)
                renames.push_back ({ old.folder, staging.fileFor ("old-" + juce::String ((int) setAside.size())) });

        renames.push_back ({ stagedFolders[bank], CardBankFolders::childOf (card, bank) });
    }

    if (cancelled)
        return { false, {}, {}, true, false };

    const auto killedAt = [this] (int step) { return step == killedBeforeCommitStep; };

    if (const auto why = staging.commit (renames, killedAt); why.isNotEmpty())
        return CardOutcome::failed ("Nothing was restored: " + why);

    if (staging.wasKilled())
        return { false, {}, {}, true, false };

    if (progress)
        progress (1.0);

    return { true, {}, {}, false, cancelled.load() };
}
} // namespace Vesk
