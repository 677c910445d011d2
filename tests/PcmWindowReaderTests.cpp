/*
 * Builds audio files of many sample layouts in memory, saves each to a temporary folder and checks
 * that the windowed PCM reader gives the streaming reader's samples, levels and peak bit for bit.
 * The windowed reader is checked both as the loader returns it and as created directly with small
 * mapped or read windows. Each entry of the layouts table pairs a description and file extension
 * with a factory; the parameterised fixture registers the formats, creates the folder in SetUp and
 * deletes it in TearDown. Further tests change a file after its reader was made, and compare the
 * loader's normalising gain with the gain for the streaming reader's peak, including for a file
 * scanned in two halves.
 */
#include "AudioFileBytes.h"
#include "TestAudioFiles.h"

#include "bank/reading/AudioDataLayout.h"
#include "bank/reading/PcmWindowReader.h"
#include "bank/reading/SampleLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using Vesk::AudioDataLayout;
using Vesk::PcmWindowReader;
using WindowSource = Vesk::PcmWindowReader::WindowSource;
using Vesk::SampleLoader;
using Vesk::TestAudioFiles;

namespace
{
// Frames in every generated signal; the truncation and change tests work from half of it, frame
// 2500.
constexpr int numFrames = 5000;

// Smaller than a page and no multiple of any frame size, so that windows start and end inside frames.
constexpr juce::int64 smallWindow = 1000;

// Noise over the whole range, with both extremes, in every channel.
juce::AudioBuffer<float> makeSignal (int numChannels)
{
    auto signal = TestAudioFiles::makeNoise (numChannels, numFrames, 0.9f, numChannels);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Each channel's extremes sit on a different frame (100 + channel and 4000 - channel), so
        // a reader that swapped or merged channels would report different levels.
        signal.setSample (channel, 100 + channel, 1.0f);
        signal.setSample (channel, 4000 - channel, -1.0f);
    }

    return signal;
}

// Writes the test signal through the given format into memory; if the format can't make a writer,
// the returned file has no bytes.
AudioFileBytes bytesOf (juce::AudioFormat&& format, int numChannels, int bitsPerSample)
{
    AudioFileBytes file;
    const auto signal = makeSignal (numChannels);
    // False means the stream writes into file.bytes from its start instead of appending to what is
    // there.
    auto stream = std::make_unique<juce::MemoryOutputStream> (file.bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 48000.0, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer != nullptr)
    {
        // Once the writer exists it owns the stream, so the unique_ptr must let go to avoid a
        // second delete; on failure the unique_ptr still deletes it.
        stream.release();
        writer->writeFromAudioSampleBuffer (signal, 0, numFrames);
    }

    return file;
}

// The framework writes 32 bits as floats; the same bytes marked as integers make a 32-bit integer file.
AudioFileBytes int32Wav (int numChannels)
{
    auto file = bytesOf (juce::WavAudioFormat(), numChannels, 32);
    // Used as the offset of the chunk's contents, so data[fmt] is the low byte of the format tag
    // and fmt + 24 is the start of the extensible sub-format.
    const auto fmt = file.findChunk ("fmt ");
    const auto* const data = static_cast<const juce::uint8*> (file.bytes.getData());

    if (data[fmt] == 0xfe) // extensible: the sub-format's first byte says float or integer
        file.putLittleEndian32 (fmt + 24, 1);
    else
        file.putLittleEndian16 (fmt, 1);

    return file;
}

// A 32-bit float stereo WAV with one special value written over a few samples, to check that
// non-finite floats pass through unchanged.
AudioFileBytes floatWavWith (float special)
{
    auto file = bytesOf (juce::WavAudioFormat(), 2, 32);
    const auto data = file.findChunk ("data");

    // Frames are 8 bytes here (two 4-byte floats), so data + 8 * frame + 4 is the right channel;
    // frame 4999 is the last one.
    for (const auto frame : { 7, 2500, 4999 })
        std::memcpy (static_cast<char*> (file.bytes.getData()) + data + 8 * frame + 4, &special, 4);

    return file;
}

// An AIFC file of the given compression type around sample bytes made from the signal.
AudioFileBytes aifc (const char* compression, int numChannels, int bitsPerSample,
                     const std::function<void (juce::MemoryOutputStream&, float)>& writeSample)
{
    // Samples go out interleaved, frame by frame, in whatever byte order the given writer uses.
    const auto signal = makeSignal (numChannels);
    juce::MemoryOutputStream samples;

    for (int i = 0; i < numFrames; ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            writeSample (samples, signal.getSample (channel, i));

    // 48000 Hz as an 80-bit extended float.
    const juce::uint8 rate[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // FORM size counts "AIFC" (4), the COMM header and body (8 + 24), the SSND header (8), its
    // offset and block-size words (8) and the samples.
    out.writeIntBigEndian (4 + 8 + 24 + 8 + 8 + (int) samples.getDataSize());
    out.write ("AIFC", 4);
    out.write ("COMM", 4);
    // COMM body: channels 2, frames 4, bits 2, rate 10, compression type 4 and the padded empty
    // name 2, giving 24 bytes.
    out.writeIntBigEndian (24);
    out.writeShortBigEndian ((short) numChannels);
    out.writeIntBigEndian (numFrames);
    out.writeShortBigEndian ((short) bitsPerSample);
    out.write (rate, 10);
    out.write (compression, 4);
    out.writeShort (0); // an empty name, padded
    out.write ("SSND", 4);
    // The SSND size covers the two zero words below as well as the samples.
    out.writeIntBigEndian (8 + (int) samples.getDataSize());
    // Offset and block size of zero put the first sample right after these words.
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out.write (samples.getData(), samples.getDataSize());

    AudioFileBytes file;
    file.bytes = out.getMemoryBlock();
    return file;
}

// Keeps the header and half the frames plus one byte, so the file ends inside a frame while its
// header still claims all 5000; for 24-bit stereo (6 bytes a frame) that is dataStart + 15001
// bytes.
AudioFileBytes truncated (AudioFileBytes file, int dataStart, int bytesPerFrame)
{
    file.truncate (dataStart + bytesPerFrame * (numFrames / 2) + 1);
    return file;
}

// One parameter of the suite: a name for test output, the extension that picks the container, and
// a factory that makes fresh bytes on each call.
struct Layout
{
    const char* description;
    const char* extension;
    std::function<AudioFileBytes()> make;
};

// Lets the test framework print a layout by its description instead of dumping raw bytes.
void PrintTo (const Layout& layout, std::ostream* out)
{
    *out << layout.description;
}

const Layout layouts[] = {
    { "8-bit WAV", "wav", [] { return bytesOf (juce::WavAudioFormat(), 2, 8); } },
    { "16-bit mono WAV", "wav", [] { return bytesOf (juce::WavAudioFormat(), 1, 16); } },
    { "24-bit stereo WAV", "wav", [] { return bytesOf (juce::WavAudioFormat(), 2, 24); } },
    { "24-bit 3-channel WAV", "wav", [] { return bytesOf (juce::WavAudioFormat(), 3, 24); } },
    { "32-bit integer WAV", "wav", [] { return int32Wav (2); } },
    { "32-bit integer 3-channel WAV", "wav", [] { return int32Wav (3); } },
    { "32-bit float WAV", "wav", [] { return bytesOf (juce::WavAudioFormat(), 2, 32); } },
    { "32-bit float WAV with NaNs", "wav", [] { return floatWavWith (std::numeric_limits<float>::quiet_NaN()); } },
    { "32-bit float WAV with infinities", "wav",
      [] { return floatWavWith (-std::numeric_limits<float>::infinity()); } },
    { "8-bit AIFF, signed", "aif", [] { return bytesOf (juce::AiffAudioFormat(), 2, 8); } },
    { "16-bit AIFF", "aif", [] { return bytesOf (juce::AiffAudioFormat(), 1, 16); } },
    { "24-bit AIFF", "aif", [] { return bytesOf (juce::AiffAudioFormat(), 2, 24); } },
    { "32-bit integer AIFF", "aif",
      []
      {
          // x * 2147483647.0 is computed as a double, so full scale lands on the largest 32-bit
          // integer without float rounding.
          return aifc ("NONE", 2, 32,
                       [] (auto& out, float x) { out.writeIntBigEndian (juce::roundToInt (x * 2147483647.0)); });
      } },
    { "16-bit little-endian AIFC", "aif",
      []
      {
          // JUCE's writeShort is little-endian, which is the byte order "sowt" declares.
          return aifc ("sowt", 2, 16,
                       [] (auto& out, float x) { out.writeShort ((short) juce::roundToInt (x * 32767.0f)); });
      } },
    { "32-bit float AIFC", "aif",
      [] { return aifc ("fl32", 2, 32, [] (auto& out, float x) { out.writeFloatBigEndian (x); }); } },
    { "truncated WAV", "wav",
      []
      {
          auto f = bytesOf (juce::WavAudioFormat(), 2, 24);
          // 24-bit stereo is 6 bytes a frame.
          return truncated (f, f.findChunk ("data"), 6);
      } },
    { "truncated AIFF", "aif",
      []
      {
          auto f = bytesOf (juce::AiffAudioFormat(), 2, 16);
          // The +8 skips SSND's offset and block-size words; 16-bit stereo is 4 bytes a frame.
          return truncated (f, f.findChunk ("SSND") + 8, 4);
      } },
    { "WAV data size past the end of the file", "wav",
      []
      {
          auto f = bytesOf (juce::WavAudioFormat(), 2, 16);
          // The data chunk's size field is the 4 bytes before its contents; this value claims far
          // more data than the file holds.
          f.putLittleEndian32 (f.findChunk ("data") - 4, 0xfffffff0);
          return f;
      } },
};

class WindowedReading : public testing::TestWithParam<Layout>
{
protected:
    // Runs after both members are built, so formats is filled before any test body uses it.
    WindowedReading() { SampleLoader::registerFormats (formats); }

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // Reads the data layout with a fresh stream, choosing WAV or AIFF parsing by the file's
    // extension only.
    std::optional<AudioDataLayout> layoutOf (const juce::File& file) const
    {
        juce::FileInputStream stream (file);
        return AudioDataLayout::read (stream, file.hasFileExtension ("wav") ? AudioDataLayout::Container::wav
                                                                            : AudioDataLayout::Container::aiff);
    }

    // A random name: test processes that run side by side must not share, and delete, one folder.
    const juce::File folder = juce::File::createTempFile ("kelpo-windowed");
    juce::AudioFormatManager formats;
};

// Compares bit patterns, so a NaN matches a NaN of the same bits and -0 differs from +0, which ==
// would get wrong both ways.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST_P (WindowedReading, GivesTheSamplesAndLevelsOfTheStreamingReader)
{
    // Each test case makes its own bytes and saves them under the layout's extension in the
    // fixture's folder.
    const auto file = GetParam().make().saveAs (folder, juce::String ("sample.") + GetParam().extension);
    const auto streaming = SampleLoader::createReader (file, formats);
    const auto layout = layoutOf (file);
    ASSERT_NE (streaming, nullptr);
    ASSERT_TRUE (layout.has_value());

    auto byLoader = SampleLoader::createWindowedReader (file, formats);
    // The loader must pick the windowed PCM reader for every layout, the truncated and oversized
    // ones included.
    ASSERT_NE (dynamic_cast<PcmWindowReader*> (byLoader.get()), nullptr);
    // The same file read in 1000-byte windows, once through a memory map and once through plain
    // reads.
    const auto mapped = PcmWindowReader::create (file, *layout, *streaming, WindowSource::mapped, smallWindow);
    const auto read = PcmWindowReader::create (file, *layout, *streaming, WindowSource::read, smallWindow);
    ASSERT_NE (mapped, nullptr);
    ASSERT_NE (read, nullptr);

    const auto channels = (int) streaming->numChannels;
    const auto length = (int) streaming->lengthInSamples;
    // Ten frames longer than the file, so the reference also holds what the streaming reader gives
    // past the end.
    juce::AudioBuffer<float> expected (channels, length + 10);
    ASSERT_TRUE (streaming->read (&expected, 0, expected.getNumSamples(), 0, true, true));

    const std::pair<const char*, juce::AudioFormatReader*> readers[] = { { "the loader's", byLoader.get() },
                                                                         { "small mapped windows", mapped.get() },
                                                                         { "small read windows", read.get() } };

    for (const auto& [description, windowed] : readers)
    {
        SCOPED_TRACE (description);
        EXPECT_EQ (windowed->lengthInSamples, streaming->lengthInSamples);
        EXPECT_EQ (windowed->numChannels, streaming->numChannels);
        EXPECT_EQ (windowed->sampleRate, streaming->sampleRate);
        EXPECT_EQ (windowed->usesFloatingPointData, streaming->usesFloatingPointData);

        // In pieces that start and end anywhere in a window, and past the end.
        auto differences = 0;
        auto failedReads = 0;
        juce::AudioBuffer<float> piece (channels, 777);

        // Steps of 777 frames: with 5000 frames the reference has 5010, starts run 0, 777, ...,
        // 4662, and the last piece is 348 frames that run 10 past the end.
        for (int start = 0; start < expected.getNumSamples(); start += 777)
        {
            const auto count = juce::jmin (777, expected.getNumSamples() - start);
            // Cleared each time so a frame the reader leaves unwritten shows as a difference
            // wherever the reference isn't zero.
            piece.clear();

            if (! windowed->read (piece.getArrayOfWritePointers(), channels, start, count))
                ++failedReads;

            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < count; ++i)
                    if (! sameBits (piece.getSample (channel, i), expected.getSample (channel, start + i)))
                        ++differences;
        }

        EXPECT_EQ (failedReads, 0);
        EXPECT_EQ (differences, 0);

        // The whole file, a span inside it, and one that starts 5 frames before the end and runs
        // 100 past it.
        for (const auto range : { juce::Range<juce::int64> (0, length), juce::Range<juce::int64> (333, 2333),
                                  juce::Range<juce::int64> (length - 5, length + 100) })
        {
            std::vector<juce::Range<float>> streamed ((size_t) channels), scanned ((size_t) channels);
            streaming->readMaxLevels (range.getStart(), range.getLength(), streamed.data(), channels);
            windowed->readMaxLevels (range.getStart(), range.getLength(), scanned.data(), channels);

            for (size_t channel = 0; channel < (size_t) channels; ++channel)
            {
                EXPECT_TRUE (sameBits (scanned[channel].getStart(), streamed[channel].getStart())
                             && sameBits (scanned[channel].getEnd(), streamed[channel].getEnd()))
                    << "channel " << channel << " from " << range.getStart() << ": " << scanned[channel].getStart()
                    << " to " << scanned[channel].getEnd() << " against " << streamed[channel].getStart() << " to "
                    << streamed[channel].getEnd();
            }
        }

        EXPECT_TRUE (sameBits (SampleLoader::findPeak (*windowed), SampleLoader::findPeak (*streaming)));
    }

    // Unchanged files, even truncated ones, must not leave either reader marked as failed.
    EXPECT_FALSE (mapped->hasFailed());
    EXPECT_FALSE (read->hasFailed());
}

// Test names keep only letters and digits from the description, as the framework rejects spaces
// and punctuation in names.
INSTANTIATE_TEST_SUITE_P (Layouts, WindowedReading, testing::ValuesIn (layouts),
                          [] (const auto& instance)
                          {
                              return juce::String (instance.param.description)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });

TEST_F (WindowedReading, StopsAtAFileThatChangedSinceItWasChecked)
{
    const struct
    {
        const char* description;
        std::function<void (const juce::File&)> change;
    } changes[] = {
        { "cut short", [] (const juce::File& f) { f.replaceWithData ("RIFF", 4); } },
        { "grown", [] (const juce::File& f) { f.appendData ("more", 4); } },
        { "rewritten in place", [] (const juce::File& f)
          { f.setLastModificationTime (f.getLastModificationTime() + juce::RelativeTime::seconds (10.0)); } },
    };

    for (const auto source : { WindowSource::mapped, WindowSource::read })
    {
        for (const auto& c : changes)
        {
            SCOPED_TRACE (juce::String (c.description) + (source == WindowSource::mapped ? ", mapped" : ", read"));
            // A fresh file for each change and source, so one change can't carry over to the next
            // case.
            const auto file = bytesOf (juce::WavAudioFormat(), 2, 24).saveAs (folder, "changing.wav");
            const auto streaming = SampleLoader::createReader (file, formats);
            ASSERT_NE (streaming, nullptr);
            const auto reader = PcmWindowReader::create (file, *layoutOf (file), *streaming, source, smallWindow);
            ASSERT_NE (reader, nullptr);

            juce::AudioBuffer<float> block (2, 100);
            // The first read must succeed before the file is touched.
            EXPECT_TRUE (reader->read (&block, 0, 100, 0, true, true));

            c.change (file);

            // The next window would come from what the file is now.
            block.setSample (0, 0, 0.5f);
            // Frame 2500 lies beyond the data read so far; the read must fail and, as the marked
            // sample shows, clear the output.
            EXPECT_FALSE (reader->read (&block, 0, 100, numFrames / 2, true, true));
            EXPECT_TRUE (reader->hasFailed());
            EXPECT_EQ (block.getSample (0, 0), 0.0f);

            // Preset to full range so the check below shows that readMaxLevels wrote an empty
            // range at zero after the failure.
            juce::Range<float> levels[2] { { -1.0f, 1.0f }, { -1.0f, 1.0f } };
            reader->readMaxLevels (numFrames / 2, 1000, levels, 2);
            EXPECT_TRUE (levels[0].isEmpty() && levels[0].getStart() == 0.0f);
        }
    }
}

// Every layout, unparameterised: loading must give the gain for the streaming reader's peak and
// set no decode index.
TEST_F (WindowedReading, LoadFindsTheSamePeakAsTheStreamingReader)
{
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.description);
        const auto file = layout.make().saveAs (folder, juce::String ("sample.") + layout.extension);
        const auto loaded = SampleLoader::load (file, formats);
        const auto streaming = SampleLoader::createReader (file, formats);
        ASSERT_TRUE (loaded.has_value());
        ASSERT_NE (streaming, nullptr);

        EXPECT_TRUE (sameBits (loaded->measured.normalisingGain,
                               SampleLoader::gainForPeak (SampleLoader::findPeak (*streaming))));
        EXPECT_EQ (loaded->measured.decodeIndex, nullptr);
    }
}

// Places each sign's loudest sample in one half, with quieter opposite-sign samples at the ends,
// so only combining both halves gives the true peak of 0.5.
TEST_F (WindowedReading, ALongFileScannedInTwoHalvesHasThePeakOfTheWhole)
{
    // Long enough to be scanned in two halves; the loudest sample of each sign in one half or the other.
    constexpr int longFrames = 1600000;

    for (const auto loudInSecondHalf : { false, true })
    {
        SCOPED_TRACE (loudInSecondHalf ? "loudest in the second half" : "loudest in the first half");
        juce::AudioBuffer<float> signal (2, longFrames);
        signal.clear();
        signal.setSample (0, 10, 0.25f);
        signal.setSample (1, longFrames - 10, -0.25f);
        signal.setSample (loudInSecondHalf ? 1 : 0, loudInSecondHalf ? longFrames - 1000 : 1000, -0.5f);
        // The 0.375 sample sits one frame past the middle when the loud one is in the second half,
        // and one frame before it otherwise, so it lands in the same half.
        signal.setSample (loudInSecondHalf ? 0 : 1, loudInSecondHalf ? longFrames / 2 + 1 : longFrames / 2 - 1, 0.375f);

        TestAudioFiles files;
        const auto file = files.writeWav ("long.wav", signal, 48000.0, 24);
        // 1,600,000 frames of 24-bit stereo at 6 bytes each is 9,600,000 bytes, past the 8 MiB
        // this asserts.
        ASSERT_GT (file.getSize(), 8 * 1024 * 1024);

        const auto loaded = SampleLoader::load (file, formats);
        const auto streaming = SampleLoader::createReader (file, formats);
        ASSERT_TRUE (loaded.has_value());
        ASSERT_NE (streaming, nullptr);

        EXPECT_EQ (SampleLoader::findPeak (*streaming), 0.5f);
        EXPECT_EQ (loaded->measured.normalisingGain, SampleLoader::gainForPeak (0.5f));
    }
}
