#include "bank/jobs/SlotLoad.h"

#include "bank/conversion/MonoViewReader.h"
#include "bank/reading/SampleLoader.h"

namespace Vesk
{
namespace
{
    juce::String describeLength (const SampleMeasurements& measured)
    {
        return juce::String ((double) measured.lengthInSamples / measured.sampleRate, 3) + " s, "
             + juce::String (measured.lengthInSamples) + " samples";
    }

    // The part of the source that the trim keeps; nothing, and the problem says why, when it doesn't fit.
    std::optional<juce::Range<juce::int64>> partTrimmedTo (const TrimRequest& trim, const juce::File& file,
                                                           const SampleMeasurements& measured, juce::String& problem)
    {
        const auto length = measured.lengthInSamples;
        const juce::Range<juce::int64> kept (trim.start ? trim.start->toSamples (measured.sampleRate) : 0,
                                             trim.end ? trim.end->toSamples (measured.sampleRate) : length);
        const auto pastTheEnd = [&] (const TrimRequest::Point& point) {
            problem = point.text + " is past the end of " + file.getFileName() + " (" + describeLength (measured) + ")";
        };

        // A start on the last sample still keeps one; an end may be the source's own.
        if (trim.start && kept.getStart() >= length)
            pastTheEnd (*trim.start);
        else if (trim.end && kept.getEnd() > length)
            pastTheEnd (*trim.end);
        else if (kept.getEnd() <= kept.getStart())
            problem = "the end must come after the start";

        return problem.isEmpty() ? std::optional (kept) : std::nullopt;
    }

    // The trim's part first, then the sound within it, which reads the file once more.
    void trimAsAsked (SlotLoad& load, const SlotRequest& request, juce::AudioFormatManager& formatManager)
    {
        auto kept = load.slot.keptRange();

        if (request.trim)
        {
            if (const auto part = partTrimmedTo (*request.trim, request.file, load.slot.measured, load.trimProblem))
                kept = *part;
            else
                return;
        }

        if (request.trimSilenceBelow)
        {
            const auto sound = SampleLoader::findSound (request.file, formatManager, load.slot.channel,
                                                        *request.trimSilenceBelow, kept,
                                                        load.slot.measured.decodeIndex);
            load.foundNoSound = ! sound;
            kept = sound.value_or (kept);
        }

        load.slot.setKeptRange (kept);
    }
}

SlotLoad SlotLoad::run (const SlotRequest& request)
{
    // A manager of its own: loads run side by side on several threads.
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    SlotLoad result;
    result.wantedWaveform = request.withWaveformReader;
    result.identity = FileIdentity::of (request.file);
    result.sample = SampleLoader::load (request.file, formatManager, request.channel, request.decodeIndex);

    // A checked reader of its own: left to itself, the thumbnail would try every format on the file's bytes
    // and believe the header of whichever took it. An MP3's opens from what the load's decode learned.
    if (result.sample && request.withWaveformReader)
        result.thumbnailReader = MonoViewReader::wrap (
            SampleLoader::createReader (request.file, formatManager, result.sample->measured.decodeIndex),
            result.sample->channel);

    if (! result.succeeded())
    {
        result.problem = request.file.getFileName() + ": " + SampleLoader::whyNotLoadable (request.file);
        return result;
    }

    if (request.origin == SlotRequest::Origin::reopenedBank)
        SampleLoader::takeAsWritten (*result.sample);

    result.slot = BankSlot::fromLoad (result.identity, *result.sample);

    if (request.sampleName)
        result.slot.sampleName = *request.sampleName;

    result.slot.gainDecibels = request.gainDecibels;

    if (request.trim || request.trimSilenceBelow)
        trimAsAsked (result, request, formatManager);

    return result;
}

SlotLoad SlotLoad::open (const BankSlot& slot)
{
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    SlotLoad result;
    result.identity = FileIdentity::of (slot.getFile());

    if (! slot.isLoaded() || result.identity != slot.source)
        return result;

    LoadedSample sample;
    sample.reader = SampleLoader::createReader (slot.getFile(), formatManager, slot.measured.decodeIndex);
    sample.measured = slot.measured;
    sample.name = slot.sampleName;
    sample.channel = slot.channel;

    if (sample.reader == nullptr)
        return result;

    result.thumbnailReader = MonoViewReader::wrap (
        SampleLoader::createReader (slot.getFile(), formatManager, slot.measured.decodeIndex), slot.channel);
    result.sample = std::move (sample);
    result.slot = slot;
    return result;
}
} // namespace Vesk
