#pragma once

#include "bank/document/BankSlot.h"
#include "bank/jobs/SlotRequest.h"

#include <optional>

namespace Vesk
{
/** Everything a slot needs from a file, made in one go off the message thread: the file's identity as it
    was read, the sample (with the reader its measurements were read through), the slot it makes, and a second
    reader for its waveform. */
struct SlotLoad
{
    FileIdentity identity;
    std::optional<LoadedSample> sample;
    std::unique_ptr<juce::AudioFormatReader> thumbnailReader;

    /** The slot the request makes of the file: named, and trimmed as asked. */
    BankSlot slot;

    /** Why the load failed, naming the file ("bogus.wav: can't be read (damaged header)"); empty when it didn't. */
    juce::String problem;

    /** Why the trim asked for doesn't fit the file ("0.5 is past the end of kick.wav (0.300 s, 13230 samples)"),
        which leaves the slot whole; empty when it fits or none was asked for. */
    juce::String trimProblem;

    /** True when a silence trim was asked for but nothing rose above its threshold: the slot keeps what the
        trim left. */
    bool foundNoSound = false;

    bool succeeded() const noexcept { return sample.has_value() && (thumbnailReader != nullptr || ! wantedWaveform); }

    /** Loads the file as the request asks, measured for its channel choice; the result has no sample when the file
        can't be read. The waveform's reader shows what the export will be made of. An MP3 that the request's
        index was learned from, unchanged, is not decoded whole again. Safe on any thread. */
    static SlotLoad run (const SlotRequest&);

    /** Opens the file of a slot that was loaded before, for its preview and waveform, taking what was measured
        from the slot instead of measuring it again. Fails (with no problem to tell) when the file is no longer
        as it was then: gone, or changed on disk. Safe on any thread. */
    static SlotLoad open (const BankSlot&);

private:
    bool wantedWaveform = true;
};
} // namespace Vesk
