#pragma once

#include "bank/document/BankSlot.h"

#include <optional>

namespace Vesk
{
/** Everything a slot needs from a file, made in one go off the message thread: the file's identity as it
    was read, the sample (with the reader its preview plays from), and a second reader for its waveform. */
struct SlotLoad
{
    FileIdentity identity;
    std::optional<LoadedSample> sample;
    std::unique_ptr<juce::AudioFormatReader> thumbnailReader;

    /** Why the load failed, naming the file ("bogus.wav: can't be read (damaged header)"); empty when it didn't. */
    juce::String problem;

    bool succeeded() const noexcept { return sample.has_value() && thumbnailReader != nullptr; }

    /** Loads the file, measured for the channel choice; the result has no sample when the file can't be read.
        The waveform's reader shows what the export will be made of. An MP3 that the index was learned from,
        unchanged, is not decoded whole again. Safe on any thread. */
    static SlotLoad run (const juce::File&, ChannelChoice = ChannelChoice::left,
                         const std::shared_ptr<const DecodeIndex>& = {});

    /** Opens the file of a slot that was loaded before, for its preview and waveform, taking what was measured
        from the slot instead of measuring it again. Fails (with no problem to tell) when the file is no longer
        as it was then: gone, or changed on disk. Safe on any thread. */
    static SlotLoad open (const BankSlot&);
};
} // namespace Vesk
