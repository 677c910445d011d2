#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A small audio file built in memory by the framework's own writers, to be damaged byte by byte. */
struct AudioFileBytes
{
    juce::MemoryBlock bytes;

    /** A file of the given format holding numFrames of a quiet saw wave on every channel. */
    static AudioFileBytes write (juce::AudioFormat& format, int numChannels, double sampleRate, int bitsPerSample,
                                 int numFrames);

    static AudioFileBytes wav (int numChannels, int bitsPerSample, int numFrames, double sampleRate = 44100.0);
    static AudioFileBytes aiff (int numChannels, int bitsPerSample, int numFrames, double sampleRate = 44100.0);

    /** Offset of the body of the first chunk with this id, just past its 8-byte header; -1 when there is none. */
    int findChunk (const char* id) const;

    void putLittleEndian16 (int offset, juce::uint16);
    void putLittleEndian32 (int offset, juce::uint32);
    void putBigEndian16 (int offset, juce::uint16);
    void putBigEndian32 (int offset, juce::uint32);
    void putId (int offset, const char* id);
    void truncate (int newSize);

    /** The same bytes as a file in the folder. */
    juce::File saveAs (const juce::File& folder, const juce::String& fileName) const;
};
