#pragma once

#include "bank/document/ChannelChoice.h"
#include "bank/jobs/TrimRequest.h"

#include <memory>
#include <optional>

namespace Vesk
{
struct DecodeIndex;

/** What a slot is asked to hold: a file, and the user's choices for it. The window's loads and the bank
    build make their slots from it through SlotLoad. */
struct SlotRequest
{
    /** Where the file comes from. */
    enum class Origin
    {
        file,        // dropped, browsed or named
        reopenedBank // a sample of a reopened bank: one in the bank's format already is taken as it was written
    };

    SlotRequest() = default;
    explicit SlotRequest (const juce::File& fileToLoad)
        : file (fileToLoad)
    {
    }

    juce::File file;
    Origin origin = Origin::file;

    /** The sample's name; the file's own when not given. */
    std::optional<juce::String> sampleName;

    ChannelChoice channel = ChannelChoice::left;

    /** The user's gain on the slot, in decibels (see BankSlot::gainDecibels). */
    float gainDecibels = 0.0f;

    /** The part to keep, and whether to trim the silence around the sound within it (below the threshold in
        dBFS); the whole source otherwise. */
    std::optional<TrimRequest> trim;
    std::optional<float> trimSilenceBelow;

    /** What an earlier load of an MP3 learned (see SampleMeasurements::decodeIndex). */
    std::shared_ptr<const DecodeIndex> decodeIndex;

    /** A second reader, for the waveform; a bank built without a window needs none. */
    bool withWaveformReader = true;
};
} // namespace Vesk
