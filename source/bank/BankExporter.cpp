#include "bank/BankExporter.h"

#include "bank/HighQualityConverter.h"
#include "bank/SampleConverter.h"
#include "bank/SampleLoader.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace Vesk
{
namespace
{
    juce::String describeFailures (const juce::Array<int>& failedSlots, bool infoFailed)
    {
        juce::StringArray parts;

        if (! failedSlots.isEmpty())
        {
            juce::StringArray numbers;

            for (auto n : failedSlots)
                numbers.add (juce::String (n));

            parts.add ((failedSlots.size() == 1 ? "slot " : "slots ") + numbers.joinIntoString (", "));
        }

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
}

bool BankExporter::isLegalSampleName (const juce::String& name)
{
    const auto candidate = name + ".wav";
    return candidate == juce::File::createLegalFileName (candidate);
}

juce::File BankExporter::bankFolder (const juce::File& exportFolder, const juce::String& bankNumber)
{
    return exportFolder.getChildFile ("Bank " + bankNumber);
}

juce::String BankExporter::exportBank (const juce::File& exportFolder,
                                       const juce::String& bankNumber,
                                       const juce::String& bankName,
                                       const Slots& slots,
                                       const ProgressCallback& progress)
{
    if (! isUsableExportFolder (exportFolder))
        return badPathText;

    for (const auto& slot : slots)
        if (! isLegalSampleName (slot.sampleName))
            return badNameText;

    if (! exportFolder.isDirectory())
        exportFolder.createDirectory();

    const auto bank = bankFolder (exportFolder, bankNumber);

    // Made before the slots are written side by side, so that they don't race to make it.
    bank.createDirectory();

    std::vector<int> slotNumbers;

    for (int n = 1; n <= numSlots; ++n)
        if (slots[(size_t) (n - 1)].isLoaded())
            slotNumbers.push_back (n);

    // Slots are independent files: convert them in parallel. Each file's bytes don't depend on it.
    std::array<std::atomic<double>, numSlots> fractions {};
    std::array<std::atomic<bool>, numSlots> written {};
    std::atomic<size_t> nextSlot { 0 };
    std::atomic<size_t> slotsFinished { 0 };

    const auto work = [&]
    {
        juce::AudioFormatManager formatManager;
        SampleLoader::registerFormats (formatManager);

        for (auto i = nextSlot++; i < slotNumbers.size(); i = nextSlot++)
        {
            const auto index = (size_t) (slotNumbers[i] - 1);
            written[index] = writeSlot (bank.getChildFile (juce::String (slotNumbers[i])), slots[index], resampler,
                                        formatManager,
                                        [&fractions, index] (double fraction) { fractions[index] = fraction; });
            fractions[index] = 1.0;
            ++slotsFinished;
        }
    };

    const auto numWorkers = std::min (slotNumbers.size(), (size_t) std::max (1u, std::thread::hardware_concurrency()));
    std::vector<std::jthread> workers;

    for (size_t i = 0; i < numWorkers; ++i)
        workers.emplace_back (work);

    // Progress is reported from the calling thread only, and only when it has grown.
    auto lastReported = 0.0;

    const auto reportProgress = [&]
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
    };

    while (slotsFinished < slotNumbers.size())
    {
        reportProgress();
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    workers.clear();

    if (! slotNumbers.empty())
        reportProgress();

    juce::Array<int> failedSlots;

    for (auto n : slotNumbers)
        if (! written[(size_t) (n - 1)])
            failedSlots.add (n);

    // The bank folder always gets its info file, even when no slot is loaded.
    const auto infoFailed = ! replaceWithTextChecked (bank.getChildFile ("info.txt"), bankName);

    if (failedSlots.isEmpty() && ! infoFailed)
        return {};

    return describeFailures (failedSlots, infoFailed);
}

bool BankExporter::writeSlot (const juce::File& slotFolder, const SlotExport& slot, Resampler resampler,
                              juce::AudioFormatManager& formatManager,
                              const std::function<void (double)>& slotProgress)
{
    if (slotFolder.isDirectory() && ! slotFolder.deleteRecursively())
        return false;

    if (! slotFolder.createDirectory() || ! slotFolder.isDirectory())
        return false;

    // Joined as a string: getChildFile would take a name starting with "~" for a home folder.
    const juce::File sampleFile (slotFolder.getFullPathName() + juce::File::getSeparatorString()
                                 + slot.sampleName + ".wav");

    if (sampleFile.exists() && ! sampleFile.deleteFile())
        return false;

    // A reader of the export's own: the slot's transport may be playing from the slot's reader.
    auto reader = SampleLoader::createReader (slot.sourceFile, formatManager);

    if (reader == nullptr)
        return false;

    auto stream = sampleFile.createOutputStream();

    if (stream == nullptr || stream->failedToOpen())
        return false;

    auto* const fileStream = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (fileStream, SampleConverter::outputRate, 1, 16, slot.metadata, 0));

    if (writer == nullptr)
    {
        stream.reset();
        sampleFile.deleteFile();
        return false;
    }

    stream.release(); // the writer owns it now

    auto written = (resampler == Resampler::highQuality
                        ? HighQualityConverter (*reader, slot.sampleRate, slot.gain).writeTo (*writer, slotProgress)
                        : SampleConverter (*reader, slot.sampleRate, slot.gain).writeTo (*writer, slotProgress))
                   && writer->flush();
    const auto completeSize = fileStream->getPosition();

    if (written)
    {
        fileStream->flush();
        written = fileStream->getStatus().wasOk();
    }

    writer.reset();

    // A file stream's flush drops a short write of its buffer without a word; the size on disk tells.
    written = written && sampleFile.getSize() == completeSize;

    // Never leave a file that looks like a sample but is not the whole of it.
    if (! written)
        sampleFile.deleteFile();

    return written;
}
} // namespace Vesk
