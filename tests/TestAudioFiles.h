#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <vector>

namespace Vesk
{
/** A temporary folder of small audio files for tests, removed with everything in it at the end. */
class TestAudioFiles
{
public:
    TestAudioFiles();
    ~TestAudioFiles();

    const juce::File& getFolder() const noexcept { return folder; }

    /** Writes the buffer's channels as a WAV file of the given rate and bit depth (32 bits: float). */
    juce::File writeWav (const juce::String& fileName, const juce::AudioBuffer<float>& samples, double sampleRate,
                         int bitsPerSample = 16, const juce::StringPairArray& metadata = {}) const;

    /** Writes the buffer's channels as an AIFF file. */
    juce::File writeAiff (const juce::String& fileName, const juce::AudioBuffer<float>& samples, double sampleRate,
                          int bitsPerSample = 16) const;

    /** Writes the buffer's channels into the file in the given format, replacing what was there. */
    static juce::File writeAudioFile (juce::AudioFormat& format, const juce::File& file,
                                      const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample,
                                      const juce::StringPairArray& metadata = {});

    /** Writes bytes as they are, e.g. a file that only pretends to be audio. */
    juce::File writeBytes (const juce::String& fileName, const juce::MemoryBlock& bytes) const;

    /** Repeatable noise within ±amplitude, different in every channel. */
    static juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float amplitude = 0.8f, int seed = 1);

    /** Loop points as the framework's WAV reader reports them from a "smpl" chunk. */
    static juce::StringPairArray makeLoopMetadata (int loopStart, int loopEnd);

    /** The body of the first chunk with the given id in a RIFF file's bytes, or nothing when there is none. */
    static std::optional<juce::MemoryBlock> findChunk (const juce::MemoryBlock& riffBytes, const char* chunkId);

    /** The signed 16-bit samples of a WAV file's "data" chunk, read straight from the bytes. */
    static std::vector<juce::int16> readPcm16 (const juce::File& wavFile);

private:
    juce::File writeWith (juce::AudioFormat& format, const juce::String& fileName,
                          const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample,
                          const juce::StringPairArray& metadata) const;

    juce::TemporaryFile temporary;
    juce::File folder;
};
} // namespace Vesk
