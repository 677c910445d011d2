#include "bank/writing/BankExporter.h"

#include "bank/conversion/FadeOutReader.h"
#include "bank/conversion/HighQualityConverter.h"
#include "bank/conversion/MonoViewReader.h"
#include "bank/conversion/SampleConverter.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankFolder.h"
#include "bank/writing/WritebackHint.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/statvfs.h>
 #include <unistd.h>
#endif

namespace Vesk
{
namespace
{
    // About 1 MB of 16-bit output between requests to start writing it out.
    constexpr int blocksPerWriteback = 32;

    juce::String listOfSlots (const juce::Array<int>& numbers)
    {
        juce::StringArray texts;

        for (auto n : numbers)
            texts.add (juce::String (n));

        return (numbers.size() == 1 ? "slot " : "slots ") + texts.joinIntoString (", ");
    }

    juce::String slotProblem (int slotNumber, const juce::String& problem)
    {
        return "Slot " + juce::String (slotNumber) + ": " + problem;
    }

    // The folder itself, or where it would be made.
    juce::File nearestExisting (const juce::File& folder)
    {
        auto nearest = folder;

        while (! nearest.exists() && nearest.getParentDirectory() != nearest)
            nearest = nearest.getParentDirectory();

        return nearest;
    }

    // hasWriteAccess looks at permissions alone: a file standing in the folder's path would stop every write.
    bool isUsableExportFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.hasWriteAccess()
            && nearestExisting (folder).isDirectory();
    }

    bool isOnReadOnlyDisk (const juce::File& folder)
    {
#if JUCE_WINDOWS
        juce::ignoreUnused (folder);
        return false;
#else
        struct statvfs disk = {};
        return statvfs (nearestExisting (folder).getFullPathName().toRawUTF8(), &disk) == 0
            && (disk.f_flag & ST_RDONLY) != 0;
#endif
    }

    // As File::replaceWithText writes it (UTF-8, no byte-order mark, "\r\n" line ends), but a write that fails
    // is noticed: a file stream's flush drops a short write without a word.
    bool writeTextChecked (const juce::File& file, const juce::String& text)
    {
        juce::MemoryOutputStream bytes;
        bytes.writeText (text, false, false, "\r\n");

        {
            juce::FileOutputStream out (file);

            if (out.failedToOpen() || ! out.setPosition (0) || ! out.truncate().wasOk()
                || ! out.write (bytes.getData(), bytes.getDataSize()))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return file.getSize() == (juce::int64) bytes.getDataSize();
    }

    bool isWindowsDeviceName (const juce::String& stem)
    {
        static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };
        const auto upper = stem.toUpperCase();

        if (devices.contains (upper))
            return true;

        // COM and LPT with a digit from 0 to 9, or a superscript one, two or three, which Windows takes too.
        const auto digit = upper.getLastCharacter();
        const auto isPortNumber = (digit >= '0' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
        return upper.length() == 4 && (upper.startsWith ("COM") || upper.startsWith ("LPT")) && isPortNumber;
    }

    juce::int64 writtenLengthOf (const BankSlot& slot)
    {
        return SampleConverter::outputLengthFor (slot.keptRange().getLength(),
                                                 SampleConverter::ratioFor (slot.measured.sampleRate));
    }

    bool hasControlCharacter (const juce::String& text)
    {
        for (auto c : text)
            if (c < 0x20 || c == 0x7f)
                return true;

        return false;
    }

    // Slot folders in the bank that this export leaves alone: they hold an earlier export's samples.
    juce::Array<int> keptSlotFolders (const juce::File& bank, const BankContents& contents)
    {
        juce::Array<int> kept;

        for (int n = 1; n <= BankContents::numSlots; ++n)
            if (! contents.slots[(size_t) (n - 1)].isLoaded() && bank.getChildFile (juce::String (n)).isDirectory())
                kept.add (n);

        return kept;
    }

    bool isExportBack (const juce::File& bank, const BankContents& contents)
    {
        return contents.reopenedFrom != juce::File() && contents.reopenedFrom == bank;
    }

    // An export back into the folder the bank was reopened from makes the folder match the bank: the slots
    // emptied since are removed. Slots the reopen couldn't read are not the bank's to remove; nor is anything
    // anywhere else.
    juce::Array<int> slotFoldersToRemove (const juce::File& bank, const BankContents& contents)
    {
        if (! isExportBack (bank, contents))
            return {};

        auto folders = keptSlotFolders (bank, contents);
        folders.removeIf ([&contents] (int n) { return ! contents.reopenedSlots[(size_t) (n - 1)]; });
        return folders;
    }

    // The samples the commit puts in place of others of another name, so that a kill between the two renames
    // leaves a note of which is new.
    std::vector<ExportStaging::Replacement> replacementsFor (const ExportStaging& staging, const BankContents& contents,
                                                             const std::vector<int>& slotsToPlace)
    {
        std::vector<ExportStaging::Replacement> replacements;

        for (auto n : slotsToPlace)
        {
            const auto folder = staging.slotFolder (n);
            const auto fileName = BankExporter::fileNameFor (contents.slots[(size_t) (n - 1)].sampleName);

            if (const auto old = ExportStaging::sampleToReplace (folder).file; old && old->getFileName() != fileName)
                replacements.push_back (
                    { n, *old, juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName) });
        }

        return replacements;
    }

    BankExporter::Result stopped (BankExporter::Result result)
    {
        result.cancelled = true;
        result.status = BankExporter::failText;
        return result;
    }

    BankExporter::Result failed (BankExporter::Result result, juce::StringArray failures)
    {
        result.failures = std::move (failures);
        result.status = BankExporter::describeFailures (result.failures);
        return result;
    }

    std::vector<int> loadedSlotNumbers (const BankContents& contents)
    {
        std::vector<int> slotNumbers;

        for (int n = 1; n <= BankContents::numSlots; ++n)
            if (contents.slots[(size_t) (n - 1)].isLoaded())
                slotNumbers.push_back (n);

        return slotNumbers;
    }

    juce::StringArray
    describeNotices (const juce::File& bank, const BankContents& contents, const std::vector<int>& slotNumbers,
                     const std::array<std::optional<BankSlot>, BankContents::numSlots>& refreshedSlots,
                     const juce::Array<int>& removed, const std::map<int, juce::String>& leftAlone)
    {
        juce::StringArray notices;

        // Written as asked, but worth a word: a sample made of silence, or of noise raised to full level, is
        // rarely meant.
        for (auto n : slotNumbers)
        {
            const auto index = (size_t) (n - 1);
            const auto& exported = refreshedSlots[index] ? *refreshedSlots[index] : contents.slots[index];
            const auto warning = exported.levelWarning();

            if (warning.isNotEmpty())
                notices.add (slotProblem (n, warning));
        }

        auto kept = keptSlotFolders (bank, contents);

        // Back where it came from, a slot with a sample still on the card is one that couldn't be read or
        // removed.
        if (isExportBack (bank, contents))
        {
            for (auto n : kept)
                if (leftAlone.contains (n))
                    notices.add (slotProblem (n, leftAlone.at (n) + "; left as it was"));
                else if (! removed.contains (n)
                         && ! BankFolder::samplesIn (bank.getChildFile (juce::String (n))).isEmpty())
                    notices.add (slotProblem (n, "not read, left as it was"));

            kept.clear();
        }

        if (! kept.isEmpty())
            notices.add ("Kept " + listOfSlots (kept) + " from an earlier export");

        if (! removed.isEmpty())
            notices.add ("Removed " + listOfSlots (removed));

        return notices;
    }

    BankSlot remeasured (const BankSlot& slot, juce::AudioFormatReader& reader)
    {
        LoadedSample sample;
        SampleLoader::measure (sample, reader, slot.channel);
        sample.measured.sampleRate = reader.sampleRate;
        sample.measured.lengthInSamples = reader.lengthInSamples;
        sample.measured.metadata = reader.metadataValues;

        // Without the load's decode index: the next export learns the changed file afresh. The channel is the
        // one measured: a file that became mono has only its left.
        auto refreshed = slot.withMeasurements (FileIdentity::of (slot.getFile()), sample.measured);
        refreshed.channel = sample.channel;
        return refreshed;
    }

    // "Loop12Start" is entry 12 of "Loop" with the field "Start"; nothing for a key of another kind.
    std::optional<std::pair<int, juce::String>> entryOf (const juce::String& key, const juce::String& prefix)
    {
        if (! key.startsWith (prefix))
            return std::nullopt;

        const auto rest = key.substring (prefix.length());
        const auto digits = rest.initialSectionContainingOnly ("0123456789");
        const auto field = rest.substring (digits.length());

        if (digits.isEmpty() || field.isEmpty())
            return std::nullopt;

        return std::pair { digits.getIntValue(), field };
    }

    // Keeps the entries listed, in that order, numbered from 0 and counted in countKey; drops the others.
    void keepEntries (juce::StringPairArray& metadata, const juce::String& prefix, const juce::String& countKey,
                      const std::vector<int>& kept)
    {
        const auto original = metadata;

        for (const auto& key : original.getAllKeys())
        {
            if (const auto entry = entryOf (key, prefix))
            {
                metadata.remove (juce::StringRef (key));
                const auto position = std::find (kept.begin(), kept.end(), entry->first);

                if (position != kept.end())
                    metadata.set (prefix + juce::String (position - kept.begin()) + entry->second, original[key]);
            }
        }

        if (original.containsKey (countKey))
            metadata.set (countKey, juce::String ((int) kept.size()));
    }

    // The source's metadata made over for the kept part of the source: its points moved to the part's start,
    // those outside it dropped.
    struct KeptPartMetadata
    {
        const juce::StringPairArray& source;
        const juce::Range<juce::int64> kept;
        juce::StringPairArray result { source };

        int countOf (const juce::String& key) const { return juce::jlimit (0, 1024, source[key].getIntValue()); }

        // Stored as unsigned 32-bit numbers.
        juce::int64 positionOf (const juce::String& key) const
        {
            return (juce::int64) (juce::uint32) source[key].getLargeIntValue();
        }

        juce::String moved (const juce::String& key) const { return juce::String (positionOf (key) - kept.getStart()); }

        // A loop's end is the last sample it plays: the whole loop must be kept, or it would loop something else.
        void keepLoops()
        {
            std::vector<int> loops;

            for (int i = 0; i < countOf ("NumSampleLoops"); ++i)
            {
                const auto prefix = "Loop" + juce::String (i);

                if (kept.contains (positionOf (prefix + "Start")) && kept.contains (positionOf (prefix + "End")))
                    loops.push_back (i);
            }

            keepEntries (result, "Loop", "NumSampleLoops", loops);

            for (size_t n = 0; n < loops.size(); ++n)
                for (const char* field : { "Start", "End" })
                    result.set ("Loop" + juce::String ((int) n) + field,
                                moved ("Loop" + juce::String (loops[n]) + field));
        }

        // The cue points within the part, by identifier with their offsets in the source; the others' identifiers
        // go to dropped.
        std::map<juce::String, juce::int64> keepCues (juce::StringArray& dropped)
        {
            std::vector<int> cues;
            std::map<juce::String, juce::int64> offsets;

            for (int i = 0; i < countOf ("NumCuePoints"); ++i)
            {
                const auto prefix = "Cue" + juce::String (i);
                const auto offset = positionOf (prefix + "Offset");

                if (kept.contains (offset))
                {
                    cues.push_back (i);
                    offsets[source[prefix + "Identifier"]] = offset;
                }
                else
                {
                    dropped.add (source[prefix + "Identifier"]);
                }
            }

            keepEntries (result, "Cue", "NumCuePoints", cues);

            for (size_t n = 0; n < cues.size(); ++n)
                result.set ("Cue" + juce::String ((int) n) + "Offset",
                            moved ("Cue" + juce::String (cues[n]) + "Offset"));

            return offsets;
        }

        // Labels, notes and regions belong to cue points by their identifiers; a region ends at the part's end.
        void keepCueDetails (const juce::StringArray& droppedCues,
                             const std::map<juce::String, juce::int64>& cueOffsets)
        {
            for (const auto* kind : { "CueLabel", "CueNote", "CueRegion" })
            {
                const auto countKey = juce::String ("Num") + kind + "s";
                std::vector<int> entries;

                for (int i = 0; i < countOf (countKey); ++i)
                    if (! droppedCues.contains (source[kind + juce::String (i) + "Identifier"]))
                        entries.push_back (i);

                keepEntries (result, kind, countKey, entries);

                if (juce::String (kind) == "CueRegion")
                    cutRegionsShort (entries, cueOffsets);
            }
        }

        void cutRegionsShort (const std::vector<int>& regions, const std::map<juce::String, juce::int64>& cueOffsets)
        {
            for (size_t n = 0; n < regions.size(); ++n)
            {
                const auto prefix = "CueRegion" + juce::String (regions[n]);
                const auto cue = cueOffsets.find (source[prefix + "Identifier"]);

                if (cue != cueOffsets.end() && source.containsKey (prefix + "SampleLength"))
                    result.set (
                        "CueRegion" + juce::String ((int) n) + "SampleLength",
                        juce::String (juce::jmin (positionOf (prefix + "SampleLength"), kept.getEnd() - cue->second)));
            }
        }
    };

    // A mono 16-bit source at 44100 Hz that keeps its level is copied sample for sample: the float path would
    // move every positive sample from half scale up by a step on each trip through the card.
    bool isCopiedAsItIs (const juce::AudioFormatReader& reader, const SampleMeasurements& measured)
    {
        return measured.normalisingGain == 1.0f && measured.numChannels == 1 && SampleLoader::isInBankFormat (reader);
    }

    bool copySamples (juce::AudioFormatWriter& writer, juce::AudioFormatReader& reader,
                      const std::function<bool (double)>& progress)
    {
        constexpr int blockSize = 32768;
        juce::HeapBlock<int> block (blockSize);
        int* const channels[] = { block.get(), nullptr };

        for (juce::int64 done = 0; done < reader.lengthInSamples;)
        {
            const auto size = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - done);

            if (! reader.read (channels, 1, done, size, false)
                || ! writer.write (const_cast<const int**> (channels), size))
                return false;

            done += size;

            if (! progress ((double) done / (double) reader.lengthInSamples))
                return false;
        }

        return true;
    }

    // Converts the whole sample into the writer and flushes it.
    bool convertInto (juce::AudioFormatWriter& writer, juce::AudioFormatReader& reader,
                      const SampleMeasurements& measured, Resampler resampler, const WritebackHint& writeback,
                      const std::function<bool (double)>& slotProgress)
    {
        // The disk is kept busy with what is written while the rest is converted.
        auto blocksSinceWriteback = 0;
        const auto progress = [&] (double fraction)
        {
            if (++blocksSinceWriteback == blocksPerWriteback)
            {
                blocksSinceWriteback = 0;
                writeback.startWriteback();
            }

            return ! slotProgress || slotProgress (fraction);
        };

        if (isCopiedAsItIs (reader, measured))
            return copySamples (writer, reader, progress) && writer.flush();

        return (resampler == Resampler::highQuality
                    ? HighQualityConverter (reader, measured.sampleRate, measured.normalisingGain)
                          .writeTo (writer, progress)
                    : SampleConverter (reader, measured.sampleRate, measured.normalisingGain)
                          .writeTo (writer, progress))
            && writer.flush();
    }

    // The file system's own word, at whichever write, flush or close it came.
    bool says (const juce::Result& status, int error)
    {
        return status.failed() && status.getErrorMessage() == std::strerror (error);
    }

    // A write that failed for want of space leaves the volume all but full.
    // A stream drops the reason of a short write or a failed open: one byte more, written by hand, asks the
    // file system again. The file is a failed one, removed next.
    int whyFileCantGrow (const juce::File& file)
    {
#if JUCE_WINDOWS
        juce::ignoreUnused (file);
        return 0;
#else
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                                        0644);

        if (descriptor < 0)
            return errno;

        const auto error = ::write (descriptor, "", 1) < 0 ? errno : 0;
        ::close (descriptor);
        return error;
#endif
    }

    juce::String whyNotWritten (const juce::File& file, juce::int64 bytesNeeded, const juce::Result& status)
    {
        const auto stillNeeded = juce::jmax ((juce::int64) 65536, bytesNeeded - file.getSize());
        const auto probed = status.failed() ? 0 : whyFileCantGrow (file);
        const auto fileSystemSays = [&] (int error) { return says (status, error) || probed == error; };

        if (fileSystemSays (ENOSPC) || file.getParentDirectory().getBytesFreeOnVolume() < stillNeeded)
            return "no room left on the disk";

        if (fileSystemSays (EROFS))
            return "the disk is read-only";

        // A file system's limit (4 GB on a FAT32 card), or one set for the program.
        if (fileSystemSays (EFBIG))
            return "its sample is larger than one file may be here";

        return "its sample couldn't be written"
             + (status.failed() ? " (" + status.getErrorMessage().trim() + ")" : juce::String());
    }

    juce::String whyNotRead (const juce::File& source)
    {
        return source.getFileName() + (source.existsAsFile() ? " can't be read" : " is gone");
    }

    // Empty only when the whole 16-bit mono WAV is in the file on disk; otherwise why not.
    juce::String writeSample (const juce::File& file, juce::AudioFormatReader& reader, const juce::File& sourceFile,
                              const SampleMeasurements& measured, Resampler resampler,
                              const std::function<bool (double)>& slotProgress)
    {
        const auto outputLength = SampleConverter::outputLengthFor (reader.lengthInSamples,
                                                                    SampleConverter::ratioFor (measured.sampleRate));
        const auto bytesNeeded = 2 * outputLength + 1024;
        auto stream = file.createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            return whyNotWritten (file, bytesNeeded, stream != nullptr ? stream->getStatus() : juce::Result::ok());

        auto* const fileStream = stream.get();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            fileStream, SampleConverter::outputRate, 1, 16,
            BankExporter::metadataForOutput (measured.metadata, measured.sampleRate, outputLength), 0));

        if (writer == nullptr)
            return whyNotWritten (file, bytesNeeded, juce::Result::ok());

        stream.release(); // the writer owns it now

        const WritebackHint writeback (file);
        const auto converted = convertInto (*writer, reader, measured, resampler, writeback, slotProgress);
        const auto completeSize = fileStream->getPosition();

        if (converted)
            fileStream->flush();

        const auto status = fileStream->getStatus();
        writer.reset();

        // A file stream's flush drops a short write of its buffer without a word; the size on disk tells.
        if (converted && status.wasOk() && file.getSize() == completeSize)
            return {};

        // The conversion stops alike when a read or a write fails; a source that is gone says which.
        return sourceFile.existsAsFile() ? whyNotWritten (file, bytesNeeded, status) : whyNotRead (sourceFile);
    }
}

juce::String BankExporter::problemWithSampleName (const juce::String& name)
{
    const auto quoted = name.quoted();

    if (name.trim().isEmpty())
        return "the sample has no name";

    // Control characters can't be written on Windows or on the card's file system.
    if (hasControlCharacter (name))
        return "its name holds a control character";

    const auto fileName = fileNameFor (name);

    // Windows takes a file for a device by the part of its name before the first dot, trailing spaces
    // dropped: "con.x.wav" and "COM1 .wav" are devices. That part is empty for a hidden file (".kick.wav",
    // which a reopen passes over).
    const auto stem = fileName.upToFirstOccurrenceOf (".", false, false).trimCharactersAtEnd (" ");

    if (stem.isEmpty())
        return quoted + " starts with a dot, which hides the file";

    if (isWindowsDeviceName (stem))
        return quoted + " is a name Windows keeps for devices";

    if (fileName == juce::File::createLegalFileName (fileName))
        return {};

    // The characters that the framework's legal file names leave out.
    for (auto c : name)
        if (juce::String ("\"#@,;:<>*^|?\\/").containsChar (c))
            return quoted + " holds " + juce::String::charToString (c).quoted() + ", which file names can't";

    return quoted + " is too long for a file name";
}

juce::String BankExporter::fileNameFor (const juce::String& sampleName)
{
    // Nothing is trimmed: a name that ends in ".wav" is taken as it stands by the path building and by the
    // file systems the bank goes to, so what the check looks at is what is written.
    return sampleName + ".wav";
}

bool BankExporter::isLegalBankNumber (const juce::String& number)
{
    return number.length() <= 2 && number.containsOnly ("0123456789") && number.getIntValue() >= 1;
}

juce::String BankExporter::problemWithBankNumber (const juce::String& number)
{
    if (isLegalBankNumber (number))
        return {};

    if (number.isEmpty())
        return "The bank has no number";

    return "The bank number " + number.quoted() + " isn't a number from 1 to 99";
}

juce::File BankExporter::bankFolder (const juce::File& exportFolder, const juce::String& bankNumber)
{
    return exportFolder.getChildFile ("Bank " + bankNumber);
}

juce::StringPairArray BankExporter::metadataForOutput (const juce::StringPairArray& source, double sourceRate,
                                                       juce::int64 outputLength)
{
    if (sourceRate == SampleConverter::outputRate || ! (sourceRate > 0.0))
        return source;

    auto scaled = source;
    const auto lastSample = juce::jmax ((juce::int64) 0, outputLength - 1);

    const auto scale = [&] (const juce::String& key)
    {
        if (! source.containsKey (key))
            return;

        // Stored as unsigned 32-bit numbers.
        const auto position = (double) (juce::uint32) source[key].getLargeIntValue();
        const auto atOutputRate = (juce::int64) std::llround (position * SampleConverter::outputRate / sourceRate);
        scaled.set (key, juce::String (juce::jlimit ((juce::int64) 0, lastSample, atOutputRate)));
    };

    const auto countOf = [&] (const char* key) { return juce::jlimit (0, 1024, source[key].getIntValue()); };

    for (int i = 0; i < countOf ("NumSampleLoops"); ++i)
    {
        scale ("Loop" + juce::String (i) + "Start");
        scale ("Loop" + juce::String (i) + "End");
    }

    for (int i = 0; i < countOf ("NumCuePoints"); ++i)
        scale ("Cue" + juce::String (i) + "Offset");

    for (int i = 0; i < countOf ("NumCueRegions"); ++i)
        scale ("CueRegion" + juce::String (i) + "SampleLength");

    if (source.containsKey ("SamplePeriod"))
        scaled.set ("SamplePeriod", juce::String ((juce::int64) (1.0e9 / SampleConverter::outputRate)));

    return scaled;
}

juce::StringPairArray BankExporter::metadataForKeptPart (const juce::StringPairArray& source,
                                                         juce::Range<juce::int64> kept)
{
    KeptPartMetadata metadata { source, kept };
    metadata.keepLoops();

    juce::StringArray droppedCues;
    const auto keptCueOffsets = metadata.keepCues (droppedCues);
    metadata.keepCueDetails (droppedCues, keptCueOffsets);
    return metadata.result;
}

juce::StringArray BankExporter::check (const juce::File& exportFolder, const BankContents& contents)
{
    // Root may pass every check of permissions, but not a read-only disk.
    if (! isUsableExportFolder (exportFolder) || isOnReadOnlyDisk (exportFolder))
        return { exportFolder.getFullPathName().isEmpty() ? juce::String ("No folder to export to")
                 : isOnReadOnlyDisk (exportFolder)
                     ? "Can't write in " + exportFolder.getFullPathName() + ": the disk is read-only"
                     : "Can't write in " + exportFolder.getFullPathName() };

    juce::StringArray problems;
    problems.add (problemWithBankNumber (contents.bankNumber));

    // Nothing is written through a link, which may point anywhere on the user's disk.
    if (const auto bank = bankFolder (exportFolder, contents.bankNumber);
        problems[0].isEmpty() && bank.isSymbolicLink())
        problems.add (bank.getFileName().quoted() + " is a link; not written");

    for (int n = 1; n <= numSlots; ++n)
    {
        const auto& slot = contents.slots[(size_t) (n - 1)];
        auto problem = problemWithSampleName (slot.sampleName);

        // A part shorter than one sample at 44100 Hz would be written as a file with no sound in it.
        if (problem.isEmpty() && slot.isTrimmed() && writtenLengthOf (slot) == 0)
            problem = "the trim keeps nothing";

        if (problem.isNotEmpty())
            problems.add (slotProblem (n, problem));
    }

    problems.removeEmptyStrings();
    return problems;
}

juce::String BankExporter::describeFailures (const juce::StringArray& failures)
{
    if (failures.isEmpty())
        return {};

    auto text = failText + ". " + failures[0];

    if (failures.size() > 1)
        text << " and " << (failures.size() - 1) << " more";

    return text;
}

// What the workers that write slots side by side share with the calling thread.
struct BankExporter::SlotRun
{
    SlotRun (std::vector<int> numbers, const ProgressCallback& progressCallback)
        : slotNumbers (std::move (numbers)),
          progress (progressCallback)
    {
    }

    void finish (size_t index)
    {
        fractions[index] = 1.0;

        {
            const std::scoped_lock lock (finishedMutex);
            ++slotsFinished;
        }

        slotFinished.notify_all();
    }

    // Progress is reported from the calling thread only, and only when it has grown.
    void reportProgress()
    {
        auto done = 0.0;

        for (auto n : slotNumbers)
            done += fractions[(size_t) (n - 1)];

        done /= (double) slotNumbers.size();

        if (progress && done > lastReported)
        {
            lastReported = done;
            progress (done);
        }
    }

    // Woken by the last slot, so that a short export doesn't wait out the rest of a progress interval.
    void reportProgressUntilFinished()
    {
        for (std::unique_lock lock (finishedMutex); slotsFinished < slotNumbers.size();)
        {
            lock.unlock();
            reportProgress();
            lock.lock();
            slotFinished.wait_for (lock, std::chrono::milliseconds (20),
                                   [&] { return slotsFinished == slotNumbers.size(); });
        }
    }

    // Moves each slot's outcome into the result; returns the slots that were not written, with why.
    std::map<int, juce::String> takeOutcomes (Result& result)
    {
        std::map<int, juce::String> failedSlots;

        for (auto n : slotNumbers)
        {
            auto& outcome = outcomes[(size_t) (n - 1)];
            result.refreshedSlots[(size_t) (n - 1)] = std::move (outcome.refreshed);

            if (! outcome.written)
                failedSlots[n] = outcome.problem;
        }

        return failedSlots;
    }

    const std::vector<int> slotNumbers;
    const ProgressCallback& progress;
    std::array<std::atomic<double>, numSlots> fractions {};
    std::array<SlotOutcome, numSlots> outcomes;
    std::atomic<size_t> nextSlot { 0 };
    std::atomic<size_t> slotsFinished { 0 };
    std::mutex finishedMutex;
    std::condition_variable slotFinished;
    double lastReported = 0.0;
};

BankExporter::Result BankExporter::exportBank (const juce::File& exportFolder, const BankContents& contents,
                                               const ProgressCallback& progress)
{
    Result result;
    if (auto problems = check (exportFolder, contents); ! problems.isEmpty())
        return failed (std::move (result), std::move (problems));

    const auto bank = bankFolder (exportFolder, contents.bankNumber);
    const auto exportFolderExisted = exportFolder.isDirectory();
    const auto bankExisted = bank.isDirectory();

    // Made before the slots are written side by side, so that they don't race to make it.
    bank.createDirectory();
    ExportStaging::removeLeftovers (bank);
    ExportStaging::removeLeftoversBeside (bank);
    ExportStaging staging (bank);

    SlotRun run (loadedSlotNumbers (contents), progress);
    writeSlotsSideBySide (run, staging, contents);

    CommitPlan plan;
    plan.failedSlots = run.takeOutcomes (result);
    std::copy_if (run.slotNumbers.begin(), run.slotNumbers.end(), std::back_inserter (plan.slotsToPlace),
                  [&plan] (int n) { return ! plan.failedSlots.contains (n); });
    plan.slotsToRemove = slotFoldersToRemove (bank, contents);

    // The bank folder always gets its info file, even when no slot is loaded.
    plan.infoStaged = writeTextChecked (staging.fileFor ("info"), contents.bankName);

    if (! run.slotNumbers.empty())
        run.reportProgress();

    // The last moment a stop can leave the card as it was, however long the final flushes took.
    if (cancelled || ! staging.beginCommit (replacementsFor (staging, contents, plan.slotsToPlace)))
    {
        staging.discard();

        for (const auto& [folder, existed] :
             { std::pair { bank, bankExisted }, std::pair { exportFolder, exportFolderExisted } })
            if (! existed)
                folder.deleteFile(); // only while empty

        return cancelled
                 ? stopped (std::move (result))
                 : failed (
                     std::move (result),
                     { "Nothing was changed: a note of the commit couldn't be written"
                       + juce::String (bank.getBytesFreeOnVolume() < 65536 ? " (no room left on the disk)" : "") });
    }

    if (! commit (staging, bank, contents, plan))
        return stopped (std::move (result));

    // A stop that came once the commit had begun changed nothing: the bank is as written.
    result.stoppedTooLate = cancelled;

    if (auto failures = failuresOf (plan); ! failures.isEmpty())
        return failed (std::move (result), std::move (failures));

    result.notices = describeNotices (bank, contents, run.slotNumbers, result.refreshedSlots, plan.slotsToRemove,
                                      plan.leftAlone);
    result.notice = result.notices.joinIntoString (". ");
    return result;
}

juce::StringArray BankExporter::failuresOf (const CommitPlan& plan)
{
    juce::StringArray failures;

    for (const auto& [n, problem] : plan.failedSlots)
        failures.add (slotProblem (n, problem));

    if (! plan.infoPlaced)
        failures.add ("info.txt couldn't be written");

    return failures;
}

// Renames and removals only, info.txt last; it runs to its end once begun. A slot whose sample can't be put in
// place keeps what it had. False when stopped as if killed.
bool BankExporter::commit (ExportStaging& staging, const juce::File& bank, const BankContents& contents,
                           CommitPlan& plan)
{
    auto step = 0;
    const auto killedHere = [this, &step, &staging]
    {
        if (step++ != killedBeforeCommitStep)
            return false;

        staging.abandon();
        return true;
    };

    for (auto n : plan.slotsToPlace)
    {
        if (killedHere())
            return false;

        const auto fileName = fileNameFor (contents.slots[(size_t) (n - 1)].sampleName);
        auto killedInside = false;

        if (! staging.commitSample (staging.fileFor (juce::String (n)), n, fileName,
                                    [&] { return killedInside = killedHere(); }))
            plan.failedSlots[n] = "its sample couldn't be put in place";

        if (killedInside)
            return false;

        if (! plan.failedSlots.contains (n))
            ++plan.slotsPlaced;
    }

    for (auto n : plan.slotsToRemove)
    {
        if (killedHere())
            return false;

        if (! staging.removeSample (n))
            plan.leftAlone[n] = ExportStaging::sampleToReplace (bank.getChildFile (juce::String (n))).problem;
    }

    plan.slotsToRemove.removeIf ([&plan] (int n) { return plan.leftAlone.contains (n); });

    if (plan.infoStaged && killedHere())
        return false;

    // A bank of which no slot could be written keeps its old name: the card holds none of the new bank.
    const auto info = bank.getChildFile ("info.txt");
    plan.infoKept = plan.slotsPlaced == 0 && ! plan.failedSlots.empty() && info.existsAsFile();
    plan.infoPlaced = plan.infoStaged && (plan.infoKept || ExportStaging::replace (staging.fileFor ("info"), info));

    staging.endCommit();
    staging.removeSetAside();
    return true;
}

// Slots are independent files: convert them in parallel. Each file's bytes don't depend on it.
void BankExporter::writeSlotsSideBySide (SlotRun& run, const ExportStaging& staging, const BankContents& contents)
{
    const auto numThreads = (size_t) std::max (1u, std::thread::hardware_concurrency());
    const auto numWorkers = std::min (run.slotNumbers.size(), numThreads);
    std::vector<std::jthread> workers;

    for (size_t i = 0; i < numWorkers; ++i)
        workers.emplace_back ([this, &run, &staging, &contents] { writeSlotsInTurn (run, staging, contents); });

    run.reportProgressUntilFinished();
    workers.clear();
}

// A worker takes the next slot that no other has taken until none is left.
void BankExporter::writeSlotsInTurn (SlotRun& run, const ExportStaging& staging, const BankContents& contents)
{
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    for (auto i = run.nextSlot++; i < run.slotNumbers.size(); i = run.nextSlot++)
    {
        const auto index = (size_t) (run.slotNumbers[i] - 1);

        if (! cancelled)
            run.outcomes[index] = writeSlot (staging, run.slotNumbers[i], contents.slots[index], formatManager,
                                             [this, &run, index] (double fraction)
                                             {
                                                 run.fractions[index] = fraction;
                                                 return ! cancelled.load();
                                             });

        run.finish (index);
    }
}

BankExporter::SlotOutcome BankExporter::writeSlot (const ExportStaging& staging, int slotNumber, const BankSlot& slot,
                                                   juce::AudioFormatManager& formatManager,
                                                   const std::function<bool (double)>& slotProgress)
{
    SlotOutcome outcome;

    // Nothing is written through a link, nor over what the slot folder holds that isn't a sample of ours.
    if (const auto old = ExportStaging::sampleToReplace (staging.slotFolder (slotNumber)); old.problem.isNotEmpty())
    {
        outcome.problem = old.problem + "; not written";
        return outcome;
    }

    // A reader of the export's own: the slot's transport may be playing from the slot's reader. An MP3
    // that is unchanged opens from what its load learned, without another full decode.
    auto reader = SampleLoader::createWindowedReader (slot.getFile(), formatManager, slot.measured.decodeIndex);

    if (reader == nullptr)
    {
        outcome.problem = whyNotRead (slot.getFile());
        return outcome;
    }

    auto source = slot;

    // The file changed since it was loaded: what the load measured no longer describes it. Measure the
    // samples that are about to be converted, through the same reader.
    if (! slot.source.isUnchangedOnDisk())
    {
        source = remeasured (slot, *reader);
        outcome.refreshed = source;
    }

    // Only the kept part is written, scaled to its own peak, with its points moved to its start. An end moved
    // into the sound fades out, or it would click; a moved start keeps its attack sharp.
    const auto kept = source.keptRange();
    const auto endMoved = source.isTrimmed() && kept.getEnd() < source.measured.lengthInSamples;

    if (source.isTrimmed())
    {
        reader = std::make_unique<juce::AudioSubsectionReader> (reader.release(), kept.getStart(), kept.getLength(),
                                                                true);

        LoadedSample keptPart;
        SampleLoader::measure (keptPart, *reader, source.channel);
        source.measured.normalisingGain = keptPart.measured.normalisingGain;
        source.measured.metadata = metadataForKeptPart (source.measured.metadata, kept);
    }

    reader = MonoViewReader::wrap (std::move (reader), source.channel);

    if (endMoved)
    {
        const auto fadeLength = FadeOutReader::lengthFor (fadeOutSeconds, source.measured.sampleRate,
                                                          reader->lengthInSamples);
        reader = std::make_unique<FadeOutReader> (std::move (reader), fadeLength);
    }

    // Written whole beside the slot folders; the commit puts it in place once every slot is written.
    const auto staged = staging.fileFor (juce::String (slotNumber));
    outcome.problem = writeSample (staged, *reader, source.getFile(), source.measured, resampler, slotProgress);
    outcome.written = outcome.problem.isEmpty();

    // A part written is no use, and on a full disk it would take the room that info.txt needs.
    if (! outcome.written)
        staged.deleteFile();

    return outcome;
}
} // namespace Vesk
