#include "bank/writing/BankExporter.h"

#include "bank/conversion/HighQualityConverter.h"
#include "bank/conversion/MonoViewReader.h"
#include "bank/conversion/SampleConverter.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/WritebackHint.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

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

    juce::String describeFailures (const juce::Array<int>& failedSlots, bool infoFailed)
    {
        juce::StringArray parts;

        if (! failedSlots.isEmpty())
            parts.add (listOfSlots (failedSlots));

        if (infoFailed)
            parts.add ("info.txt");

        return BankExporter::failText + ". Could not write " + parts.joinIntoString (" and ");
    }

    // hasWriteAccess looks at permissions alone: a file standing in the folder's path would stop every write.
    bool isUsableExportFolder (const juce::File& folder)
    {
        if (folder.getFullPathName().isEmpty() || ! folder.hasWriteAccess())
            return false;

        auto nearest = folder;

        while (! nearest.exists() && nearest.getParentDirectory() != nearest)
            nearest = nearest.getParentDirectory();

        return nearest.isDirectory();
    }

    // As File::replaceWithText (UTF-8, no byte-order mark, "\r\n" line ends), but a write that fails is
    // noticed instead of being moved into place: a file stream's flush drops a short write without a word.
    bool replaceWithTextChecked (const juce::File& target, const juce::String& text)
    {
        juce::MemoryOutputStream bytes;
        bytes.writeText (text, false, false, "\r\n");

        const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

        {
            juce::FileOutputStream out (temp.getFile());

            if (out.failedToOpen() || ! out.write (bytes.getData(), bytes.getDataSize()))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temp.getFile().getSize() == (juce::int64) bytes.getDataSize()
            && temp.overwriteTargetFileWithTemporary();
    }

    bool isWindowsDeviceName (const juce::String& name)
    {
        static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL" };
        const auto upper = name.toUpperCase();

        if (devices.contains (upper))
            return true;

        return upper.length() == 4 && (upper.startsWith ("COM") || upper.startsWith ("LPT"))
            && upper.getLastCharacter() >= '1' && upper.getLastCharacter() <= '9';
    }

    bool hasControlCharacter (const juce::String& text)
    {
        for (auto c : text)
            if (c < 0x20 || c == 0x7f)
                return true;

        return false;
    }

    juce::String describe (ChannelChoice choice)
    {
        switch (choice)
        {
            case ChannelChoice::left:  return "left channel is";
            case ChannelChoice::right: return "right channel is";
            case ChannelChoice::mix:   return "mix of both channels is";
        }

        return {};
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
    std::vector<int> loadedSlotNumbers (const BankContents& contents)
    {
        std::vector<int> slotNumbers;

        for (int n = 1; n <= BankContents::numSlots; ++n)
            if (contents.slots[(size_t) (n - 1)].isLoaded())
                slotNumbers.push_back (n);

        return slotNumbers;
    }

    juce::String describeNotices (const juce::File& bank, const BankContents& contents,
                                  const std::vector<int>& slotNumbers,
                                  const std::array<std::optional<BankSlot>, BankContents::numSlots>& refreshedSlots)
    {
        juce::StringArray notices;

        // Written as asked, but worth a word: a choice of channel that exports silence is rarely meant.
        for (auto n : slotNumbers)
        {
            const auto index = (size_t) (n - 1);
            const auto& exported = refreshedSlots[index] ? *refreshedSlots[index] : contents.slots[index];

            if (exported.exportsSilenceOfSound())
                notices.add ("Slot " + juce::String (n) + ": its " + describe (exported.channel) + " silent");
        }

        const auto kept = keptSlotFolders (bank, contents);

        if (! kept.isEmpty())
            notices.add ("Kept " + listOfSlots (kept) + " from an earlier export");

        return notices.joinIntoString (". ");
    }

    BankSlot remeasured (const BankSlot& slot, juce::AudioFormatReader& reader)
    {
        auto source = slot;
        LoadedSample measured;
        SampleLoader::measure (measured, reader, slot.channel);
        source.source = FileIdentity::of (slot.getFile());
        source.sampleRate = reader.sampleRate;
        source.lengthInSamples = reader.lengthInSamples;
        source.metadata = reader.metadataValues;
        source.gain = measured.gain;
        source.numChannels = measured.numChannels;
        source.channel = measured.channel;
        source.exportedPeak = measured.exportedPeak;
        source.sourcePeak = measured.sourcePeak;
        source.decodeIndex = nullptr; // the next export learns the changed file afresh
        return source;
    }

    // Converts the whole sample into the writer and flushes it.
    bool convertInto (juce::AudioFormatWriter& writer, juce::AudioFormatReader& reader, const BankSlot& source,
                      Resampler resampler, const WritebackHint& writeback,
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

        return (resampler == Resampler::highQuality
                    ? HighQualityConverter (reader, source.sampleRate, source.gain).writeTo (writer, progress)
                    : SampleConverter (reader, source.sampleRate, source.gain).writeTo (writer, progress))
               && writer.flush();
    }

    // True only when the whole 16-bit mono WAV is in the file on disk.
    bool writeSample (const juce::File& file, juce::AudioFormatReader& reader, const BankSlot& source,
                      Resampler resampler, const std::function<bool (double)>& slotProgress)
    {
        auto stream = file.createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            return false;

        const auto outputLength = SampleConverter::outputLengthFor (reader.lengthInSamples,
                                                                    SampleConverter::ratioFor (source.sampleRate));
        auto* const fileStream = stream.get();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            fileStream, SampleConverter::outputRate, 1, 16,
            BankExporter::metadataForOutput (source.metadata, source.sampleRate, outputLength), 0));

        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now

        const WritebackHint writeback (file);
        auto written = convertInto (*writer, reader, source, resampler, writeback, slotProgress);
        const auto completeSize = fileStream->getPosition();

        if (written)
        {
            fileStream->flush();
            written = fileStream->getStatus().wasOk();
        }

        writer.reset();

        // A file stream's flush drops a short write of its buffer without a word; the size on disk tells.
        return written && file.getSize() == completeSize;
    }

    bool moveIntoSlotFolder (const juce::File& sample, const juce::File& bank, int slotNumber,
                             const juce::String& sampleName)
    {
        const auto slotFolder = bank.getChildFile (juce::String (slotNumber));

        if (slotFolder.isDirectory() && ! slotFolder.deleteRecursively())
            return false;

        if (! slotFolder.createDirectory() || ! slotFolder.isDirectory())
            return false;

        // Joined as a string: getChildFile would take a name starting with "~" for a home folder.
        const juce::File sampleFile (slotFolder.getFullPathName() + juce::File::getSeparatorString()
                                     + sampleName + ".wav");

        return sample.moveFileTo (sampleFile);
    }
}

bool BankExporter::isLegalSampleName (const juce::String& name)
{
    // An empty name writes a hidden ".wav"; control characters and device names can't be written on
    // Windows or on the card's file system.
    if (name.isEmpty() || hasControlCharacter (name) || isWindowsDeviceName (name))
        return false;

    const auto candidate = name + ".wav";
    return candidate == juce::File::createLegalFileName (candidate);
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

juce::String BankExporter::check (const juce::File& exportFolder, const BankContents& contents)
{
    if (! isUsableExportFolder (exportFolder))
        return badPathText;

    if (contents.bankNumber.isEmpty() || hasControlCharacter (contents.bankNumber)
        || juce::File::createLegalFileName (contents.bankNumber) != contents.bankNumber)
        return badNumberText;

    for (const auto& slot : contents.slots)
        if (! isLegalSampleName (slot.sampleName))
            return badNameText;

    return {};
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

    // Moves each slot's outcome into the result; returns the slots that were not written.
    juce::Array<int> takeOutcomes (Result& result)
    {
        juce::Array<int> failedSlots;

        for (auto n : slotNumbers)
        {
            auto& outcome = outcomes[(size_t) (n - 1)];
            result.refreshedSlots[(size_t) (n - 1)] = std::move (outcome.refreshed);

            if (! outcome.written)
                failedSlots.add (n);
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

BankExporter::Result BankExporter::exportBank (const juce::File& exportFolder,
                                               const BankContents& contents,
                                               const ProgressCallback& progress)
{
    Result result;
    result.status = check (exportFolder, contents);

    if (result.status.isNotEmpty())
        return result;

    if (! exportFolder.isDirectory())
        exportFolder.createDirectory();

    const auto bank = bankFolder (exportFolder, contents.bankNumber);

    // Made before the slots are written side by side, so that they don't race to make it.
    bank.createDirectory();

    SlotRun run (loadedSlotNumbers (contents), progress);
    writeSlotsSideBySide (run, bank, contents);

    if (cancelled)
    {
        result.cancelled = true;
        result.status = failText;
        return result;
    }

    if (! run.slotNumbers.empty())
        run.reportProgress();

    const auto failedSlots = run.takeOutcomes (result);

    // The bank folder always gets its info file, even when no slot is loaded.
    const auto infoFailed = ! replaceWithTextChecked (bank.getChildFile ("info.txt"), contents.bankName);

    if (! failedSlots.isEmpty() || infoFailed)
    {
        result.status = describeFailures (failedSlots, infoFailed);
        return result;
    }

    result.notice = describeNotices (bank, contents, run.slotNumbers, result.refreshedSlots);
    return result;
}

// Slots are independent files: convert them in parallel. Each file's bytes don't depend on it.
void BankExporter::writeSlotsSideBySide (SlotRun& run, const juce::File& bank, const BankContents& contents)
{
    const auto numThreads = (size_t) std::max (1u, std::thread::hardware_concurrency());
    const auto numWorkers = std::min (run.slotNumbers.size(), numThreads);
    std::vector<std::jthread> workers;

    for (size_t i = 0; i < numWorkers; ++i)
        workers.emplace_back ([this, &run, &bank, &contents] { writeSlotsInTurn (run, bank, contents); });

    run.reportProgressUntilFinished();
    workers.clear();
}

// A worker takes the next slot that no other has taken until none is left.
void BankExporter::writeSlotsInTurn (SlotRun& run, const juce::File& bank, const BankContents& contents)
{
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    for (auto i = run.nextSlot++; i < run.slotNumbers.size(); i = run.nextSlot++)
    {
        const auto index = (size_t) (run.slotNumbers[i] - 1);

        if (! cancelled)
            run.outcomes[index] = writeSlot (bank, run.slotNumbers[i], contents.slots[index], formatManager,
                                             [this, &run, index] (double fraction)
                                             {
                                                 run.fractions[index] = fraction;
                                                 return ! cancelled.load();
                                             });

        run.finish (index);
    }
}

BankExporter::SlotOutcome BankExporter::writeSlot (const juce::File& bank, int slotNumber, const BankSlot& slot,
                                                   juce::AudioFormatManager& formatManager,
                                                   const std::function<bool (double)>& slotProgress)
{
    SlotOutcome outcome;

    // A reader of the export's own: the slot's transport may be playing from the slot's reader. An MP3
    // that is unchanged opens from what its load learned, without another full decode.
    auto reader = SampleLoader::createWindowedReader (slot.getFile(), formatManager, slot.decodeIndex);

    if (reader == nullptr)
        return outcome;

    auto source = slot;

    // The file changed since it was loaded: what the load measured no longer describes it. Measure the
    // samples that are about to be converted, through the same reader.
    if (! slot.source.isUnchangedOnDisk())
    {
        source = remeasured (slot, *reader);
        outcome.refreshed = source;
    }

    reader = MonoViewReader::wrap (std::move (reader), source.channel);

    // The sample is written beside the slot folders first; the folder is only emptied once it is whole, so a
    // slot that fails keeps what an earlier export put there.
    const juce::TemporaryFile temp (bank.getChildFile (juce::String (slotNumber) + ".wav"),
                                    juce::TemporaryFile::useHiddenFile);

    if (writeSample (temp.getFile(), *reader, source, resampler, slotProgress))
        outcome.written = moveIntoSlotFolder (temp.getFile(), bank, slotNumber, slot.sampleName);

    return outcome;
}
} // namespace Vesk
