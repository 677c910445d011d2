#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>
#include <vector>

struct mpg123_handle_struct;

namespace Vesk
{
/** Decodes an MPEG audio stream to 32-bit float with libmpg123.

    Opening first follows the chain of frame headers, so that the decoder is only shown the
    stream's own frames: tags, junk and damaged stretches are left out, and decoding goes on
    after them. It then decodes the whole stream once, so lengthInSamples is what a full
    decode yields (an encoder's header can be missing or wrong); that pass also builds the
    frame index that makes every later seek sample-accurate. What it learned can open another
    reader of the same stream without that decode (getStreamIndex()). Each reader has its own
    decoder, so different readers may be used on different threads at once.
*/
class Mpg123AudioFormatReader : public juce::AudioFormatReader
{
public:
    /** A stretch of the stream's bytes that holds frames, and where it starts in what the decoder sees. */
    struct Segment
    {
        juce::int64 decoderOffset;
        juce::Range<juce::int64> streamBytes;
    };

    /** What the decode at open learned about a stream: where its frames lie, an index entry for every
        frame, its length, format and levels. Enough to open the same stream again without that decode. */
    struct StreamIndex
    {
        std::vector<Segment> segments;
        juce::int64 decoderBytesTotal = 0;
        std::vector<juce::int64> frameOffsets; // in what the decoder sees
        juce::int64 framesPerIndexEntry = 1;
        juce::int64 lengthInSamples = 0;
        double sampleRate = 0.0;
        unsigned int numChannels = 0;
        std::array<juce::Range<float>, 2> levels;
    };

    /** Takes ownership of the stream and reads it from its current position; check isValid() before use. */
    explicit Mpg123AudioFormatReader (juce::InputStream* sourceStream);

    /** Takes ownership of a stream that the index was made from, and opens it without decoding it whole:
        the index must come from this very stream, unchanged. Check isValid() before use. */
    Mpg123AudioFormatReader (juce::InputStream* sourceStream, std::shared_ptr<const StreamIndex> index);

    ~Mpg123AudioFormatReader() override;

    /** What opening this stream learned, shared, never changed; null when the reader is not valid. */
    std::shared_ptr<const StreamIndex> getStreamIndex() const noexcept { return streamIndex; }

    /** False when the stream has no decodable audio, or a format the program does not take. */
    bool isValid() const noexcept { return valid; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The whole stream's levels come from the decode at open; other ranges are read as usual. */
    void readMaxLevels (juce::int64 startSample, juce::int64 numSamples, juce::Range<float>* results,
                        int numChannelsToRead) override;
    using juce::AudioFormatReader::readMaxLevels;

private:
    struct HandleDeleter
    {
        void operator() (mpg123_handle_struct*) const noexcept;
    };

    struct StreamCallbacks;
    friend struct StreamCallbacks;

    bool open();
    bool openFrom (const StreamIndex&);
    bool restartFrom (const StreamIndex&);
    bool openDecoder();
    bool findSegments();
    void decodeToEnd();
    bool moveDecoderTo (juce::int64 sample);
    int decodeBlock (int maxSamples);

    std::unique_ptr<juce::BufferedInputStream> source; // reads `input`, which the caller may take back on failure
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle;
    std::vector<Segment> segments;
    juce::int64 decoderBytesTotal = 0;
    juce::int64 decoderBytePosition = 0;
    juce::int64 decoderPosition = 0; // the sample the decoder delivers next
    std::vector<float> interleaved;  // sized once at open, so reads on the audio thread allocate nothing
    std::array<juce::Range<float>, 2> wholeStreamLevels; // lowest and highest sample of each channel
    std::shared_ptr<const StreamIndex> streamIndex;
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123AudioFormatReader)
};
} // namespace Vesk
