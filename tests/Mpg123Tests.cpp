/*
 * Tests an MP3 reader format and the sample loader built on it. Most fixtures are encoded by a
 * lame executable found on PATH, and the tests that need it are skipped when there is none; tag
 * bytes and random bytes are built by hand. Each encoded test writes a generated buffer as a
 * 16-bit WAV, encodes it, opens the MP3 through Mpg123AudioFormat or SampleLoader, and compares
 * length, timing, samples and levels against a straight-through decode. The index tests load a
 * file once to get its decode index, then check several things about readers opened with that
 * index: they give bit-identical audio, they read only the start of the stream, they work from
 * several threads and in an export, and they fall back to a fresh open for a changed or different
 * file.
 */
#include "bank/jobs/SlotLoad.h"
#include "bank/reading/Mpg123AudioFormat.h"
#include "bank/reading/Mpg123AudioFormatReader.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace
{
// Length of every generated signal, one second at 44.1 kHz; the decoded length is expected to come
// back as exactly this.
constexpr int originalLength = 44100;
// Sample index of the click in makeClick, which findLoudest must find again after encoding and
// decoding.
constexpr int clickPosition = 1000;

// Searches each absolute folder on PATH, or /usr/bin then /bin when PATH is unset, for a file
// named lame; returns the first one found and an empty File when there is none.
juce::File findLame()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");

    // Split on ':' with no quote characters; relative entries such as "." are skipped, so the
    // result doesn't depend on the working directory.
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", ""))
        if (juce::File::isAbsolutePath (folder))
            if (const auto candidate = juce::File (folder).getChildFile ("lame"); candidate.existsAsFile())
                return candidate;

    return {};
}

/** A quiet sine with a little noise, so that the encoder has real work. */
juce::AudioBuffer<float> makeTone (int channels, double rate, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // The fixed seed makes the noise, and so each encoding of the same arguments, repeat exactly
    // between runs.
    juce::Random random (7);

    for (int channel = 0; channel < channels; ++channel)
    {
        // Each channel gets its own frequency (441 Hz, then 641 Hz), so swapped or mixed channels
        // would show. The peak of 0.2 plus at most ±0.015 of noise gives an RMS of about 0.14,
        // above the 0.1 thresholds used below.
        const auto frequency = 441.0 + 200.0 * channel;

        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i,
                              (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate))
                                  + 0.03f * (random.nextFloat() - 0.5f));
    }

    return buffer;
}

/** Silence with one loud click on every channel: after coding, its peak shows where the audio lies. */
juce::AudioBuffer<float> makeClick (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // The constructor leaves the samples uninitialised, so the buffer is cleared to give true
    // silence around the click.
    buffer.clear();

    for (int channel = 0; channel < channels; ++channel)
        buffer.setSample (channel, clickPosition, 0.8f);

    return buffer;
}

// A pure 441 Hz sine on one channel at the given peak level; SampleLoaderLoadsAnMp3 derives its
// expected normalising gain from that level.
juce::AudioBuffer<float> makeSine (double rate, int length, float level)
{
    juce::AudioBuffer<float> buffer (1, length);

    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / rate));

    return buffer;
}

// Deterministic noise: the same size and seed always give the same bytes. It serves as garbage, as
// a picture body and as a file with no audio.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random (seed).fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

// Writes a 32-bit value most significant byte first; with syncSafe each byte keeps only seven
// bits, as ID3v2 stores its tag size. For example, 300 syncsafe uses shifts of 21, 14, 7 and 0 and
// gives the bytes 0, 0, 2, 44, since 2 × 128 + 44 = 300; written plain it gives 0, 0, 1, 44.
void appendBigEndian32 (juce::MemoryOutputStream& out, juce::uint32 value, bool syncSafe)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.writeByte ((char) (syncSafe ? (value >> (shift / 8 * 7)) & 0x7f : (value >> shift) & 0xff));
}

/** An ID3v2.3 tag with a title and, when given, a picture frame holding these bytes. */
juce::MemoryBlock makeId3v2Tag (const juce::MemoryBlock& picture)
{
    // The frames are collected first because the tag header needs their total size before anything
    // else can be written.
    juce::MemoryOutputStream frames;

    // Each frame is a four-character id, the body size as a plain (not syncsafe) big-endian
    // number, two zero flag bytes, then the body.
    const auto addFrame = [&frames] (const char* id, const juce::MemoryBlock& body)
    {
        frames.write (id, 4);
        appendBigEndian32 (frames, (juce::uint32) body.getSize(), false);
        frames.writeShort (0);
        frames.write (body.getData(), body.getSize());
    };

    // The title body is a zero text-encoding byte followed by the text, with no terminator.
    juce::MemoryOutputStream title;
    title.writeByte (0);
    title.write ("Kick", 4);
    addFrame ("TIT2", title.getMemoryBlock());

    // With an empty picture only the title frame is written, which RefusesFilesWithoutAudio uses
    // as a tag with nothing after it.
    if (picture.getSize() > 0)
    {
        // The picture body is an encoding byte, then the MIME type with its terminating zero
        // (hence 11 bytes for 10 characters), then a picture-type byte, then a zero byte ending an
        // empty description, and then the image bytes.
        juce::MemoryOutputStream body;
        body.writeByte (0);
        body.write ("image/jpeg", 11);
        body.writeByte (3);
        body.writeByte (0);
        body.write (picture.getData(), picture.getSize());
        addFrame ("APIC", body.getMemoryBlock());
    }

    juce::MemoryOutputStream tag;
    // The header is the identifier, the major and minor version and a zero flags byte. Then comes
    // the syncsafe size of the frames, which leaves out this ten-byte header.
    tag.write ("ID3\x03\x00\x00", 6);
    appendBigEndian32 (tag, (juce::uint32) frames.getDataSize(), true);
    tag.write (frames.getData(), frames.getDataSize());
    return tag.getMemoryBlock();
}

// An ID3v1 tag is a fixed 128-byte block that starts with "TAG"; here the title holds "Kick" and
// every other byte is zero. It is appended after the audio.
juce::MemoryBlock makeId3v1Tag()
{
    juce::MemoryBlock tag (128, true);
    tag.copyFrom ("TAGKick", 0, 7);
    return tag;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    // Sized to the reader's reported length, so a test checks exactly the audio the reader claims
    // to have.
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Index of the sample with the largest magnitude on one channel, the first one on ties, so a click
// is found whatever its sign after coding.
int findLoudest (const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* const samples = buffer.getReadPointer (channel);
    return (int) (std::max_element (samples, samples + buffer.getNumSamples(),
                                    [] (float a, float b) { return std::abs (a) < std::abs (b); })
                  - samples);
}

/** How many samples of a read at `start` differ from the whole decode (zero past its end).
    After a seek the decoder's synthesis filter may restart in another phase, which can change the
    last bit of a float sample; a misplaced sample or a starved bit reservoir is off by far more. */
int countDifferences (const juce::AudioBuffer<float>& whole, const juce::AudioBuffer<float>& part, juce::int64 start)
{
    // Allows the last-bit changes the doc comment describes, and anything larger counts. Positions
    // past the end of the whole decode must read as exact zeros.
    constexpr float tolerance = 1.0e-6f;
    auto differences = 0;

    for (int channel = 0; channel < part.getNumChannels(); ++channel)
    {
        for (int i = 0; i < part.getNumSamples(); ++i)
        {
            const auto position = start + i;
            const auto expected = position < whole.getNumSamples() ? whole.getSample (channel, (int) position) : 0.0f;

            if (std::abs (part.getSample (channel, i) - expected) > tolerance)
                ++differences;
        }
    }

    return differences;
}

/** Reads each range with the reader and counts the samples that differ from the whole decode. */
int countDifferencesOverReads (juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& whole,
                               const std::vector<std::pair<juce::int64, int>>& reads)
{
    auto differences = 0;

    for (const auto& [start, count] : reads)
    {
        // Filled with a stale value, so that a read that leaves samples alone shows.
        juce::AudioBuffer<float> part ((int) reader.numChannels, count);

        for (int channel = 0; channel < part.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (part.getWritePointer (channel), 0.5f, count);

        // Both channel flags are true so a stereo reader fills both channels. Each read moves the
        // reader to its own start, whether that is out of order, backwards or past the end.
        reader.read (&part, 0, count, start, true, true);
        differences += countDifferences (whole, part, start);
    }

    return differences;
}

float rms (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    return buffer.getRMSLevel (0, start, count);
}

// Gives each test an MP3 format for opening files and its own temporary folder, made in SetUp and
// removed in TearDown.
class Mpg123Test : public testing::Test
{
protected:
    void SetUp() override
    {
        // A name of its own: CTest runs tests in parallel processes.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kelpo-mp3-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    // Removes the folder and every fixture in it, also after a failed assertion.
    void TearDown() override { folder.deleteRecursively(); }

    // Writes the raw bytes under the test's folder, replacing any file of that name, and returns
    // the file.
    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& data) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    // The reader is given the released stream pointer. The true flag lets createReaderFor delete
    // the stream when it refuses the data, so a refusal returns null without leaving the stream
    // behind.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (
            format.createReaderFor (file.createInputStream().release(), true));
    }

    // One format object serves every reader that open() makes within a test.
    Vesk::Mpg123AudioFormat format;
    juce::File folder;
};

/** Tests whose fixtures are made with the lame encoder. */
class Mpg123EncodedTest : public Mpg123Test
{
protected:
    void SetUp() override
    {
        Mpg123Test::SetUp();

        // Skipped rather than failed when no lame was found, since every fixture of these tests
        // comes from it.
        if (! lame.existsAsFile())
            GTEST_SKIP() << "lame is not installed";
    }

    /** Writes the audio as a 16-bit WAV and encodes it; an empty File when lame fails. */
    juce::File encode (const juce::AudioBuffer<float>& audio, double rate, const juce::String& options,
                       const juce::String& name)
    {
        const auto wav = folder.getChildFile (name + ".wav");
        {
            // An output stream appends to a file that is there already.
            wav.deleteFile();
            auto stream = wav.createOutputStream();
            // A 16-bit WAV at the given rate and channel count, with no metadata and a quality
            // index of 0.
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                stream.get(), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));

            // On failure the writer never took the stream, so the unique_ptr still deletes it on
            // return.
            if (writer == nullptr)
                return {};

            // The stream is handed over only once the writer exists, since from here on the writer
            // deletes it. When the writer leaves scope at the end of this block, the WAV is
            // finished and closed before lame reads it.
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        const auto mp3 = folder.getChildFile (name + ".mp3");
        // Each path goes in as a single argument, so spaces in it need no quoting; the options are
        // split into tokens on whitespace.
        juce::StringArray command { lame.getFullPathName(), "--quiet" };
        command.addTokens (options, false);
        command.add (wav.getFullPathName());
        command.add (mp3.getFullPathName());

        juce::ChildProcess process;

        if (! process.start (command))
            return {};

        // Drains the process's output, then waits at most 60 seconds for it to end.
        process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        // Success needs both a zero exit code and the output file; anything else gives an empty
        // File, which the callers assert against.
        return process.getExitCode() == 0 && mp3.existsAsFile() ? mp3 : juce::File();
    }

    // Looked up once per fixture; it is an empty File when lame is not on PATH, and SetUp turns
    // that into a skip.
    const juce::File lame = findLame();
};

TEST_F (Mpg123EncodedTest, KeepsTheOriginalsLengthAndTiming)
{
    struct Case
    {
        const char* label;
        double rate;
        int channels;
        const char* options;
    };

    // Constant and variable bit rates at 44.1 kHz, plus two lower sample rates; the 8 kHz case is
    // mono.
    const Case cases[] = {
        { "CBR 44.1 kHz", 44100.0, 2, "-b 128" },
        { "VBR 44.1 kHz", 44100.0, 2, "-V 2" },
        { "22.05 kHz", 22050.0, 2, "-b 64" },
        { "8 kHz", 8000.0, 1, "-b 32" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A click rather than a tone, so the loudest decoded sample shows whether the encoder's
        // delay was removed: one sample early or late moves the peak off clickPosition.
        const auto mp3 = encode (makeClick (c.channels, originalLength), c.rate, c.options, "click");
        ASSERT_TRUE (mp3.existsAsFile());

        const auto reader = open (mp3);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (reader->numChannels, (unsigned int) c.channels);
        // This must be exactly the WAV's length, so the encoder's delay and padding have to be
        // trimmed precisely.
        EXPECT_EQ (reader->lengthInSamples, originalLength);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // Decoded samples are delivered as 32-bit floats whatever the bit rate.
        EXPECT_EQ (reader->bitsPerSample, 32u);

        const auto decoded = readAll (*reader);

        for (int channel = 0; channel < c.channels; ++channel)
            EXPECT_EQ (findLoudest (decoded, channel), clickPosition) << "channel " << channel;
    }
}

TEST_F (Mpg123EncodedTest, ReadsAVbrFileWithoutAnInfoFrameToItsEnd)
{
    // The -t option makes lame leave out its Info frame, the header that otherwise records the
    // delay and padding.
    const auto mp3 = encode (makeTone (2, 44100.0, originalLength), 44100.0, "-V 2 -t", "untagged");
    ASSERT_TRUE (mp3.existsAsFile());

    const auto reader = open (mp3);
    ASSERT_NE (reader, nullptr);

    // Without the encoder's header nothing says how much delay and padding to cut, but all of it is there.
    EXPECT_GE (reader->lengthInSamples, originalLength);
    // The upper bound allows at most three 1152-sample frames beyond the input, since nothing says
    // what to trim.
    EXPECT_LE (reader->lengthInSamples, originalLength + 3 * 1152);

    const auto decoded = readAll (*reader);
    // The stretch from 5000 to 2000 samples before the original's end must still hold the tone,
    // whose RMS is about 0.14.
    EXPECT_GT (rms (decoded, originalLength - 5000, 3000), 0.1f);
}

TEST_F (Mpg123EncodedTest, ReadsFromAnyPositionAsTheWholeDecodeDoes)
{
    struct Case
    {
        const char* label;
        double rate;
        int channels;
        const char* options;
    };

    // The low bit rate leans on the bit reservoir across many frames, which a seek must refill.
    const Case cases[] = {
        { "VBR 44.1 kHz stereo", 44100.0, 2, "-V 2" },
        { "8 kHz mono at 8 kbit/s", 8000.0, 1, "-b 8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto mp3 = encode (makeTone (c.channels, c.rate, originalLength), c.rate, c.options, "tone");
        ASSERT_TRUE (mp3.existsAsFile());

        // Two readers of one file: one decodes straight through as the reference, and the other
        // serves the jumping reads. Each seek is thus checked against a decode that never seeked.
        const auto wholeReader = open (mp3);
        const auto reader = open (mp3);
        ASSERT_NE (wholeReader, nullptr);
        ASSERT_NE (reader, nullptr);

        const auto whole = readAll (*wholeReader);
        const auto length = reader->lengthInSamples;

        // The fixed reads cover the awkward cases first; random reads and a sweep are added after
        // them.
        std::vector<std::pair<juce::int64, int>> reads {
            { 30000, 5000 },     // forwards into the middle
            { 1152 * 10, 1152 }, // backwards, on a frame boundary
            { 5, 1 },
            { 5, 1 },               // the same sample again
            { length - 300, 1000 }, // across the end
            { length + 500, 200 },  // wholly past the end
            { 17, 40000 },
        };

        // Forty random starts anywhere in the stream, each 1 to 3000 samples long, repeatable
        // through the seed.
        juce::Random random (42);

        for (int i = 0; i < 40; ++i)
            reads.emplace_back (random.nextInt ((int) length), 1 + random.nextInt (3000));

        // Contiguous reads of 777 samples, not a multiple of the 1152-sample frame, from the start
        // until just past the end, so the last one reads beyond it.
        for (juce::int64 start = 0; start < length + 777; start += 777)
            reads.emplace_back (start, 777);

        EXPECT_EQ (countDifferencesOverReads (*reader, whole, reads), 0);
    }
}

TEST_F (Mpg123EncodedTest, WholeStreamLevelsMatchAScanOfTheDecode)
{
    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto mp3 = encode (makeTone (channels, 44100.0, originalLength), 44100.0, "-V 2", "levels");
        ASSERT_TRUE (mp3.existsAsFile());

        const auto reader = open (mp3);
        ASSERT_NE (reader, nullptr);

        juce::Range<float> remembered[2], scanned[2];
        // The reader's own readMaxLevels override is compared with the base class's, which the
        // qualified call reaches and which finds the levels by reading samples. The two must agree
        // exactly.
        reader->readMaxLevels (0, reader->lengthInSamples, remembered, channels);
        reader->juce::AudioFormatReader::readMaxLevels (0, reader->lengthInSamples, scanned, channels);

        for (int channel = 0; channel < channels; ++channel)
        {
            EXPECT_EQ (remembered[channel].getStart(), scanned[channel].getStart());
            EXPECT_EQ (remembered[channel].getEnd(), scanned[channel].getEnd());
            // The minimum below -0.1 and the maximum above 0.1 show that neither side came back
            // empty or flat.
            EXPECT_LT (remembered[channel].getStart(), -0.1f);
            EXPECT_GT (remembered[channel].getEnd(), 0.1f);
        }

        // Any other stretch is still read.
        juce::Range<float> part[1];
        // A stretch of only the first 1000 samples on channel 0, whose maximum can't exceed the
        // whole stream's.
        reader->readMaxLevels (0, 1000, part, 1);
        EXPECT_LE (part[0].getEnd(), remembered[0].getEnd());
    }
}

TEST_F (Mpg123EncodedTest, ReadersOnSeveralThreadsAtOnceGiveTheSameAudio)
{
    const auto mp3 = encode (makeTone (2, 44100.0, originalLength), 44100.0, "-V 2", "tone");
    ASSERT_TRUE (mp3.existsAsFile());

    const auto wholeReader = open (mp3);
    ASSERT_NE (wholeReader, nullptr);
    const auto whole = readAll (*wholeReader);

    // Atomic because all four threads add to them.
    std::atomic<int> failedOpens { 0 };
    std::atomic<int> differences { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back (
            [&, t]
            {
                // Each thread builds its own format and reader on its own stream; only the file
                // and the reference decode `whole` are shared, and both are only read.
                Vesk::Mpg123AudioFormat threadFormat;
                std::unique_ptr<juce::AudioFormatReader> reader (
                    threadFormat.createReaderFor (mp3.createInputStream().release(), true));

                if (reader == nullptr)
                {
                    ++failedOpens;
                    return;
                }

                // Seeded by the thread number, so each thread reads its own repeatable set of
                // ranges.
                juce::Random random (t);
                std::vector<std::pair<juce::int64, int>> reads;

                for (int i = 0; i < 30; ++i)
                    reads.emplace_back (random.nextInt (originalLength), 1 + random.nextInt (4000));

                differences += countDifferencesOverReads (*reader, whole, reads);
            });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failedOpens.load(), 0);
    EXPECT_EQ (differences.load(), 0);
}

TEST_F (Mpg123EncodedTest, SkipsId3TagsWithLargePictures)
{
    // The plain CBR file is the reference that the tagged copy must decode to, sample for sample.
    const auto mp3 = encode (makeTone (2, 44100.0, originalLength), 44100.0, "-b 128", "plain");
    ASSERT_TRUE (mp3.existsAsFile());

    juce::MemoryBlock audio;
    ASSERT_TRUE (mp3.loadFileAsData (audio));

    // A 200 kB "picture" made of copies of the MP3 itself: if the tag were not skipped, it would play.
    juce::MemoryBlock picture;

    // Whole copies of the file are appended until the picture reaches at least 200 kB, so it holds
    // many complete, decodable frames.
    while (picture.getSize() < 200 * 1024)
        picture.append (audio.getData(), audio.getSize());

    // The tagged file is the ID3v2 tag with the picture, then the untouched MP3 bytes, then the
    // 128-byte ID3v1 tag at the very end.
    juce::MemoryBlock tagged (makeId3v2Tag (picture));
    tagged.append (audio.getData(), audio.getSize());
    const auto v1 = makeId3v1Tag();
    tagged.append (v1.getData(), v1.getSize());

    const auto plainReader = open (mp3);
    const auto taggedReader = open (writeFile ("tagged.mp3", tagged));
    ASSERT_NE (plainReader, nullptr);
    ASSERT_NE (taggedReader, nullptr);
    // Asserted first, so the sample comparison after it is between decodes of the same size.
    ASSERT_EQ (taggedReader->lengthInSamples, plainReader->lengthInSamples);

    EXPECT_EQ (countDifferences (readAll (*plainReader), readAll (*taggedReader), 0), 0);
}

TEST_F (Mpg123EncodedTest, DamagedFilesStillLoadWithAPlausibleLength)
{
    // Three seconds, so both half the file and the part after the damage hold plenty of frames.
    constexpr int length = 3 * 44100;
    constexpr int frame = 1152;
    const auto mp3 = encode (makeTone (2, 44100.0, length), 44100.0, "-b 128", "long");
    ASSERT_TRUE (mp3.existsAsFile());

    juce::MemoryBlock audio;
    ASSERT_TRUE (mp3.loadFileAsData (audio));
    // A byte offset at the middle of the file, which need not fall on a frame boundary.
    const auto middle = audio.getSize() / 2;
    const auto garbage = randomBytes (5000, 3);

    // Only the first half of the bytes.
    juce::MemoryBlock cutOff (audio.getData(), middle);

    // The whole file with 5000 random bytes inserted at the middle.
    juce::MemoryBlock injected (audio.getData(), middle);
    injected.append (garbage.getData(), garbage.getSize());
    injected.append (juce::addBytesToPointer (audio.getData(), middle), audio.getSize() - middle);

    // The file keeps its size, with the 3000 bytes from the middle on replaced by random ones. At
    // 128 kbit/s and 44.1 kHz a frame takes about 418 bytes, so roughly seven frames are lost.
    juce::MemoryBlock overwritten (audio);
    overwritten.copyFrom (garbage.getData(), (int) middle, 3000);

    struct Case
    {
        const char* label;
        const juce::MemoryBlock& data;
        juce::int64 shortest;
        juce::int64 longest;
    };

    // For the cut file, the length must be half of the full length give or take four frames. For
    // damage in the middle, it must be at most the full length and at least eight frames short of
    // it.
    const Case cases[] = {
        { "cut off halfway", cutOff, length / 2 - 4 * frame, length / 2 + 4 * frame },
        { "garbage injected in the middle", injected, length - 8 * frame, length },
        { "garbage written over the middle", overwritten, length - 8 * frame, length },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Every case rewrites the same file name; the reader from the previous case was already
        // destroyed at the end of its iteration.
        const auto reader = open (writeFile ("damaged.mp3", c.data));
        ASSERT_NE (reader, nullptr);
        EXPECT_GE (reader->lengthInSamples, c.shortest);
        EXPECT_LE (reader->lengthInSamples, c.longest);

        // Decoding went on past the damage up to the reported end.
        const auto decoded = readAll (*reader);
        EXPECT_GT (rms (decoded, decoded.getNumSamples() - 5000, 3000), 0.1f);
    }
}

TEST_F (Mpg123Test, RefusesFilesWithoutAudio)
{
    struct Case
    {
        const char* label;
        juce::MemoryBlock data;
    };

    // Three inputs with no MPEG audio in them at all.
    const Case cases[] = {
        { "an empty file", {} },
        { "random bytes", randomBytes (64 * 1024, 11) },
        { "an ID3 tag and nothing else", makeId3v2Tag ({}) },
    };

    // A manager with the app's formats registered, so SampleLoader::createReader is checked as
    // well as the MP3 format on its own.
    juce::AudioFormatManager manager;
    Vesk::SampleLoader::registerFormats (manager);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = writeFile ("noise.mp3", c.data);
        EXPECT_EQ (open (file), nullptr);
        EXPECT_EQ (Vesk::SampleLoader::createReader (file, manager), nullptr);
    }
}

TEST_F (Mpg123EncodedTest, RefusesAnEncodingOfNoSamples)
{
    // A buffer of zero samples; lame must still write a file, which the reader then has to refuse.
    juce::AudioBuffer<float> nothing (1, 0);
    const auto mp3 = encode (nothing, 44100.0, "-b 128", "empty");
    ASSERT_TRUE (mp3.existsAsFile());

    EXPECT_EQ (open (mp3), nullptr);
}

TEST_F (Mpg123Test, LeavesARefusedStreamToTheCallerWhenAsked)
{
    // A memory stream that sets the caller's flag when destroyed, showing whether createReaderFor
    // deleted it.
    struct WatchedStream : public juce::MemoryInputStream
    {
        // With false, the stream reads the caller's block without copying it, so `data` must
        // outlive every stream made from it.
        WatchedStream (const juce::MemoryBlock& bytes, bool& deletedFlag)
            : juce::MemoryInputStream (bytes, false),
              deleted (deletedFlag)
        {
        }

        ~WatchedStream() override { deleted = true; }

        bool& deleted;
    };

    const auto data = randomBytes (4096, 5);

    for (const auto deleteIfRefused : { false, true })
    {
        SCOPED_TRACE (deleteIfRefused ? "delete" : "keep");
        auto deleted = false;
        auto stream = std::make_unique<WatchedStream> (data, deleted);
        // With false the format must leave the refused stream alive; with true it must delete it.
        EXPECT_EQ (format.createReaderFor (stream.get(), deleteIfRefused), nullptr);
        EXPECT_EQ (deleted, deleteIfRefused);

        // When the format has deleted the stream, the unique_ptr gives it up so it isn't deleted
        // twice; otherwise the unique_ptr deletes it at the end of the iteration.
        if (deleteIfRefused)
            stream.release();
    }
}

TEST_F (Mpg123EncodedTest, SampleLoaderLoadsAnMp3)
{
    const auto encoded = encode (makeSine (44100.0, originalLength, 0.5f), 44100.0, "-b 192", "source");
    ASSERT_TRUE (encoded.existsAsFile());
    // Dots in the name and an upper-case extension check the format lookup and the sample name on
    // an awkward file name.
    const auto file = folder.getChildFile ("Snare Drum.take2.MP3");
    ASSERT_TRUE (encoded.moveFileTo (file));

    juce::AudioFormatManager manager;
    Vesk::SampleLoader::registerFormats (manager);
    ASSERT_NE (manager.findFormatForFileExtension ("mp3"), nullptr);
    EXPECT_EQ (manager.findFormatForFileExtension ("mp3")->getFormatName(), "MP3 file");

    const auto sample = Vesk::SampleLoader::load (file, manager);
    ASSERT_TRUE (sample.has_value());
    ASSERT_NE (sample->reader, nullptr);
    // The expected sample name is the first eight characters of the file name.
    EXPECT_EQ (sample->name, "Snare Dr");
    EXPECT_EQ (sample->measured.sampleRate, 44100.0);
    EXPECT_EQ (sample->measured.lengthInSamples, originalLength);
    // The encoder itself loses a few percent of the level.
    EXPECT_NEAR (sample->measured.normalisingGain, Vesk::SampleLoader::peakTarget / 0.5, 0.07);
}

/** Passes a stream through, counting the bytes read from it. */
class CountingStream : public juce::InputStream
{
public:
    // Takes ownership of the wrapped stream; length, position and exhaustion are passed straight
    // through.
    explicit CountingStream (std::unique_ptr<juce::InputStream> streamToCount)
        : source (std::move (streamToCount))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    // Only the bytes that read returns are counted; a negative result adds nothing.
    int read (void* destination, int numBytes) override
    {
        const auto got = source->read (destination, numBytes);
        bytesRead += juce::jmax (0, got);
        return got;
    }

    // Public so a test can read the count after the stream has been given to a reader.
    juce::int64 bytesRead = 0;

private:
    std::unique_ptr<juce::InputStream> source;
};

/** Samples whose bits differ between two reads of the same size. */
int countChangedBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto changed = 0;

    // Compares bit for bit with memcmp, which is stricter than countDifferences's tolerance: even
    // a last-bit change, or 0.0 against -0.0, counts. It loops over a's size, so b must be at
    // least as large.
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (channel, i), b.getReadPointer (channel, i), sizeof (float)) != 0)
                ++changed;

    return changed;
}

class Mpg123IndexTest : public Mpg123EncodedTest
{
protected:
    void SetUp() override
    {
        Mpg123EncodedTest::SetUp();
        // Registers the app's formats, so SampleLoader::load and createReader can open the encoded
        // files.
        Vesk::SampleLoader::registerFormats (manager);
    }

    juce::AudioFormatManager manager;
};

TEST_F (Mpg123IndexTest, AReaderFromTheLoadsIndexGivesTheSameAudioWithoutDecodingTheStream)
{
    struct Case
    {
        const char* label;
        double rate;
        int channels;
        const char* options;
        bool tagged;
    };

    const Case cases[] = {
        { "VBR 44.1 kHz stereo", 44100.0, 2, "-V 2", false },
        { "VBR without an Info frame", 44100.0, 2, "-V 2 -t", false },
        { "8 kHz mono at 8 kbit/s", 8000.0, 1, "-b 8", false },
        { "CBR behind an ID3v2 tag", 44100.0, 2, "-b 128", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Five seconds of tone, so the index covers many frames.
        auto mp3 = encode (makeTone (c.channels, c.rate, 5 * originalLength), c.rate, c.options, "tone");
        ASSERT_TRUE (mp3.existsAsFile());

        // The tagged case puts an ID3v2 tag with a 5000-byte picture in front, so the audio no
        // longer starts at byte zero.
        if (c.tagged)
        {
            juce::MemoryBlock audio;
            ASSERT_TRUE (mp3.loadFileAsData (audio));
            auto tagged = makeId3v2Tag (randomBytes (5000, 3));
            tagged.append (audio.getData(), audio.getSize());
            mp3 = writeFile ("tagged.mp3", tagged);
        }

        const auto loaded = Vesk::SampleLoader::load (mp3, manager);
        ASSERT_TRUE (loaded.has_value());
        // Loading produces the index that the second reader is then opened from.
        ASSERT_NE (loaded->measured.decodeIndex, nullptr);

        // The fresh reader learns everything by decoding the stream, while the known one is given
        // the load's index instead.
        const auto fresh = Vesk::SampleLoader::createReader (mp3, manager);
        const auto known = Vesk::SampleLoader::createReader (mp3, manager, loaded->measured.decodeIndex);
        ASSERT_NE (fresh, nullptr);
        ASSERT_NE (known, nullptr);
        ASSERT_EQ (known->lengthInSamples, fresh->lengthInSamples);
        EXPECT_EQ (known->sampleRate, fresh->sampleRate);
        EXPECT_EQ (known->numChannels, fresh->numChannels);

        const auto whole = readAll (*fresh);
        // The whole decode from the index must match the fresh one bit for bit, not just within
        // tolerance.
        EXPECT_EQ (countChangedBits (readAll (*known), whole), 0);

        // A subset of the seek cases from ReadsFromAnyPositionAsTheWholeDecodeDoes, plus 20 random
        // reads.
        std::vector<std::pair<juce::int64, int>> reads {
            { 30000, 5000 }, { 1152 * 10, 1152 }, { 5, 1 }, { known->lengthInSamples - 300, 1000 }
        };
        juce::Random random (9);

        for (int i = 0; i < 20; ++i)
            reads.emplace_back (random.nextInt ((int) known->lengthInSamples), 1 + random.nextInt (3000));

        EXPECT_EQ (countDifferencesOverReads (*known, whole, reads), 0);

        // Level scans over the whole stream must agree exactly between the two readers.
        juce::Range<float> freshLevels[2], knownLevels[2];
        fresh->readMaxLevels (0, fresh->lengthInSamples, freshLevels, c.channels);
        known->readMaxLevels (0, known->lengthInSamples, knownLevels, c.channels);

        for (int channel = 0; channel < c.channels; ++channel)
            EXPECT_EQ (knownLevels[channel], freshLevels[channel]);
    }
}

TEST_F (Mpg123IndexTest, OpeningFromTheIndexReadsOnlyTheStartOfTheStream)
{
    // Forty seconds at 192 kbit/s, about 960 kB, so even an eighth of the file is a large read.
    const auto mp3 = encode (makeTone (2, 44100.0, 40 * originalLength), 44100.0, "-b 192", "long");
    ASSERT_TRUE (mp3.existsAsFile());
    const auto loaded = Vesk::SampleLoader::load (mp3, manager);
    ASSERT_TRUE (loaded.has_value());

    // A full open follows the frames through the file and decodes them all.
    const auto bytesReadToOpen = [&mp3] (const std::shared_ptr<const Vesk::Mpg123AudioFormatReader::StreamIndex>& index)
    {
        auto counting = std::make_unique<CountingStream> (mp3.createInputStream());
        // The raw pointer is kept before the stream goes to the reader, so the count stays
        // readable while the reader owns it; it is read before the reader is destroyed at the end
        // of the lambda.
        const auto* const counter = counting.get();
        // Without an index the reader is built from the stream alone; with one, the index is its
        // second argument.
        const auto reader = index == nullptr
                              ? std::make_unique<Vesk::Mpg123AudioFormatReader> (counting.release())
                              : std::make_unique<Vesk::Mpg123AudioFormatReader> (counting.release(), index);
        EXPECT_TRUE (reader->isValid());
        return counter->bytesRead;
    };

    const auto full = bytesReadToOpen (nullptr);
    const auto fromIndex = bytesReadToOpen (loaded->measured.decodeIndex->stream);
    // A full open reads at least the whole file, while one from the index reads less than an
    // eighth of it.
    EXPECT_GE (full, mp3.getSize());
    EXPECT_LT (fromIndex, mp3.getSize() / 8);
}

TEST_F (Mpg123IndexTest, ReadersFromOneIndexOnSeveralThreadsAtOnceGiveTheSameAudio)
{
    const auto mp3 = encode (makeTone (2, 44100.0, 3 * originalLength), 44100.0, "-V 2", "tone");
    ASSERT_TRUE (mp3.existsAsFile());
    const auto loaded = Vesk::SampleLoader::load (mp3, manager);
    ASSERT_TRUE (loaded.has_value());
    // The reference decode comes from a reader opened without the index.
    const auto whole = readAll (*Vesk::SampleLoader::createReader (mp3, manager));

    std::atomic<int> failedOpens { 0 };
    std::atomic<int> changed { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 3; ++t)
    {
        // Each thread takes its own copy of the shared index.
        threads.emplace_back (
            [&, index = loaded->measured.decodeIndex]
            {
                // Each thread uses its own manager, so the threads share only the file and the
                // index.
                juce::AudioFormatManager threadManager;
                Vesk::SampleLoader::registerFormats (threadManager);
                const auto reader = Vesk::SampleLoader::createReader (mp3, threadManager, index);

                if (reader == nullptr)
                    ++failedOpens;
                else
                    changed += countChangedBits (readAll (*reader), whole);
            });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failedOpens.load(), 0);
    EXPECT_EQ (changed.load(), 0);
}

TEST_F (Mpg123IndexTest, AnIndexIsNotUsedForAChangedOrAnotherFile)
{
    const auto original = encode (makeTone (2, 44100.0, 2 * originalLength), 44100.0, "-b 128", "original");
    const auto other = encode (makeTone (1, 44100.0, 3 * originalLength), 44100.0, "-b 128", "other");
    ASSERT_TRUE (original.existsAsFile());
    ASSERT_TRUE (other.existsAsFile());

    // The same bytes 417 later, so that every frame moves but the size stays.
    juce::MemoryBlock shifted;
    original.loadFileAsData (shifted);
    // Inserts 417 zero bytes at the start, and the next line drops as many from the end.
    shifted.insert (juce::MemoryBlock (417, true).getData(), 417, 0);
    shifted.setSize (shifted.getSize() - 417);

    const auto slotFile = folder.getChildFile ("slot.mp3");
    // A fixed modification time, given to the slot file before each load and to the cases meant to
    // look alike.
    const auto time = juce::Time (2020, 1, 1, 12, 0);

    const struct
    {
        const char* description;
        std::function<juce::File()> change; // returns the file to open with the index
    } cases[] = {
        { "rewritten with other audio",
          [&]
          {
              // Other audio, mono and longer, copied over the loaded file.
              other.copyFileTo (slotFile);
              return slotFile;
          } },
        { "same size, written later",
          [&]
          {
              // The same size as before, but with the bytes shifted and a modification time ten
              // seconds later.
              slotFile.replaceWithData (shifted.getData(), shifted.getSize());
              slotFile.setLastModificationTime (time + juce::RelativeTime::seconds (10.0));
              return slotFile;
          } },
        { "another file of the same size and time",
          [&]
          {
              // A different file with the loaded one's size and time, holding the shifted bytes.
              const auto another = folder.getChildFile ("another.mp3");
              another.replaceWithData (shifted.getData(), shifted.getSize());
              another.setLastModificationTime (time);
              return another;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Each case starts from the original bytes at the fixed time and loads them afresh, so its
        // index describes them.
        ASSERT_TRUE (original.copyFileTo (slotFile));
        slotFile.setLastModificationTime (time);
        const auto loaded = Vesk::SampleLoader::load (slotFile, manager);
        ASSERT_TRUE (loaded.has_value());

        const auto target = c.change();
        const auto fresh = Vesk::SampleLoader::createReader (target, manager);
        // Opened with an index that no longer fits the file, it must still give what a fresh open
        // gives.
        const auto withIndex = Vesk::SampleLoader::createReader (target, manager, loaded->measured.decodeIndex);
        ASSERT_NE (fresh, nullptr);
        ASSERT_NE (withIndex, nullptr);
        ASSERT_NE (fresh->lengthInSamples, loaded->measured.lengthInSamples); // else the case shows nothing
        // Equal length and equal bits show that the reader given the stale index behaves exactly
        // as a fresh open does.
        ASSERT_EQ (withIndex->lengthInSamples, fresh->lengthInSamples);
        EXPECT_EQ (countChangedBits (readAll (*withIndex), readAll (*fresh)), 0);
    }
}

TEST_F (Mpg123IndexTest, AnExportWithTheLoadsIndexWritesTheSameBytes)
{
    const auto mp3 = encode (makeTone (2, 44100.0, 3 * originalLength), 44100.0, "-V 2", "source");
    ASSERT_TRUE (mp3.existsAsFile());
    const auto loaded = Vesk::SampleLoader::load (mp3, manager);
    ASSERT_TRUE (loaded.has_value());

    std::vector<juce::MemoryBlock> written;

    // One export without an index and one with the load's index; their written files must be byte
    // for byte the same.
    for (const auto& index : { std::shared_ptr<const Vesk::DecodeIndex>(), loaded->measured.decodeIndex })
    {
        Vesk::BankContents bank;
        bank.bankName = "Bank";
        // The third slot (index 2), whose file is read back from the folder "3" of "Bank 1".
        bank.slots[2] = Vesk::BankSlot::fromLoad (Vesk::FileIdentity::of (mp3), *loaded);
        bank.slots[2].sampleName = "tone";
        bank.slots[2].measured.decodeIndex = index;
        const auto exportFolder = folder.getChildFile (index == nullptr ? "without" : "with");
        // The exporter reports success as an empty status string.
        ASSERT_EQ (Vesk::BankExporter().exportBank (exportFolder, bank).status, juce::String());

        written.emplace_back();
        ASSERT_TRUE (exportFolder.getChildFile ("Bank 1/3/tone.wav").loadFileAsData (written.back()));
    }

    // The file must be larger than three seconds' worth of bytes, so real audio was written and
    // the equality isn't between two empty files.
    EXPECT_GT (written[0].getSize(), (size_t) 3 * originalLength);
    EXPECT_TRUE (written[0] == written[1]);
}

TEST_F (Mpg123IndexTest, ASlotsLoadAndAChannelChangeOpenFromTheFirstLoadsDecode)
{
    const auto mp3 = encode (makeTone (2, 44100.0, 3 * originalLength), 44100.0, "-b 128", "slot");
    ASSERT_TRUE (mp3.existsAsFile());

    // A full slot load straight from the file, which has to produce a decode index.
    const auto load = Vesk::SlotLoad::run (Vesk::SlotRequest (mp3));
    ASSERT_TRUE (load.succeeded());
    ASSERT_NE (load.sample->measured.decodeIndex, nullptr);

    // Opened from the index, the waveform's reader shares it rather than learning its own.
    const auto* const waveform = dynamic_cast<const Vesk::Mpg123AudioFormatReader*> (load.thumbnailReader.get());
    ASSERT_NE (waveform, nullptr);
    // The very same StreamIndex object, compared by pointer.
    EXPECT_EQ (waveform->getStreamIndex(), load.sample->measured.decodeIndex->stream);
    EXPECT_EQ (waveform->lengthInSamples, load.sample->measured.lengthInSamples);

    // Loaded again for another channel choice with the index, the file is not decoded anew either.
    Vesk::SlotRequest mix (mp3);
    mix.channel = Vesk::ChannelChoice::mix;
    // The first load's index is passed along with the new channel choice.
    mix.decodeIndex = load.sample->measured.decodeIndex;
    const auto mixed = Vesk::SlotLoad::run (mix);
    ASSERT_TRUE (mixed.succeeded());
    ASSERT_NE (mixed.sample->measured.decodeIndex, nullptr);
    // The same stream index comes back pointer for pointer, so no new one was learned.
    EXPECT_EQ (mixed.sample->measured.decodeIndex->stream, load.sample->measured.decodeIndex->stream);
    EXPECT_EQ (mixed.sample->channel, Vesk::ChannelChoice::mix);
}
} // namespace
