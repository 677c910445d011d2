#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Vesk
{
/** Where the sample frames of a WAV (RIFF or RF64) or AIFF/AIFC file really lie, and how they are coded,
    read from the file's own chunk list.

    The framework's readers believe their headers: a data size past the end of the file, a channel count
    of 65535 or a sample format they can't decode all give a reader that reports them as they stand.
    This walks the chunks the way those readers do, so that what a reader claims can be checked against
    what the file holds before anything is read from it. */
class AudioDataLayout
{
public:
    enum class Container
    {
        wav, // RIFF or RF64, little-endian
        aiff // AIFF or AIFC, big-endian
    };

    Container container = Container::wav;
    int numChannels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    double sampleRate = 0.0;

    /** True where each sample's most significant byte comes first: AIFF, but for its "sowt" kind. */
    bool bigEndian = false;

    /** File offset of the first sample frame. */
    juce::int64 dataStart = 0;

    /** Bytes of sample data that the file holds: the data chunk's declared size, cut at the end of the file. */
    juce::int64 dataBytes = 0;

    /** Bytes of sample data that the header claims, which may be more than the file holds. */
    juce::int64 declaredDataBytes = 0;

    /** The frame count that an AIFF header declares on its own; -1 for WAV, whose count follows from the data size. */
    juce::int64 declaredFrames = -1;

    /** Bytes per sample frame, as the framework's readers step through the data. */
    juce::int64 bytesPerFrame() const noexcept { return (juce::int64) numChannels * bitsPerSample / 8; }

    /** Whole frames that are really in the file. */
    juce::int64 framesInFile() const noexcept;

    /** True for a sample format that the framework's PCM readers decode: 8, 16, 24 or 32-bit integers,
        or 32-bit floats. */
    bool hasDecodableFormat() const noexcept;

    /** Reads the layout from the start of the stream, or nothing when the file is not a well-formed file of
        that container: another container, a missing or repeated format or data chunk, a format the
        framework's readers don't decode or hand to another reader, or a header chunk that runs past the
        end of the file. Only the data chunk may be cut short; framesInFile() then tells what is left. */
    static std::optional<AudioDataLayout> read (juce::InputStream&, Container);

private:
    static std::optional<AudioDataLayout> readWav (juce::InputStream&);
    static std::optional<AudioDataLayout> readAiff (juce::InputStream&);
};
} // namespace Vesk
