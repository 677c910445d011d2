#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <vector>

struct mpg123_handle_struct;

namespace Vesk
{
/** Decodes an MPEG audio stream to 32-bit float with libmpg123.

    Opening first follows the chain of frame headers, so that the decoder is only shown the
    stream's own frames: tags, junk and damaged stretches are left out, and decoding goes on
    after them. It then decodes the whole stream once, so lengthInSamples is what a full
    decode yields (an encoder's header can be missing or wrong); that pass also builds the
    frame index that makes every later seek sample-accurate. Each reader has its own decoder,
    so different readers may be used on different threads at once.
*/
class Mpg123AudioFormatReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of the stream and reads it from its current position; check isValid() before use. */
    explicit Mpg123AudioFormatReader (juce::InputStream* sourceStream);
    ~Mpg123AudioFormatReader() override;

    /** False when the stream has no decodable audio, or a format the program does not take. */
    bool isValid() const noexcept { return valid; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

    /** The whole stream's levels come from the decode at open; other ranges are read as usual. */
    void readMaxLevels (juce::int64 startSample, juce::int64 numSamples,
                        juce::Range<float>* results, int numChannelsToRead) override;
    using juce::AudioFormatReader::readMaxLevels;

private:
    struct HandleDeleter
    {
        void operator() (mpg123_handle_struct*) const noexcept;
    };

    struct StreamCallbacks;
    friend struct StreamCallbacks;

    /** A stretch of the stream's bytes that holds frames, and where it starts in what the decoder sees. */
    struct Segment
    {
        juce::int64 decoderOffset;
        juce::Range<juce::int64> streamBytes;
    };

    bool open();
    bool findSegments();
    void decodeToEnd();
    bool moveDecoderTo (juce::int64 sample);
    int decodeBlock (int maxSamples);

    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle;
    std::vector<Segment> segments;
    juce::int64 decoderBytesTotal = 0;
    juce::int64 decoderBytePosition = 0;
    juce::int64 decoderPosition = 0; // the sample the decoder delivers next
    std::vector<float> interleaved;   // sized once at open, so reads on the audio thread allocate nothing
    std::array<juce::Range<float>, 2> wholeStreamLevels; // lowest and highest sample of each channel
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123AudioFormatReader)
};
} // namespace Vesk
