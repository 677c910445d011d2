#pragma once

#include "bank/document/LoadedSample.h"
#include "bank/reading/DecodeIndex.h"

#include <array>
#include <optional>

namespace Vesk
{
/** Loads one audio file the way a slot takes it: reader, metadata, rate, gain and name. */
class SampleLoader
{
public:
    /** The loudest sample of either sign is scaled to this. */
    static constexpr double peakTarget = 0.67;
    static constexpr int maxNameLength = 8;

    /** What a file's header may claim and still be believed. */
    static constexpr unsigned int maxChannels = 64;
    static constexpr double minSampleRate = 1000.0;
    static constexpr double maxSampleRate = 768000.0;

    /** What "Trim silence" takes for silence unless told otherwise: nothing louder than -60 dBFS. */
    static constexpr float defaultSilenceThreshold = -60.0f;

    /** The air that "Trim silence" leaves before the first sound and after the last. */
    static constexpr double silenceMarginSeconds = 0.005;

    /** Registers every format a slot reads (InputFormats) with the manager, and no other. */
    static void registerFormats (juce::AudioFormatManager&);

    /** True for a file ending in one of InputFormats' extensions, in any letter case. */
    static bool hasAcceptedExtension (const juce::File&);

    /** Why the file can't be loaded, in a few words that follow its name ("not a WAV, AIF or MP3 file",
        "can't be read (damaged header)"). For a file that a load turned down: it looks only at where the file
        is, its name, its size, whether it opens and whether its first bytes are those of an audio file. */
    static juce::String whyNotLoadable (const juce::File&);

    /** A reader for a file of one of InputFormats, or nullptr when no registered format can read it or its
        header can't be believed: no channels or too many, a rate out of range, a sample format that the
        reader can't decode, or a WAV or AIFF layout that doesn't hold together. A WAV or AIFF whose data
        is cut short gets the length of the whole frames that are really there.
        An MP3 that the index was made from (LoadedSample::decodeIndex) opens without being decoded whole
        again, as long as it has the same path, size and modification time as then. */
    static std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File&, juce::AudioFormatManager&,
                                                                  const std::shared_ptr<const DecodeIndex>& = {});

    /** A reader for one pass through the file, such as the export makes: a WAV or AIFF is read a window of
        the file at a time and converted where it lies (see PcmWindowReader); an MP3, or a file that can't be
        read that way, gets the reader above. */
    static std::unique_ptr<juce::AudioFormatReader>
    createWindowedReader (const juce::File&, juce::AudioFormatManager&, const std::shared_ptr<const DecodeIndex>& = {});

    /** Everything a slot needs from the file, or nothing when it can't be read. A WAV or AIFF is scanned for
        its peaks a window at a time, where the samples lie; an MP3 opens from the index as createReader does.
        The gain follows the channel choice: for the left channel (or a mono source) it maps the loudest sample
        of the first two channels to peakTarget, as it always has; for the right channel or the mix, the
        loudest sample of that signal. */
    static std::optional<LoadedSample> load (const juce::File&, juce::AudioFormatManager&,
                                             ChannelChoice = ChannelChoice::left,
                                             const std::shared_ptr<const DecodeIndex>& = {});

    /** Measures what the sample will be made of from the reader: its peaks and gain for the choice.
        The reader is read from start to end but left usable. */
    static void measure (LoadedSample&, juce::AudioFormatReader&, ChannelChoice);

    /** The part of the source that holds sound, for "Trim silence": from silenceMarginSeconds before the first
        sample of the signal that the choice makes the sample of (the left channel, the right, or the mean of
        the first two) whose magnitude is above the threshold, to as long after the last, clamped to the part
        searched (the whole source when none is given). Nothing when no sample is above the threshold: the
        caller keeps what it had. Reads the part at most once, in large blocks from the front and then from
        the back, so call it off the message thread, ideally with createWindowedReader's reader. */
    static std::optional<juce::Range<juce::int64>> findSound (juce::AudioFormatReader&, ChannelChoice,
                                                              float thresholdDecibels = defaultSilenceThreshold,
                                                              std::optional<juce::Range<juce::int64>> within = {});

    /** The same for a file, which it opens as createWindowedReader does. A long WAV or AIFF is searched from
        both ends at once, the back on a thread of its own, as the load scans its peaks. Nothing too when the
        file can't be opened: a caller that must tell the two apart opens the reader itself. */
    static std::optional<juce::Range<juce::int64>> findSound (const juce::File&, juce::AudioFormatManager&,
                                                              ChannelChoice,
                                                              float thresholdDecibels = defaultSilenceThreshold,
                                                              std::optional<juce::Range<juce::int64>> within = {},
                                                              const std::shared_ptr<const DecodeIndex>& = {});

    /** The part of the file name before its first dot, cut to 8 characters. */
    static juce::String nameFromFile (const juce::File&);

    /** The largest magnitude of either sign over the first two channels. */
    static float findPeak (juce::AudioFormatReader&);

    /** The largest magnitude of either sign in each of the first two channels (0 for a missing one). */
    static std::array<float, 2> findChannelPeaks (juce::AudioFormatReader&);

    /** peakTarget / peak, or 1 for silence. */
    static float gainForPeak (float peak);

    /** True for a reader of what a bank holds already: 44100 Hz, 16-bit integers, mono. */
    static bool isInBankFormat (const juce::AudioFormatReader&);

    /** For a sample of a reopened bank: one that is in the bank's format already (44100 Hz, 16-bit, mono) is
        exported as it was written, so that a bank exported back unchanged keeps every sample. */
    static void takeAsWritten (LoadedSample&);
};
} // namespace Vesk
