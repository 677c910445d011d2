/*
 * Exercises the bank exporter, which writes each loaded slot as a 16-bit mono 44100 Hz WAV at
 * "Bank N/<slot>/<name>.wav" beside an info.txt holding the bank name, and reports failures as one
 * status line. The ExportTest fixture owns a temporary folder and a BankContents whose slots are
 * filled by loading freshly written audio through SampleLoader. Its exportBank sets the number and
 * name, runs the exporter and keeps the whole Result. Expected samples are rebuilt here with the
 * framework's own 16-bit quantisation and Lagrange interpolator, so most comparisons are exact.
 * Scoped helpers change user, cap file sizes or mount small disks to reach failure paths, and skip
 * when they can't.
 */
#include "ScopedSmallDisk.h"
#include "TestAudioFiles.h"
#include "UiTestFixtures.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"
#include "bank/writing/BankFolder.h"
#include "bank/writing/ExportEstimate.h"
#include "bank/writing/OutputMetadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <optional>
#include <thread>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using Vesk::BankContents;
using Vesk::BankExporter;
using Vesk::BankFolder;
using Vesk::BankSlot;
using Vesk::SampleLoader;
using Vesk::ScopedSmallDisk;
using Vesk::TestAudioFiles;

namespace
{
// What the framework's 16-bit writer makes of a float: clipped, scaled to 32 bits, upper half kept.
juce::int16 quantise16 (float sample)
{
    // Works in double so the product with 2147483647 is formed before any rounding to int.
    const auto value = (double) sample;
    // Clipping comes first: anything at or past full scale maps to the int limits, so -1.0 ends as
    // -32768 and 1.0 as 32767 after the shift.
    const auto scaled = value <= -1.0 ? std::numeric_limits<int>::min()
                      : value >= 1.0  ? std::numeric_limits<int>::max()
                                      : juce::roundToInt (2147483647.0 * value);
    // Keeping the upper half is an arithmetic shift, which rounds toward minus infinity rather
    // than to nearest. For example, 0.25 scales to 536870912 and gives 8192, while -0.25 gives
    // -8192.
    return (juce::int16) (scaled >> 16);
}

// The gain multiplies each float sample before clipping, so a product past full scale clips to the
// int16 limits instead of wrapping.
std::vector<juce::int16> quantise16 (const std::vector<float>& samples, float gain)
{
    std::vector<juce::int16> result;

    for (auto sample : samples)
        result.push_back (quantise16 (sample * gain));

    return result;
}

::testing::AssertionResult samePcm (const std::vector<juce::int16>& written, const std::vector<juce::int16>& expected)
{
    // Sizes are compared first because the three-iterator mismatch below walks expected for as
    // many elements as written holds.
    if (written.size() != expected.size())
        return ::testing::AssertionFailure()
            << written.size() << " samples written, " << expected.size() << " expected";

    const auto difference = std::mismatch (written.begin(), written.end(), expected.begin());

    // No mismatching pair means every sample agrees.
    if (difference.first == written.end())
        return ::testing::AssertionSuccess();

    // Names the index of the first differing sample and both values, so a failure points at where
    // the two outputs part.
    return ::testing::AssertionFailure() << "sample " << (difference.first - written.begin()) << " is "
                                         << *difference.first << ", expected " << *difference.second;
}

juce::String readText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

juce::String childNames (const juce::File& folder)
{
    juce::StringArray names;

    // Hidden ones included: a name may be empty, giving ".wav".
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (child.getFileName());

    // Sorted case-sensitively and joined with commas, so a whole listing is compared as one string
    // and an empty folder gives an empty string.
    names.sort (false);
    return names.joinIntoString (", ");
}

// Fixture shared by most tests: one exporter reused across exports, a contents object whose slots
// the helpers fill, and a temporary folder holding both sources and export.
struct ExportTest : ::testing::Test
{
    // Every load and reader below goes through this one manager, so its formats are registered
    // once, before any member function runs.
    ExportTest() { SampleLoader::registerFormats (formats); }

    // What a load of this file puts in a slot.
    BankSlot loadSlot (const juce::File& source)
    {
        // The load's value is taken without a check, which suits only files the test has just
        // written; the slot pairs it with the file's identity as it is now.
        return BankSlot::fromLoad (Vesk::FileIdentity::of (source), SampleLoader::load (source, formats).value());
    }

    // Slot numbers here run from 1, as in the exporter's messages; the array index is one less.
    void loadInto (int slotNumber, const juce::File& source) { slots[(size_t) (slotNumber - 1)] = loadSlot (source); }

    // emptySlot takes the zero-based index, unlike this helper's own argument.
    void empty (int slotNumber) { slots[(size_t) (slotNumber - 1)] = BankContents::emptySlot (slotNumber - 1); }

    // The export's status; the whole result stays in lastResult.
    juce::String exportBank (const juce::String& bankNumber = "1", const juce::String& bankName = "Drums",
                             const juce::File& folder = {})
    {
        // Number and name are stored exactly as given, so tests can hand malformed ones straight
        // to the exporter's checks.
        contents.bankNumber = bankNumber;
        contents.bankName = bankName;
        // A default File stands for exportFolder, so a test that needs the exporter's own "no
        // folder" case calls the exporter directly.
        lastResult = exporter.exportBank (folder == juce::File() ? exportFolder : folder, contents);
        return lastResult.status;
    }

    juce::File bank (const juce::String& bankNumber = "1") const
    {
        // The folder name uses the number exactly as typed: "07" and "7" are two different bank
        // folders.
        return exportFolder.getChildFile ("Bank " + bankNumber);
    }

    juce::File sampleFile (int slotNumber, const juce::String& bankNumber = "1") const
    {
        // Built from the slot's current sampleName, so it must be asked for while the slot still
        // holds the name the export used.
        return bank (bankNumber)
            .getChildFile (juce::String (slotNumber))
            .getChildFile (slots[(size_t) (slotNumber - 1)].sampleName + ".wav");
    }

    // The first channel of a source as the export's reader delivers it.
    std::vector<float> firstChannel (const juce::File& source)
    {
        // No null check: callers only pass files they have just written.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
        std::vector<float> samples ((size_t) reader->lengthInSamples);
        float* const channels[] = { samples.data() };
        // Only channel 0 is read, into a buffer sized from the reader's length, matching the
        // one-channel comparisons the tests make.
        reader->read (channels, 1, 0, (int) samples.size());
        return samples;
    }

    // Owns the temporary folder; it is declared first because exportFolder below is initialised
    // from it.
    TestAudioFiles files;
    // Lies below the temporary folder and is not created here, so tests can assert that a refused
    // export leaves it missing.
    const juce::File exportFolder = files.getFolder().getChildFile ("export");
    juce::AudioFormatManager formats;
    BankExporter exporter;
    BankContents contents;
    // A reference into contents, so loadInto and empty change exactly what exportBank hands to the
    // exporter; contents must be declared before it.
    std::array<BankSlot, BankContents::numSlots>& slots = contents.slots;
    // Kept so tests can read notice, refreshedSlots and the other fields after exportBank, which
    // returns only the status.
    BankExporter::Result lastResult;
};
} // namespace

TEST_F (ExportTest, ConvertsEachSourceTo44100HzFromItsFirstChannel)
{
    // The output length is the source length times 44100 over its rate, fraction dropped. For
    // example, 1234 samples at 8000 Hz give 1234 × 5.5125 = 6802.4, so 6802.
    const struct
    {
        const char* description;
        bool aiff;
        double rate;
        int channels;
        int length;
        juce::int64 outputLength;
    } cases[] = {
        { "44100 Hz mono", false, 44100.0, 1, 1000, 1000 },
        { "44100 Hz stereo gives its left channel", false, 44100.0, 2, 1000, 1000 },
        { "44100 Hz stereo AIFF", true, 44100.0, 2, 700, 700 },
        { "48000 Hz, one second", false, 48000.0, 1, 48000, 44100 },
        { "22050 Hz", false, 22050.0, 1, 1000, 2000 },
        { "8000 Hz, one second", false, 8000.0, 1, 8000, 44100 },
        { "8000 Hz, more than five outputs per input", false, 8000.0, 1, 1234, 6802 },
    };

    for (const auto& c : cases)
    {
        // Loud, but short of full scale: a result that would clip is scaled down instead.
        const auto noise = TestAudioFiles::makeNoise (c.channels, c.length, 0.5f, c.length);
        // The source is rewritten under the same name each pass, so every case loads a fresh file.
        // The stereo and AIFF cases show that only the first channel reaches the output.
        const auto source = c.aiff ? files.writeAiff ("source.aif", noise, c.rate, 24)
                                   : files.writeWav ("source.wav", noise, c.rate, 24);
        loadInto (1, source);
        // The gain is fixed by hand so the expected PCM uses a known factor: peaks of 0.5 become
        // 0.65, below full scale.
        slots[0].measured.normalisingGain = 1.3f;

        // An empty status means success; the description tags any failure with its case.
        ASSERT_EQ (exportBank(), "") << c.description;

        const auto written = TestAudioFiles::readPcm16 (sampleFile (1));
        // Length is checked before content, so a wrong rate conversion fails here rather than as a
        // sample mismatch.
        ASSERT_EQ ((juce::int64) written.size(), c.outputLength) << c.description;

        // Against the framework's interpolator over the whole source at once; at the same rate the source
        // is copied as it is, not two samples late as the interpolator would put it.
        const auto input = firstChannel (source);
        // At 44100 Hz the expected output is the input unchanged.
        std::vector<float> converted (input);

        if (c.rate != 44100.0)
        {
            std::vector<float> padded (input);
            // Sixteen zeros past the end give the interpolator something to read after the last
            // source sample, so the final outputs are computed against silence.
            padded.resize (input.size() + 16, 0.0f);
            converted.resize ((size_t) c.outputLength);
            // The speed ratio passes through float before use, since the comparison is exact;
            // 48000 over 44100 is about 1.0884 input samples per output.
            juce::LagrangeInterpolator().process ((double) (float) (c.rate / 44100.0), padded.data(), converted.data(),
                                                  (int) c.outputLength);
        }

        // Expected values apply the same 1.3 gain before quantising.
        EXPECT_TRUE (samePcm (written, quantise16 (converted, 1.3f))) << c.description;
    }
}

TEST_F (ExportTest, WritesTheBareHeaderByteForByte)
{
    // Ten samples keep the data at 20 bytes, so the file must be the 104-byte header plus 20.
    loadInto (1, files.writeWav ("ten.wav", TestAudioFiles::makeNoise (1, 10), 44100.0));
    // With no metadata loaded, no loop or cue chunk may appear between the header and the data.
    ASSERT_TRUE (slots[0].measured.metadata.getAllKeys().isEmpty());

    ASSERT_EQ (exportBank(), "");

    juce::MemoryOutputStream expected;
    // Writes a four-byte chunk id; the stream writes its integers little-endian, as WAV needs.
    const auto tag = [&] (const char* id) { expected.write (id, 4); };
    tag ("RIFF");
    // The RIFF size counts everything after its own 8 bytes: 104 - 8 header bytes plus 20 of data,
    // written as 96 + 20.
    expected.writeInt (96 + 2 * 10);
    tag ("WAVE");
    // A 52-byte zero-filled JUNK chunk is part of the bare header, fixed here byte for byte.
    tag ("JUNK");
    expected.writeInt (52);
    expected.writeRepeatedByte (0, 52);
    // PCM format 1, one channel, 44100 Hz, 88200 bytes per second (44100 × 2), then 2-byte frames
    // of 16 bits.
    tag ("fmt ");
    expected.writeInt (16);
    expected.writeShort (1);
    expected.writeShort (1);
    expected.writeInt (44100);
    expected.writeInt (88200);
    expected.writeShort (2);
    expected.writeShort (16);
    tag ("data");
    expected.writeInt (2 * 10);
    // 12 (RIFF, size, WAVE) + 60 (JUNK) + 24 (fmt) + 8 (data header) = 104.
    ASSERT_EQ (expected.getDataSize(), 104u);

    juce::MemoryBlock written;
    sampleFile (1).loadFileAsData (written);
    ASSERT_EQ (written.getSize(), 104u + 2 * 10);
    // Only the header is compared; the sample bytes are noise, checked by other tests.
    EXPECT_EQ (juce::MemoryBlock (written.getData(), 104), expected.getMemoryBlock());
}

TEST_F (ExportTest, AnEmptySourceGivesAnEmptyDataChunk)
{
    // Zero samples at 48000 Hz: converting nothing must still give a valid file, not a failure.
    loadInto (1, files.writeWav ("nothing.wav", juce::AudioBuffer<float> (1, 0), 48000.0));

    ASSERT_EQ (exportBank(), "");

    juce::MemoryBlock written;
    sampleFile (1).loadFileAsData (written);
    const auto data = TestAudioFiles::findChunk (written, "data");
    ASSERT_TRUE (data.has_value());
    EXPECT_EQ (data->getSize(), 0u);
    // The whole file is the 104-byte header with a data chunk of size zero.
    EXPECT_EQ (written.getSize(), 104u);
}

namespace
{
// A loop, a cue point and a cue region, as the framework's WAV reader reports them.
juce::StringPairArray loopAndCueMetadata (int loopStart, int loopEnd, int cueOffset)
{
    // Starts from the helper's loop keys and adds one cue point. 20833 is nanoseconds per sample
    // at 48000 Hz (10^9 / 48000 = 20833.3).
    auto metadata = TestAudioFiles::makeLoopMetadata (loopStart, loopEnd);
    metadata.set ("SamplePeriod", "20833");
    metadata.set ("MidiUnityNote", "60");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Order", "1");
    metadata.set ("Cue0Offset", juce::String (cueOffset));
    return metadata;
}
} // namespace

TEST (ExportMetadata, SamplePositionsAreScaledTo44100HzAndKeptInsideTheOutput)
{
    // Positions scale by 44100 over the source rate and round to nearest: 1000 × 0.91875 = 918.75
    // gives 919, 4000 gives 3675, 480 gives 441. Anything at or past the output's end is clamped
    // to its last sample, so 1000 at 22050 Hz, which would be 2000, becomes 1999. Keys that are
    // not counted positions stay as they are.
    const struct
    {
        double rate;
        juce::int64 outputLength;
        const char* key;
        const char* source;
        const char* written;
    } cases[] = {
        { 48000.0, 44100, "Loop0Start", "1000", "919" }, // 918.75, rounded
        { 48000.0, 44100, "Loop0End", "4000", "3675" },
        { 48000.0, 44100, "Cue0Offset", "2400", "2205" },
        { 48000.0, 44100, "CueRegion0SampleLength", "480", "441" },
        { 48000.0, 44100, "Loop0End", "48000", "44099" },      // past the last output sample
        { 48000.0, 44100, "Loop0End", "4294967295", "44099" }, // the largest unsigned 32-bit position
        { 48000.0, 44100, "SamplePeriod", "20833", "22675" },  // nanoseconds per output sample
        { 48000.0, 44100, "Loop0Type", "1", "1" },             // not a position
        { 48000.0, 44100, "MidiUnityNote", "60", "60" },
        { 48000.0, 44100, "Loop1Start", "1000", "1000" }, // not one of the loops counted
        { 22050.0, 2000, "Loop0Start", "1", "2" },
        { 22050.0, 2000, "Loop0End", "999", "1998" },
        { 22050.0, 2000, "Cue0Offset", "1000", "1999" },
        { 22050.0, 2000, "SamplePeriod", "45351", "22675" },
        { 44100.0, 1000, "Loop0End", "4000", "4000" }, // at the output rate nothing changes
        { 44100.0, 1000, "SamplePeriod", "22675", "22675" },
    };

    for (const auto& c : cases)
    {
        // Every case starts from the full set of loop and cue keys, so the size check below also
        // proves that no key is added or dropped.
        auto source = loopAndCueMetadata (0, 0, 0);
        // Adding the region count makes CueRegion0SampleLength one of the positions counted, so it
        // is scaled too.
        source.set ("NumCueRegions", "1");
        source.set (c.key, c.source);

        // forOutput is given the output length, which is what lets it clamp positions to the last
        // output sample.
        const auto written = Vesk::OutputMetadata::forOutput (source, c.rate, c.outputLength);
        EXPECT_EQ (written[c.key], c.written) << c.key << " " << c.source << " at " << c.rate << " Hz";
        // Only values change; the key set keeps its size.
        EXPECT_EQ (written.size(), source.size()) << c.key;
    }
}

TEST_F (ExportTest, LoopAndCuePointsStayOnTheSameSoundAtTheOutputRate)
{
    // Through a real export and reread: 47999 at 48000 Hz becomes 44099.08, so 44099. A cue at
    // 1000 in a 1000-sample source at 22050 Hz would be 2000 but is kept at 1999.
    const struct
    {
        double rate;
        int length;
        int loopStart, loopEnd, cue;
        const char *writtenLoopStart, *writtenLoopEnd, *writtenCue;
    } cases[] = {
        { 48000.0, 48000, 1000, 47999, 2400, "919", "44099", "2205" },
        { 22050.0, 1000, 1, 999, 1000, "2", "1998", "1999" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        loadInto (1, files.writeWav ("loop.wav", TestAudioFiles::makeNoise (1, c.length), c.rate, 16,
                                     loopAndCueMetadata (c.loopStart, c.loopEnd, c.cue)));

        ASSERT_EQ (exportBank(), "");

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sampleFile (1)));
        ASSERT_NE (reader, nullptr);
        // Read back through the framework's reader: 44100 Hz, one channel and 16 bits, whatever
        // the source had.
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 16u);

        // The reader reports the written loop and cue chunks as keys of the same form the helper
        // wrote.
        const auto& written = reader->metadataValues;
        EXPECT_EQ (written["NumSampleLoops"], "1");
        EXPECT_EQ (written["Loop0Start"], c.writtenLoopStart);
        EXPECT_EQ (written["Loop0End"], c.writtenLoopEnd);
        EXPECT_EQ (written["NumCuePoints"], "1");
        EXPECT_EQ (written["Cue0Offset"], c.writtenCue);
        // The period follows the output rate, not the source's.
        EXPECT_EQ (written["SamplePeriod"], "22675");
        EXPECT_EQ (written["MidiUnityNote"], "60");
    }
}

TEST_F (ExportTest, A44100HzSourceKeepsItsLoopAndCueChunksByteForByte)
{
    // A 24-bit source at the output rate: its samples are re-quantised to 16 bits, but its loop
    // and cue chunks must come through unchanged.
    const auto source = files.writeWav ("loop.wav", TestAudioFiles::makeNoise (1, 4410), 44100.0, 24,
                                        loopAndCueMetadata (1000, 4000, 2400));
    loadInto (1, source);

    ASSERT_EQ (exportBank(), "");

    juce::MemoryBlock sourceBytes, writtenBytes;
    source.loadFileAsData (sourceBytes);
    sampleFile (1).loadFileAsData (writtenBytes);

    // findChunk gives a chunk's bytes; both files must have the chunk and the bytes must match.
    for (const auto* chunk : { "smpl", "cue " })
    {
        const auto before = TestAudioFiles::findChunk (sourceBytes, chunk);
        const auto after = TestAudioFiles::findChunk (writtenBytes, chunk);
        ASSERT_TRUE (before.has_value()) << chunk;
        ASSERT_TRUE (after.has_value()) << chunk;
        EXPECT_TRUE (*before == *after) << chunk;
    }
}

TEST_F (ExportTest, UsesTheBankNumberAsTyped)
{
    loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));

    // The four exports go to four folders; "07" and "01" keep their leading zero and still pass
    // the 1-to-99 check.
    ASSERT_EQ (exportBank ("07", "Seven"), "");
    ASSERT_EQ (exportBank ("7", "Other"), "");
    ASSERT_EQ (exportBank ("99", "Last"), "");
    ASSERT_EQ (exportBank ("01", "First"), "");

    // Each folder's info.txt holds its own export's name, so the export as "7" left the one in
    // "07" alone.
    EXPECT_EQ (readText (bank ("07").getChildFile ("info.txt")), "Seven");
    EXPECT_EQ (readText (bank ("7").getChildFile ("info.txt")), "Other");
    EXPECT_TRUE (sampleFile (1, "07").existsAsFile());
    EXPECT_TRUE (sampleFile (1, "7").existsAsFile());
    EXPECT_TRUE (sampleFile (1, "99").existsAsFile());
    EXPECT_TRUE (sampleFile (1, "01").existsAsFile());
}

TEST_F (ExportTest, AnIllegalNameInAnySlotWritesNothingAndSaysWhy)
{
    const juce::String device { " is a name Windows keeps for devices" };
    const juce::String hidden { " starts with a dot, which hides the file" };
    const auto holds = [] (const char* c) { return " holds \"" + juce::String (c) + "\", which file names can't"; };
    const auto longName = juce::String::repeatedString ("x", 125); // with ".wav", longer than a file name may be
    const auto superscript = [] (const char* port, juce::juce_wchar digit)
    { return port + juce::String::charToString (digit); };

    // Every case fills all slots with a legal sample and then spoils one name. Cases with loaded
    // false empty that slot first, showing that an empty slot's name is checked too.
    const struct
    {
        int slotNumber;
        juce::String name;
        bool loaded;
        juce::String reason;
    } cases[] = {
        { 1, "#kick", true, "\"#kick\"" + holds ("#") },
        { 8, "a:b", false, "\"a:b\"" + holds (":") },
        { 4, "up/down", false, "\"up/down\"" + holds ("/") },
        { 2, "hat?", true, "\"hat?\"" + holds ("?") },
        { 3, longName, true, longName.quoted() + " is too long for a file name" },
        { 5, "", true, "the sample has no name" },
        { 6, "", false, "the sample has no name" },
        { 3, "   ", true, "the sample has no name" },
        { 1, "tab\there", true, "its name holds a control character" },
        { 2, juce::String::charToString (0x7f), true, "its name holds a control character" },
        { 7, "CON", true, "\"CON\"" + device }, // Windows device names, in any case
        { 8, "prn", false, "\"prn\"" + device },
        { 1, "Aux", true, "\"Aux\"" + device },
        { 2, "nuL", true, "\"nuL\"" + device },
        { 3, "COM1", true, "\"COM1\"" + device },
        { 4, "com9", true, "\"com9\"" + device },
        { 5, "LPT1", true, "\"LPT1\"" + device },
        { 6, "lPt9", false, "\"lPt9\"" + device },
        { 7, "COM0", true, "\"COM0\"" + device },
        { 8, "lpt0", true, "\"lpt0\"" + device },
        { 1, "CONIN$", true, "\"CONIN$\"" + device },
        { 2, "conout$", true, "\"conout$\"" + device },
        { 3, superscript ("COM", 0xb9), true, superscript ("COM", 0xb9).quoted() + device },
        { 4, superscript ("lpt", 0xb2), true, superscript ("lpt", 0xb2).quoted() + device },
        { 5, superscript ("COM", 0xb3), false, superscript ("COM", 0xb3).quoted() + device },
        { 7, "con.x", true, "\"con.x\"" + device }, // ... with any extension, or none
        { 8, "nul.", true, "\"nul.\"" + device },
        { 1, "COM1 ", true, "\"COM1 \"" + device }, // ... and trailing spaces before the dot
        { 2, "Prn  .kit", true, "\"Prn  .kit\"" + device },
        { 4, " .x", true, "\" .x\"" + hidden }, // hidden files, which a reopen passes over
        { 5, ".", true, "\".\"" + hidden },
        { 6, "..", true, "\"..\"" + hidden },
        { 7, "...", true, "\"...\"" + hidden },
        { 8, ".kick", true, "\".kick\"" + hidden },
    };

    const auto source = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0);

    for (const auto& c : cases)
    {
        // Reloading all slots each pass undoes the previous case's bad name and emptied slot.
        for (int n = 1; n <= BankExporter::numSlots; ++n)
            loadInto (n, source);

        if (! c.loaded)
            empty (c.slotNumber);

        // The name is set after loading, since loading names the slot after its source file.
        slots[(size_t) (c.slotNumber - 1)].sampleName = c.name;

        // Each reason is prefixed with "Export fail. Slot N: "; only the one bad name is reported,
        // since the others are legal.
        EXPECT_EQ (exportBank(), "Export fail. Slot " + juce::String (c.slotNumber) + ": " + c.reason) << c.name;
        // Checks run before anything is created, so the export folder never appears.
        EXPECT_FALSE (exportFolder.exists()) << c.name;
    }
}

TEST_F (ExportTest, ATrimThatKeepsLessThanAWrittenSampleWritesNothing)
{
    // One sample at 48 kHz is less than one at 44100 Hz; at 44100 Hz it is one.
    loadInto (1, files.writeWav ("48k.wav", TestAudioFiles::makeNoise (1, 100), 48000.0));
    loadInto (2, files.writeWav ("44k.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));
    // The kept range is a pair of source positions with the end excluded, so {10, 11} keeps one
    // sample; at 48000 Hz that is 0.92 of an output sample, which comes to none.
    slots[0].setKeptRange ({ 10, 11 });
    slots[1].setKeptRange ({ 10, 11 });

    // One failing slot stops the whole export: slot 2, which would be fine, is not written either.
    EXPECT_EQ (exportBank(), "Export fail. Slot 1: the trim keeps nothing");
    EXPECT_FALSE (exportFolder.exists());

    // With slot 1 emptied the problem is gone, and the 44100 Hz slot writes exactly one sample.
    empty (1);
    EXPECT_EQ (exportBank(), "");
    EXPECT_EQ (TestAudioFiles::readPcm16 (sampleFile (2)).size(), 1u);
}

TEST_F (ExportTest, EveryNameProblemIsListedAndTheFirstIsShown)
{
    const auto source = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0);

    for (int n = 1; n <= BankExporter::numSlots; ++n)
        loadInto (n, source);

    // Three bad slot names plus bank number 0 give four problems, gathered in order: the bank
    // number first, then slots by number.
    slots[1].sampleName = "CON";
    slots[4].sampleName = "";
    slots[6].sampleName = "a/b";
    contents.bankNumber = "0";

    const auto result = exporter.exportBank (exportFolder, contents);

    EXPECT_EQ (result.failures.joinIntoString ("|"),
               "The bank number \"0\" isn't a number from 1 to 99|Slot 2: \"CON\" is a name Windows keeps for devices|"
               "Slot 5: the sample has no name|Slot 7: \"a/b\" holds \"/\", which file names can't");
    // The status shows only the first problem and a count of the rest.
    EXPECT_EQ (result.status, "Export fail. The bank number \"0\" isn't a number from 1 to 99 and 3 more");
    // check is static and gives the same list without writing, so it can run before an export is
    // started.
    EXPECT_EQ (BankExporter::check (exportFolder, contents), result.failures);
    EXPECT_FALSE (exportFolder.exists());
}

TEST_F (ExportTest, ABankNumberThatCannotNameAFolderWritesNothing)
{
    loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));
    const auto plainFile = files.writeBytes ("plain.txt", juce::MemoryBlock ("text", 4));

    // Only digit strings from 1 to 99 pass, with a leading zero allowed ("07" works elsewhere) but
    // not "0" or "00"; spaces, signs and path characters fail. The last case shows the folder is
    // looked at first: with a plain file as the folder, the empty number goes unreported.
    const struct
    {
        juce::String number;
        juce::File folder;
        juce::String status;
    } cases[] = {
        { "", exportFolder, "The bank has no number" },
        { "1\n", exportFolder, "The bank number \"1\n\" isn't a number from 1 to 99" },
        { "1/2", exportFolder, "The bank number \"1/2\" isn't a number from 1 to 99" },
        { "1:", exportFolder, "The bank number \"1:\" isn't a number from 1 to 99" },
        { "0", exportFolder, "The bank number \"0\" isn't a number from 1 to 99" },
        { "00", exportFolder, "The bank number \"00\" isn't a number from 1 to 99" },
        { "100", exportFolder, "The bank number \"100\" isn't a number from 1 to 99" },
        { "1a", exportFolder, "The bank number \"1a\" isn't a number from 1 to 99" },
        { " 7", exportFolder, "The bank number \" 7\" isn't a number from 1 to 99" },
        { "+7", exportFolder, "The bank number \"+7\" isn't a number from 1 to 99" },
        { "", plainFile, "Can't write in " + plainFile.getFullPathName() }, // the folder is looked at first
    };

    for (const auto& c : cases)
    {
        contents.bankNumber = c.number;
        EXPECT_EQ (exporter.exportBank (c.folder, contents).status, "Export fail. " + c.status) << c.number;
        // check returns just the one problem in each case, so every case trips exactly one rule.
        EXPECT_EQ (BankExporter::check (c.folder, contents), juce::StringArray (c.status)) << c.number;
        EXPECT_FALSE (exportFolder.exists()) << c.number;
    }
}

TEST_F (ExportTest, ABankNameLongerThanAReopenReadsBackWritesNothing)
{
    loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));

    // The limit counts characters, not bytes: the eight-character UTF-8 name of 11 bytes passes,
    // and the same name with one more character fails. An empty name passes, and "Kit\r\nA" is six
    // characters.
    const struct
    {
        juce::String name;
        juce::String problem;
    } cases[] = {
        { "Drums", "" },
        { "", "" },
        { "12345678", "" },
        { juce::CharPointer_UTF8 ("K\xc3\xa4se-\xc3\xbc\xc3\xb6\xc3\x9f"), "" }, // 8 characters, 11 bytes
        { "123456789", "The bank name \"123456789\" is longer than 8 characters" },
        { "Kit\r\nA", "" }, // written with Windows line ends
        { juce::CharPointer_UTF8 ("K\xc3\xa4se-\xc3\xbc\xc3\xb6\xc3\x9f!"),
          juce::CharPointer_UTF8 (
              "The bank name \"K\xc3\xa4se-\xc3\xbc\xc3\xb6\xc3\x9f!\" is longer than 8 characters") },
    };

    for (const auto& c : cases)
    {
        contents.bankName = c.name;
        // problemWithBankName gives an empty string for an acceptable name and the message
        // otherwise.
        EXPECT_EQ (BankExporter::problemWithBankName (c.name), c.problem) << c.name;
        EXPECT_EQ (BankExporter::check (exportFolder, contents),
                   c.problem.isEmpty() ? juce::StringArray() : juce::StringArray (c.problem))
            << c.name;
    }

    // A name over the limit stops the export before any folder is made.
    contents.bankName = "123456789";
    EXPECT_EQ (exporter.exportBank (exportFolder, contents).status,
               "Export fail. The bank name \"123456789\" is longer than 8 characters");
    EXPECT_FALSE (exportFolder.exists());
}

TEST (BankExporterLines, TheSlotALineNamesIsFoundOnlyAtItsStart)
{
    // slotNamedBy finds a number only in a line that starts "Slot N: " with N from 1 to 8, even
    // with nothing after it. Anything else, including a valid prefix further in or a number out of
    // range, gives 0.
    const struct
    {
        juce::String line;
        int slot;
    } cases[] = {
        { BankExporter::describeSlotProblem (3, "kick.wav is gone"), 3 },
        { "Slot 8: the trim keeps nothing", 8 },
        { "Slot 1: ", 1 },
        { "Slot 9: out of the bank", 0 },
        { "Slot 0: out of the bank", 0 },
        { "Slot 12: out of the bank", 0 },
        { "Slot 3 kept", 0 },
        { "Slots 3, 4: kept", 0 },
        { "The bank has no number", 0 },
        { "info.txt couldn't be written. Slot 2: not named first", 0 },
        { "", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BankExporter::slotNamedBy (c.line), c.slot) << c.line;
}

TEST_F (ExportTest, UnusualLegalNamesNameTheFileInItsSlotFolder)
{
    // Close to a Windows device name or a hidden file, but none; written as they stand.
    const juce::String names[] = { "~kick",
                                   "a b",
                                   "-x",
                                   "CONIN",
                                   "LPT10",
                                   "CONX",
                                   "Aux1",
                                   "com",
                                   "a.",
                                   "b ",
                                   " c",
                                   "con x",
                                   "x.con",
                                   "nul_1",
                                   "k..",
                                   "k. .x",
                                   "COM" + juce::String::charToString (0xb4) }; // superscript four

    loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));

    for (const auto& name : names)
    {
        slots[0].sampleName = name;

        // Each name is exported in turn into the same slot folder. The listing then shows one
        // file, so the previous name's sample was replaced and the new name kept exactly, trailing
        // spaces and dots included.
        ASSERT_EQ (exportBank(), "") << name;
        EXPECT_EQ (childNames (bank().getChildFile ("1")), name + ".wav") << name;
    }
}

TEST_F (ExportTest, AFolderThatCannotTakeTheBankIsABadPath)
{
    const auto plainFile = files.writeBytes ("plain.txt", juce::MemoryBlock ("text", 4));

    const struct
    {
        const char* description;
        juce::File folder;
    } cases[] = {
        { "no folder", juce::File() },
        { "a regular file", plainFile },
        { "a path through a regular file", plainFile.getChildFile ("export") },
    };

    loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));

    for (const auto& c : cases)
    {
        // A default File gets its own message; any other folder is named by its full path.
        EXPECT_EQ (exporter.exportBank (c.folder, contents).status,
                   "Export fail. "
                       + (c.folder == juce::File() ? juce::String ("No folder to export to")
                                                   : "Can't write in " + c.folder.getFullPathName()))
            << c.description;
        // The plain file is neither replaced nor written into.
        EXPECT_TRUE (plainFile.existsAsFile()) << c.description;
        EXPECT_EQ (readText (plainFile), "text") << c.description;
    }

    // Nothing new appears beside the sources: the export folder was never created.
    EXPECT_EQ (childNames (files.getFolder()), "kick.wav, plain.txt");
}

namespace
{
// Root writes through any permission, so a read-only folder is only refused when seen as another user.
class ScopedOrdinaryUser
{
public:
    ScopedOrdinaryUser()
    {
        // Only root needs the switch; an ordinary user is already refused by permissions.
        if (geteuid() != 0)
            return;

        constexpr uid_t nobody = 65534;
        // The group goes first: once the user id is no longer root, the process could not change
        // its group any more.
        switchedGroup = setresgid (nobody, nobody, 0) == 0;
        // The saved ids are set to 0 by the third argument, and the user switches only if the
        // group did.
        switched = switchedGroup && setresuid (nobody, nobody, 0) == 0;
    }

    // Restores the user before the group, since only root may set the group back.
    ~ScopedOrdinaryUser()
    {
        // The saved ids are still root's, which is what lets these switch back.
        if (switched)
            juce::ignoreUnused (setresuid (0, 0, 0));

        if (switchedGroup)
            juce::ignoreUnused (setresgid (0, 0, 0));
    }

    // Looks at the effective id now, so this is true both for a test started as an ordinary user
    // and after a switch.
    bool isOrdinary() const { return geteuid() != 0; }

private:
    // Which of the two switches happened, so the destructor undoes only those.
    bool switchedGroup = false, switched = false;
};
} // namespace

TEST_F (ExportTest, AReadOnlyFolderIsABadPath)
{
    const auto readOnly = files.getFolder().getChildFile ("read-only");
    ASSERT_TRUE (readOnly.createDirectory().wasOk());
    // Created and locked while still running as the original user.
    ASSERT_TRUE (readOnly.setReadOnly (true));

    // Results are gathered inside the switched scope and checked after it, once the original user
    // is back.
    juce::String results[2];

    {
        const ScopedOrdinaryUser user;

        if (! user.isOrdinary())
        {
            // Made writable again before skipping, so the fixture can remove its temporary folder.
            readOnly.setReadOnly (false);
            GTEST_SKIP() << "running as root and could not switch to an ordinary user";
        }

        results[0] = exporter.exportBank (readOnly, contents).status;
        // A path two levels below the read-only folder: the message names the path asked for, and
        // neither level is created.
        results[1] = exporter.exportBank (readOnly.getChildFile ("new/deeper"), contents).status;
    }

    // Unlocked only after the user scope has switched back.
    readOnly.setReadOnly (false);
    EXPECT_EQ (results[0], "Export fail. Can't write in " + readOnly.getFullPathName());
    EXPECT_EQ (results[1], "Export fail. Can't write in " + readOnly.getFullPathName() + "/new/deeper");
    EXPECT_EQ (childNames (readOnly), "");
}

TEST_F (ExportTest, ASlotEmptiedSinceTheLastExportKeepsItsOldFolder)
{
    // 48000 Hz, so the slots go through conversion and the byte comparison below covers resampled
    // output.
    const auto source = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 500), 48000.0);

    for (int n = 1; n <= 3; ++n)
        loadInto (n, source);

    ASSERT_EQ (exportBank(), "");

    juce::MemoryBlock firstSlot1, firstSlot3, secondSlot1, secondSlot3;
    sampleFile (1).loadFileAsData (firstSlot1);
    sampleFile (3).loadFileAsData (firstSlot3);

    // Emptying slot 3 leaves its folder from the first export in place, and the result's notice
    // says so.
    empty (3);
    ASSERT_EQ (exportBank(), "");
    EXPECT_EQ (lastResult.notice, "Kept slot 3 from an earlier export");

    sampleFile (1).loadFileAsData (secondSlot1);
    // The path is written out because sampleFile would use the emptied slot's name.
    bank().getChildFile ("3/kick.wav").loadFileAsData (secondSlot3);
    EXPECT_EQ (secondSlot1, firstSlot1); // the same inputs give the same file
    EXPECT_EQ (secondSlot3, firstSlot3);
}

TEST_F (ExportTest, SlotsLeftEmptyKeepAnEarlierExportsFoldersAndSaySo)
{
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 200), 44100.0);
    const auto snare = files.writeWav ("snare.wav", TestAudioFiles::makeNoise (1, 300, 0.5f, 3), 48000.0);

    for (int n = 1; n <= BankExporter::numSlots; ++n)
        loadInto (n, kick);

    ASSERT_EQ (exportBank(), "");
    // A first export has nothing to keep, so there is no notice.
    EXPECT_EQ (lastResult.notice, "");
    const auto earlier = UiTestFixtures::filesBelow (bank());

    for (int n = 1; n <= BankExporter::numSlots; ++n)
    {
        // Slots 1 to 3 take a different sample; slots 4 to 8 are emptied.
        if (n <= 3)
            loadInto (n, snare);
        else
            empty (n);
    }

    ASSERT_EQ (exportBank(), "");
    // The notice lists every kept slot in order.
    EXPECT_EQ (lastResult.notice, "Kept slots 4, 5, 6, 7, 8 from an earlier export");

    // "4/", "4/kick.wav" and so on: slots 4 to 8 as they were, byte for byte, and nothing more.
    const auto keptPart = [] (const std::map<juce::String, std::string>& tree)
    {
        std::map<juce::String, std::string> kept;

        // getIntValue reads the leading number of a path, so "4/kick.wav" counts as 4 and
        // "info.txt" as 0.
        for (const auto& [path, bytes] : tree)
            if (path.getIntValue() >= 4)
                kept[path] = bytes;

        return kept;
    };

    // Ten entries: a folder and a sample for each of the five kept slots.
    EXPECT_EQ (keptPart (earlier).size(), 10u);
    EXPECT_TRUE (keptPart (UiTestFixtures::filesBelow (bank())) == keptPart (earlier));

    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ (childNames (bank().getChildFile (juce::String (n))), "snare.wav") << n;
}

TEST_F (ExportTest, AFileChangedSinceLoadingIsExportedAsItIsNowAndMeasuredAfresh)
{
    const auto take = files.writeWav ("take.wav", TestAudioFiles::makeNoise (1, 1000, 0.25f, 1), 44100.0);
    const auto other = files.writeWav ("other.wav", TestAudioFiles::makeNoise (1, 500, 0.5f, 2), 44100.0);
    loadInto (1, take);
    slots[0].sampleName = "mine";
    loadInto (2, other);

    // Another rate, length, level and loop, written over the loaded file.
    files.writeWav ("take.wav", TestAudioFiles::makeNoise (2, 3000, 0.8f, 3), 48000.0, 24,
                    TestAudioFiles::makeLoopMetadata (100, 2000));

    // The export sees that the file under slot 1 changed and loads it again before writing.
    ASSERT_EQ (exportBank(), "");
    juce::MemoryBlock exported;
    sampleFile (1).loadFileAsData (exported);

    // refreshedSlots holds a fresh slot only for sources that were loaded again, for the caller to
    // take over.
    const auto& refreshed = lastResult.refreshedSlots[0];
    ASSERT_TRUE (refreshed.has_value());
    EXPECT_FALSE (lastResult.refreshedSlots[1].has_value()) << "an unchanged file is not measured again";

    // A load of the new file done here is what the refreshed slot must match, with the user's name
    // carried over.
    auto fresh = loadSlot (take);
    fresh.sampleName = "mine";
    EXPECT_TRUE (refreshed->source == fresh.source);
    EXPECT_EQ (refreshed->measured.sampleRate, 48000.0);
    EXPECT_EQ (refreshed->measured.lengthInSamples, 3000);
    EXPECT_EQ (refreshed->measured.normalisingGain, fresh.measured.normalisingGain);
    EXPECT_TRUE (refreshed->measured.metadata == fresh.measured.metadata);
    EXPECT_EQ (refreshed->sampleName, "mine");

    // The same bytes as an export of the new file loaded afresh.
    slots[0] = fresh;
    // A separate folder, so the reference export doesn't overwrite the file being compared.
    const auto freshFolder = files.getFolder().getChildFile ("fresh");
    ASSERT_EQ (exportBank ("1", "Drums", freshFolder), "");
    // This time the slot already matches the file, so nothing is refreshed.
    EXPECT_FALSE (lastResult.refreshedSlots[0].has_value());

    juce::MemoryBlock expected;
    freshFolder.getChildFile ("Bank 1/1/mine.wav").loadFileAsData (expected);
    // 3000 × 44100 / 48000 × 2 in integer arithmetic is 5512 bytes of samples; the file must be
    // larger, so the new, longer take was written and not the old 1000 samples.
    EXPECT_GT (expected.getSize(), 3000u * 44100 / 48000 * 2);
    EXPECT_TRUE (exported == expected);
}

TEST_F (ExportTest, AWrittenSlotFolderHoldsTheNewSampleInThePlaceOfTheOldAndKeepsTheRest)
{
    loadInto (2, files.writeWav ("snare.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));
    ASSERT_EQ (exportBank(), "");

    const auto slotFolder = bank().getChildFile ("2");
    slotFolder.getChildFile ("extra.txt").replaceWithText ("by hand");
    slotFolder.getChildFile (".hidden").replaceWithText ("by hand");
    // create makes the missing sub folder as well.
    slotFolder.getChildFile ("sub/deeper.wav").create();
    bank().getChildFile ("notes.txt").replaceWithText ("stays");

    // The sample the slot had is replaced, whatever its name; what else the folder holds is the user's.
    loadInto (2, files.writeWav ("clap.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));
    // The slot's old snare.wav is gone, replaced by clap.wav; everything else in the folder,
    // hidden files and sub folders included, stays.
    ASSERT_EQ (exportBank(), "");

    EXPECT_EQ (childNames (slotFolder), ".hidden, clap.wav, extra.txt, sub");
    EXPECT_EQ (childNames (slotFolder.getChildFile ("sub")), "deeper.wav");
    // Slot 1 was never loaded, so there is no folder 1; notes.txt in the bank folder is kept.
    EXPECT_EQ (childNames (bank()), "2, info.txt, notes.txt");
}

TEST_F (ExportTest, WritesInfoTxtAsUtf8WithWindowsLineEnds)
{
    // An older, longer info.txt, so the test can see it is replaced whole and not overwritten in
    // place.
    bank().getChildFile ("info.txt").create();
    bank().getChildFile ("info.txt").replaceWithText ("an older and longer bank name");

    // A bare LF, a CR LF pair and a lone CR in one name.
    ASSERT_EQ (exportBank ("1", juce::CharPointer_UTF8 ("D\nu\r\n\xc3\xb6\rX")), "");

    juce::MemoryBlock written;
    bank().getChildFile ("info.txt").loadFileAsData (written);
    // The bare LF becomes CR LF, the existing pair stays, and the lone CR is left as it is.
    const char expected[] = "D\r\nu\r\n\xc3\xb6\rX";
    EXPECT_EQ (written, juce::MemoryBlock (expected, sizeof (expected) - 1));
    // No other file, such as a temporary copy, is left beside info.txt.
    EXPECT_EQ (childNames (bank()), "info.txt");
}

TEST_F (ExportTest, WritesWhatItCanAndNamesWhatItCouldNot)
{
    // The status counts every failure: slot failures come in slot order and info.txt comes last,
    // so slots {1, 8} with info.txt blocked show slot 1 and 2 more.
    const struct
    {
        std::vector<int> blockedSlots;
        bool blockInfo;
        const char* status;
    } cases[] = {
        { { 2 }, false, "Export fail. Slot 2: its sample couldn't be put in place" },
        { { 3, 5 }, false, "Export fail. Slot 3: its sample couldn't be put in place and 1 more" },
        { { 3 }, true, "Export fail. Slot 3: its sample couldn't be put in place and 1 more" },
        { { 1, 8 }, true, "Export fail. Slot 1: its sample couldn't be put in place and 2 more" },
        { {}, true, "Export fail. info.txt couldn't be written" },
    };

    const auto source = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0);

    for (int n = 1; n <= BankExporter::numSlots; ++n)
        loadInto (n, source);

    for (const auto& c : cases)
    {
        // Each case starts from an empty bank folder, so the previous case's blockers are gone.
        bank().deleteRecursively();
        bank().createDirectory();

        // A file standing where a slot folder goes, a folder with something in it where info.txt goes.
        for (auto n : c.blockedSlots)
            bank().getChildFile (juce::String (n)).replaceWithText ("in the way");

        if (c.blockInfo)
            bank().getChildFile ("info.txt/inside").create();

        EXPECT_EQ (exportBank(), c.status);

        for (int n = 1; n <= BankExporter::numSlots; ++n)
        {
            const auto blocked = std::find (c.blockedSlots.begin(), c.blockedSlots.end(), n) != c.blockedSlots.end();
            // Every slot that isn't blocked is written despite the others' failures.
            EXPECT_EQ (sampleFile (n).existsAsFile(), ! blocked) << c.status << ", slot " << n;
        }

        EXPECT_EQ (bank().getChildFile ("info.txt").existsAsFile(), ! c.blockInfo) << c.status;
    }
}

TEST_F (ExportTest, InfoTxtTakesTheNewNameOnlyWithASampleOfTheNewBank)
{
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0);
    loadInto (1, kick);
    ASSERT_EQ (exportBank ("1", "Old"), "");

    // Every slot of the new bank fails: the card still holds the old bank, under its old name.
    const auto gone = files.writeWav ("gone.wav", TestAudioFiles::makeNoise (1, 100), 44100.0);
    loadInto (2, gone);
    // Both sources deleted: slot 1 fails on kick.wav and slot 2 on gone.wav, so nothing of the new
    // bank is written.
    ASSERT_TRUE (gone.deleteFile() && kick.deleteFile());
    EXPECT_EQ (exportBank ("1", "New"), "Export fail. Slot 1: kick.wav is gone and 1 more");
    // With no slot written, info.txt keeps the old name.
    EXPECT_EQ (bank().getChildFile ("info.txt").loadFileAsString(), "Old");

    // One of them written: the bank on the card is the new one, in part.
    loadInto (1, files.writeWav ("clap.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));
    // Slot 1 now writes, so the card holds the new bank and info.txt follows it, though slot 2
    // still fails.
    EXPECT_EQ (exportBank ("1", "New"), "Export fail. Slot 2: gone.wav is gone");
    EXPECT_EQ (bank().getChildFile ("info.txt").loadFileAsString(), "New");
}

TEST_F (ExportTest, AStopAsTheLastSampleIsFlushedStillLeavesTheBankAsItWas)
{
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0);
    loadInto (1, kick);
    ASSERT_EQ (exportBank ("1", "Old"), "");
    // A snapshot of every file and its bytes below the bank, to compare after the stop.
    const auto before = UiTestFixtures::filesBelow (bank());

    // Asked for once every sample is written whole, before anything is put in place.
    loadInto (2, files.writeWav ("snare.wav", TestAudioFiles::makeNoise (1, 4410), 22050.0));
    contents.bankName = "New";
    // A done fraction of 1.0 means every sample is written; a cancel asked for then must still
    // undo the whole export.
    const auto result = exporter.exportBank (exportFolder, contents,
                                             [this] (double done)
                                             {
                                                 if (done >= 1.0)
                                                     exporter.cancel();
                                             });

    // Reported as a cancel that came in time, and the bank's files match the snapshot exactly.
    EXPECT_TRUE (result.cancelled);
    EXPECT_FALSE (result.stoppedTooLate);
    EXPECT_TRUE (UiTestFixtures::filesBelow (bank()) == before);
}

TEST_F (ExportTest, AKilledFirstExportLeavesNoBankFolderOnceAnotherBankIsExported)
{
    loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 100), 44100.0));
    // create makes Bank 6 with a file of the user's in it before any export.
    bank().getSiblingFile ("Bank 6").getChildFile ("notes.txt").create();

    // Each killed export cleans what the one before it left; Bank 6 holds something of the user's, which stays.
    for (const auto number : { "6", "5" })
    {
        // A fresh exporter per run, each told to act as if killed before its first commit step.
        BankExporter killed;
        killed.stopAsKilledBeforeCommitStep (0);
        contents.bankNumber = number;
        ASSERT_TRUE (killed.exportBank (exportFolder, contents).cancelled);
    }

    // After both kills, Bank 5 holds the second run's leftovers, while Bank 6's were cleaned by
    // that run and only notes.txt is left.
    ASSERT_EQ (childNames (exportFolder), "Bank 5, Bank 6");
    ASSERT_EQ (childNames (bank ("6")), "notes.txt");
    ASSERT_EQ (exportBank ("1"), "");
    // The normal export removes Bank 5, which held only the killed run's leftovers, and keeps Bank
    // 6.
    EXPECT_EQ (childNames (exportFolder), "Bank 1, Bank 6");
}

TEST_F (ExportTest, ASourceThatCannotBeReadIsReportedAndLeavesItsSlotFolderAsItWas)
{
    const auto kept = files.writeWav ("kept.wav", TestAudioFiles::makeNoise (1, 100), 44100.0);

    const struct
    {
        const char* description;
        bool exportedBefore;
        std::function<void (const juce::File&)> spoil;
        const char* status;
    } cases[] = {
        { "gone, no earlier export", false, [] (const juce::File& f) { f.deleteFile(); },
          "Export fail. Slot 1: source.wav is gone" },
        { "gone, over an earlier export", true, [] (const juce::File& f) { f.deleteFile(); },
          "Export fail. Slot 1: source.wav is gone" },
        { "no longer audio, over an earlier export", true,
          [] (const juce::File& f) { f.replaceWithText ("not audio"); },
          "Export fail. Slot 1: source.wav can't be read" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Each case starts with no export folder.
        exportFolder.deleteRecursively();
        const auto source = files.writeWav ("source.wav", TestAudioFiles::makeNoise (1, 100, 0.5f, 7), 44100.0);
        loadInto (1, source);
        loadInto (2, kept);
        juce::MemoryBlock earlier;

        // The earlier export's sample is saved to compare byte for byte afterwards.
        if (c.exportedBefore)
        {
            ASSERT_EQ (exportBank(), "");
            sampleFile (1).loadFileAsData (earlier);
        }

        // Deleted or overwritten with text after loading, so the slot still points at it.
        c.spoil (source);

        // A deleted file is reported as gone, a file that isn't audio as unreadable; slot 2 is
        // still written, and info.txt takes the new name.
        EXPECT_EQ (exportBank ("1", "Later"), c.status);

        if (c.exportedBefore)
        {
            juce::MemoryBlock after;
            EXPECT_EQ (childNames (bank().getChildFile ("1")), "source.wav");
            sampleFile (1).loadFileAsData (after);
            EXPECT_TRUE (after == earlier) << "the earlier sample, byte for byte";
        }
        else
        {
            // Without an earlier export, the failed slot's folder is not even created.
            EXPECT_FALSE (bank().getChildFile ("1").exists());
        }

        EXPECT_TRUE (sampleFile (2).existsAsFile());
        EXPECT_EQ (readText (bank().getChildFile ("info.txt")), "Later");
        EXPECT_EQ (childNames (bank()), c.exportedBefore ? "1, 2, info.txt" : "2, info.txt") << "no temporary file";
    }
}

namespace
{
// Writes past a file size limit fail part-way through a file, whoever runs the test.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        // The limits as they were, put back by the destructor.
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        // Only the soft limit is lowered and the hard limit kept, so the soft one can be raised
        // back even without privileges.
        const rlimit limited { maxBytes, previous.rlim_max };
        // Records whether the lower limit took effect; when it didn't, the tests skip.
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        // The limit goes back first, then the handler.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const { return active; }

private:
    rlimit previous {};
    // The SIGXFSZ handler in force before, put back on destruction.
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};
} // namespace

TEST_F (ExportTest, ASampleFileCutShortIsReportedAndRemoved)
{
    // Case one writes 44100 samples, 88200 bytes, against a 20000-byte limit, so a write fails
    // part-way. Case two writes 104 + 200 = 304 bytes against 200, few enough to sit in the
    // stream's buffer until the final flush fails.
    const struct
    {
        const char* description;
        int sourceLength;
        rlim_t maxFileSize;
    } cases[] = {
        { "cut while the samples are written", 44100, 20000 },
        { "cut when the stream's buffer is flushed at the end", 100, 200 },
    };

    for (const auto& c : cases)
    {
        loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, c.sourceLength), 44100.0));
        juce::String status;

        {
            // The limit covers the whole process, info.txt included, whose 5 bytes fit under
            // either limit.
            const ScopedFileSizeLimit limit (c.maxFileSize);

            if (! limit.isActive())
                GTEST_SKIP() << "could not set a file size limit";

            status = exportBank();
        }

        // A write refused for size is named as such in the status.
        EXPECT_EQ (status, "Export fail. Slot 1: its sample is larger than one file may be here") << c.description;
        EXPECT_EQ (childNames (bank()), "info.txt") << c.description << ": no slot folder and no temporary file";
        EXPECT_EQ (readText (bank().getChildFile ("info.txt")), "Drums") << c.description;
    }
}

TEST_F (ExportTest, AnInfoFileCutShortIsReportedAndNotPutInPlace)
{
    // No slots loaded: only info.txt is written, with the old name.
    ASSERT_EQ (exportBank ("1", "Old"), "");
    juce::String status;

    {
        // The 8-byte "Longer!!" can't fit under a 4-byte cap.
        const ScopedFileSizeLimit limit (4);

        if (! limit.isActive())
            GTEST_SKIP() << "could not set a file size limit";

        status = exportBank ("1", "Longer!!");
    }

    EXPECT_EQ (status, "Export fail. info.txt couldn't be written");
    // The copy that failed is not put in place, so info.txt still reads Old.
    EXPECT_EQ (readText (bank().getChildFile ("info.txt")), "Old");
    EXPECT_EQ (childNames (bank()), "info.txt");
}

TEST_F (ExportTest, AFullDiskIsNamedAsTheReason)
{
    // 64k of space at the export folder, when it can be mounted.
    const ScopedSmallDisk disk (exportFolder, "64k");

    if (! disk.isMounted())
        GTEST_SKIP() << "could not mount a small file system here";

    // Two seconds at 44100 Hz are 176 kB of samples; the small one fits, the long one can't.
    loadInto (1, files.writeWav ("short.wav", TestAudioFiles::makeNoise (1, 441), 44100.0));
    // 88200 samples × 2 bytes = 176400 bytes, more than the disk holds; the 441-sample slot takes
    // 882 bytes.
    loadInto (2, files.writeWav ("long.wav", TestAudioFiles::makeNoise (1, 88200), 44100.0));

    // The slots are written side by side: now and then the short one is written just while the long one has
    // filled the disk, and then it is named as well, and not written.
    const auto status = exportBank();

    // When slot 1 was caught by the full disk too, both slots are reported and slot 1 is left
    // unwritten.
    if (status.startsWith ("Export fail. Slot 1: no room left on the disk"))
    {
        EXPECT_EQ (status, "Export fail. Slot 1: no room left on the disk and 1 more");
        EXPECT_FALSE (sampleFile (1).exists());
    }
    else
    {
        EXPECT_EQ (status, "Export fail. Slot 2: no room left on the disk");
        EXPECT_TRUE (sampleFile (1).existsAsFile()) << "the slot that fitted is written";
    }

    // In either outcome the oversized slot leaves no folder behind.
    EXPECT_FALSE (bank().getChildFile ("2").exists());
}

TEST_F (ExportTest, AReadOnlyDiskIsNamedAsTheReason)
{
    const ScopedSmallDisk disk (exportFolder, "1m");

    if (! disk.isMounted())
        GTEST_SKIP() << "could not mount a small file system here";

    loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 441), 44100.0));
    // A first export succeeds while the disk is writable.
    ASSERT_EQ (exportBank(), "");
    const auto before = UiTestFixtures::filesBelow (bank());
    ASSERT_TRUE (disk.makeReadOnly());

    // Both an existing folder and one that would need creating name the read-only disk as the
    // reason.
    for (const auto& folder : { exportFolder, exportFolder.getChildFile ("new") })
        EXPECT_EQ (exportBank ("1", "Drums", folder),
                   "Export fail. Can't write in " + folder.getFullPathName() + ": the disk is read-only");

    // The earlier export's files are untouched.
    EXPECT_TRUE (UiTestFixtures::filesBelow (bank()) == before);
}

TEST_F (ExportTest, WithNothingLoadedTheBankFolderStillGetsItsInfo)
{
    // No slot is loaded, yet the export succeeds and writes info.txt.
    ASSERT_EQ (exportBank ("5", "Empty"), "");

    EXPECT_EQ (childNames (bank ("5")), "info.txt");
    EXPECT_EQ (readText (bank ("5").getChildFile ("info.txt")), "Empty");
}

TEST_F (ExportTest, ReportsProgressAcrossTheLoadedSlots)
{
    // Slots 2 and 6, with empty slots around them, of very different lengths and rates.
    loadInto (2, files.writeWav ("long.wav", TestAudioFiles::makeNoise (1, 100000), 48000.0));
    loadInto (6, files.writeWav ("short.wav", TestAudioFiles::makeNoise (1, 1000), 22050.0));
    std::vector<double> fractions;

    ASSERT_EQ (
        exporter.exportBank (exportFolder, contents, [&] (double fraction) { fractions.push_back (fraction); }).status,
        "");

    // Slots are converted side by side, so how often it is called depends on timing; what it says does not.
    ASSERT_FALSE (fractions.empty());
    // Fractions never go backwards, start above zero and end exactly at 1.0.
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_GT (fractions.front(), 0.0);
    EXPECT_EQ (fractions.back(), 1.0);
}

TEST_F (ExportTest, HighQualityModeWritesTheSameLengthsAndMetadataAndCopiesA44100HzSource)
{
    // The setting stays on the fixture's exporter for every export that follows.
    exporter.setResampler (Vesk::Resampler::highQuality);

    const auto copied = files.writeWav ("copied.wav", TestAudioFiles::makeNoise (1, 3000, 0.8f, 5), 44100.0, 24);
    loadInto (1, copied);
    // 4800 samples at 48000 Hz give 4410, and the loop from 1000 to 4000 gives 919 and 3675, as in
    // the default mode.
    loadInto (2, files.writeWav ("loop.wav", TestAudioFiles::makeNoise (1, 4800), 48000.0, 16,
                                 TestAudioFiles::makeLoopMetadata (1000, 4000)));
    // 1234 samples at 8000 Hz give 6802, the same length the default mode writes.
    loadInto (3, files.writeAiff ("low.aif", TestAudioFiles::makeNoise (1, 1234, 0.5f, 3), 8000.0));

    ASSERT_EQ (exportBank(), "");

    // Unchanged but for the gain, and not delayed.
    EXPECT_TRUE (samePcm (TestAudioFiles::readPcm16 (sampleFile (1)),
                          quantise16 (firstChannel (copied), slots[0].measured.normalisingGain)));

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sampleFile (2)));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 4410);
    EXPECT_EQ (reader->metadataValues["Loop0Start"], "919");
    EXPECT_EQ (reader->metadataValues["Loop0End"], "3675");

    EXPECT_EQ (TestAudioFiles::readPcm16 (sampleFile (3)).size(), 6802u);
}

TEST_F (ExportTest, NoExportClipsAndTheBandLimitedModePeaksWhereASampleIsMeantTo)
{
    // Half a 16-bit step; with one full step added it is the tolerance around the peak target.
    const auto halfStep = 0.5 / 32768.0;
    const struct
    {
        const char* description;
        double rate;
        Vesk::Resampler resampler;
        // Empty: the slot keeps the gain its load measured.
        std::optional<float> gain; // the measured one when not given
        // false marks the default mode with its measured gain, whose conversion is expected to
        // peak well above the target.
        bool scaledToTarget;       // else: written as it always was
        // Half a second unless given; the last case's 100 seconds at 48000 Hz is 4.8 million
        // samples.
        double seconds = 0.5;
    } cases[] = {
        { "48 kHz bright noise", 48000.0, Vesk::Resampler::lagrange, {}, false },
        { "48 kHz bright noise, band-limited", 48000.0, Vesk::Resampler::highQuality, {}, true },
        { "96 kHz bright noise, band-limited", 96000.0, Vesk::Resampler::highQuality, {}, true },
        { "a gain that would clip", 48000.0, Vesk::Resampler::lagrange, 1.6f, true },
        { "a gain that would clip, band-limited", 96000.0, Vesk::Resampler::highQuality, 1.6f, true },
        { "a result too long to hold in memory, band-limited", 48000.0, Vesk::Resampler::highQuality, {}, true, 100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);

        // Like a bright snare: noise whose loudest sample is 0.6, 24-bit.
        const auto source = files.writeWav (
            "noise.wav", TestAudioFiles::makeNoise (1, (int) (c.rate * c.seconds), 0.6f, 9), c.rate, 24);
        loadInto (1, source);

        // A forced 1.6 on a 0.6 peak asks for 0.96, which the scaled cases must still bring to the
        // target.
        if (c.gain)
            slots[0].measured.normalisingGain = *c.gain;

        exporter.setResampler (c.resampler);
        ASSERT_EQ (exportBank(), "");

        const auto written = TestAudioFiles::readPcm16 (sampleFile (1));
        // Finds the sample furthest from zero; the int casts let -32768 count as 32768.
        const auto loudest = std::max_element (written.begin(), written.end(),
                                               [] (auto a, auto b) { return std::abs ((int) a) < std::abs ((int) b); });
        ASSERT_NE (loudest, written.end());
        const auto peak = std::abs ((int) *loudest) / 32768.0;
        // No written sample reaches 32767, in any mode.
        EXPECT_LT (std::abs ((int) *loudest), 32767) << "a sample at full scale";

        // Scaled cases must peak at the target within one and a half steps.
        if (c.scaledToTarget)
            EXPECT_NEAR (peak, SampleLoader::peakTarget, halfStep + 1.0 / 32768.0);
        else
            EXPECT_GT (peak, SampleLoader::peakTarget + 0.05) << "the default mode's gain is the source's, as always";
    }
}

namespace
{
// Largest magnitude over 32768, so -32768 alone gives 1.0 and silence gives 0.
double peakOf (const std::vector<juce::int16>& samples)
{
    auto loudest = 0;

    for (const auto s : samples)
        loudest = std::max (loudest, std::abs ((int) s));

    return loudest / 32768.0;
}

double decibels (double ratio)
{
    // A ratio of 1 is 0 dB; the 0.05 dB tolerance used below is about a 0.6% error in level.
    return 20.0 * std::log10 (ratio);
}
} // namespace

TEST_F (ExportTest, TheLevelsAndEachSlotsGainSetWhereTheSamplesPeak)
{
    const auto loud = files.writeWav ("loud.wav", TestAudioFiles::makeNoise (1, 44100, 0.8f, 1), 44100.0, 24);
    // The quiet source peaks at a quarter of the loud one and runs at 48000 Hz, so it is converted
    // while the loud one is copied.
    const auto quiet = files.writeWav ("quiet.wav", TestAudioFiles::makeNoise (1, 44100, 0.2f, 2), 48000.0, 24);
    const auto target = SampleLoader::peakTarget;

    // With the bank as one, both slots share a gain set by the louder, so the quiet slot peaks at
    // target × 0.2 / 0.8, 20 log10 0.25 ≈ -12 dB. Each slot's own gain in dB multiplies on top,
    // shown here at -30 and +3.
    const struct
    {
        const char* description;
        Vesk::Levels levels;
        float gain1, gain2;
        double peak1, peak2; // where each slot is meant to peak
    } cases[] = {
        { "each sample to the same peak", Vesk::Levels::eachSample, 0.0f, 0.0f, target, target },
        { "the bank as one keeps the quiet slot 12 dB down", Vesk::Levels::bankAsOne, 0.0f, 0.0f, target,
          target * 0.2 / 0.8 },
        { "the gain's range, at its ends", Vesk::Levels::eachSample, -30.0f, 3.0f,
          target * juce::Decibels::decibelsToGain (-30.0), target * juce::Decibels::decibelsToGain (3.0) },
        { "a gain on top of the bank as one", Vesk::Levels::bankAsOne, 0.0f, -6.0f, target,
          target * 0.2 / 0.8 * juce::Decibels::decibelsToGain (-6.0) },
    };

    // Every case runs in both resampling modes.
    for (const auto resampler : { Vesk::Resampler::lagrange, Vesk::Resampler::highQuality })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.description
                          + juce::String (resampler == Vesk::Resampler::lagrange ? "" : ", band-limited"));
            loadInto (1, loud);
            loadInto (2, quiet);
            // gainDecibels is each slot's own gain; 0 leaves the level as measured.
            slots[0].gainDecibels = c.gain1;
            slots[1].gainDecibels = c.gain2;
            contents.levels = c.levels;
            exporter.setResampler (resampler);
            ASSERT_EQ (exportBank(), "");

            // The loud slot is copied at its rate, so its peak is exact; the other's is converted, and the
            // default mode's conversion makes peaks of its own between the source's samples.
            const auto peak1 = peakOf (TestAudioFiles::readPcm16 (sampleFile (1)));
            const auto peak2 = peakOf (TestAudioFiles::readPcm16 (sampleFile (2)));
            EXPECT_NEAR (decibels (peak1 / c.peak1), 0.0, 0.05);

            // The window shows the levels the export writes, and the size it takes on the card.
            EXPECT_NEAR (decibels (peak1 / Vesk::ExportEstimate::peakOf (contents, 0)), 0.0, 0.05);

            // ExportEstimate takes a zero-based slot index; each written file's size must match
            // its estimate within 4 bytes.
            for (int slot = 1; slot <= 2; ++slot)
                EXPECT_NEAR ((double) sampleFile (slot).getSize(),
                             (double) Vesk::ExportEstimate::sizeOf (slots[(size_t) slot - 1]), 4.0);

            if (resampler == Vesk::Resampler::highQuality)
            {
                EXPECT_NEAR (decibels (peak2 / c.peak2), 0.0, 0.05);
                EXPECT_NEAR (decibels (peak2 / Vesk::ExportEstimate::peakOf (contents, 1)), 0.0, 0.05);
            }
            else
            {
                // In the default mode the converted slot only has to land within 3 dB of its
                // target.
                EXPECT_NEAR (decibels (peak2 / c.peak2), 0.0, 3.0);
            }
        }
    }
}

TEST_F (ExportTest, DitherIsTheSameEachTimeAndOnlyWhenAskedFor)
{
    // 48000 Hz, so the samples are converted before rounding to 16 bits.
    loadInto (1, files.writeWav ("tone.wav", TestAudioFiles::makeNoise (1, 4800, 0.5f, 3), 48000.0, 24));
    ASSERT_EQ (exportBank(), "");
    const auto plain = TestAudioFiles::readPcm16 (sampleFile (1));

    // Dither stays on for the remaining exports.
    exporter.setDither (true);
    ASSERT_EQ (exportBank(), "");
    const auto dithered = TestAudioFiles::readPcm16 (sampleFile (1));
    ASSERT_EQ (exportBank(), "");
    // A second dithered export gives the same samples, so the dither repeats from one export to
    // the next.
    EXPECT_EQ (TestAudioFiles::readPcm16 (sampleFile (1)), dithered);

    // Within a step or so of the plain rounding, and not the same.
    ASSERT_EQ (dithered.size(), plain.size());
    auto differing = 0;

    for (size_t i = 0; i < plain.size(); ++i)
    {
        // No dithered sample is more than two steps from the plain rounding.
        EXPECT_LE (std::abs (dithered[i] - plain[i]), 2) << "sample " << i;
        differing += dithered[i] != plain[i] ? 1 : 0;
    }

    // More than a quarter of the 4800 samples, 1200, must differ.
    EXPECT_GT (differing, (int) plain.size() / 4);
}

TEST_F (ExportTest, AChannelChoiceExportsThatSignalScaledToItsOwnPeak)
{
    using Vesk::ChannelChoice;
    // Makes a generator of a sine with the given amplitude, advancing by step radians per sample.
    const auto sine = [] (float amplitude, float step)
    { return [=] (int i) { return amplitude * std::sin (step * (float) i); }; };
    const auto silence = [] (int) { return 0.0f; };

    // A chosen channel or mix with no signal is named as silent. A right channel alternating
    // ±1/32768 is 20 log10 (1/32768) ≈ -90 dBFS and is named as nearly silent. A 0.002 sine is
    // about -54 dBFS, above -60, and passes unnamed.
    const struct
    {
        const char* name;
        std::function<float (int)> left, right;
        ChannelChoice choice;
        juce::String notice;
    } cases[] = {
        { "left", sine (0.3f, 0.0627f), sine (0.8f, 0.1425f), ChannelChoice::left, "" },
        { "right", sine (0.3f, 0.0627f), sine (0.8f, 0.1425f), ChannelChoice::right, "" },
        { "mix", sine (0.3f, 0.0627f), sine (0.8f, 0.1425f), ChannelChoice::mix, "" },
        { "left of a silent right", sine (0.3f, 0.0627f), silence, ChannelChoice::left, "" },
        { "mix of a silent right", sine (0.3f, 0.0627f), silence, ChannelChoice::mix, "" },
        { "silent right", sine (0.3f, 0.0627f), silence, ChannelChoice::right, "Slot 3: its right channel is silent" },
        { "silent left", silence, sine (0.8f, 0.1425f), ChannelChoice::left, "Slot 3: its left channel is silent" },
        { "mix that cancels", sine (0.5f, 0.0627f), [&] (int i) { return -0.5f * std::sin (0.0627f * (float) i); },
          ChannelChoice::mix, "Slot 3: its mix of both channels is silent" },
        { "dither alone on the right", sine (0.3f, 0.0627f),
          [] (int i) { return (i % 2 == 0 ? 1.0f : -1.0f) / 32768.0f; }, ChannelChoice::right,
          juce::CharPointer_UTF8 ("Slot 3: its right channel is nearly silent (\xe2\x88\x92"
                                  "90 dBFS)") },
        { "quiet right, above -60 dBFS", sine (0.3f, 0.0627f), sine (0.002f, 0.1425f), ChannelChoice::right, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = files.writeWav (
            "stereo.wav",
            UiTestFixtures::makeSignal (2, 2000,
                                        [&] (int channel, int i) { return channel == 0 ? c.left (i) : c.right (i); }),
            44100.0, 32); // floats: a channel and its negation cancel exactly

        // The two channels as the reader delivers them, and the chosen signal made from them here.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
        // Both channels are read as floats, so the expected signal is built from exactly what the
        // loader sees.
        juce::AudioBuffer<float> both (2, (int) reader->lengthInSamples);
        reader->read (&both, 0, both.getNumSamples(), 0, true, true);

        std::vector<float> chosen;
        float peakOfBoth = 0.0f;

        for (int i = 0; i < both.getNumSamples(); ++i)
        {
            const auto l = both.getSample (0, i), r = both.getSample (1, i);
            // The mix is the average of the two channels.
            chosen.push_back (c.choice == ChannelChoice::left    ? l
                              : c.choice == ChannelChoice::right ? r
                                                                 : 0.5f * (l + r));
            peakOfBoth = std::max ({ peakOfBoth, std::abs (l), std::abs (r) });
        }

        float peakOfChosen = 0.0f;

        for (auto sample : chosen)
            peakOfChosen = std::max (peakOfChosen, std::abs (sample));

        // The left channel keeps the gain it always had, from both channels' peak.
        const auto peakForGain = c.choice == ChannelChoice::left ? peakOfBoth : peakOfChosen;
        // 0.67 over the peak, or 1 when the signal is silent: left 0.3 with right 0.8 takes about
        // 0.67 / 0.8, from both channels.
        const auto expectedGain = peakForGain > 0.0f ? (float) (0.67 / peakForGain) : 1.0f;

        empty (1);
        // Loaded with the channel choice, into slot 3.
        slots[2] = BankSlot::fromLoad (Vesk::FileIdentity::of (source),
                                       SampleLoader::load (source, formats, c.choice).value());
        slots[2].sampleName = "chosen";
        // Within a millionth of the expected gain, allowing for float rounding.
        EXPECT_NEAR (slots[2].measured.normalisingGain, expectedGain, expectedGain * 1.0e-6f);

        ASSERT_EQ (exportBank(), "");
        EXPECT_EQ (lastResult.notice, c.notice);

        const auto written = TestAudioFiles::readPcm16 (sampleFile (3));
        EXPECT_TRUE (samePcm (written, quantise16 (chosen, slots[2].measured.normalisingGain)));

        // Left is left out here, since its gain follows both channels' peak and its own need not
        // reach 0.67.
        if (peakOfChosen > 0.0f && c.choice != ChannelChoice::left)
        {
            const auto loudest = *std::max_element (written.begin(), written.end(),
                                                    [] (auto a, auto b) { return std::abs (a) < std::abs (b); });
            // 0.67 × 32768 ≈ 21955, within two steps.
            EXPECT_NEAR (std::abs ((int) loudest), 0.67 * 32768.0, 2.0) << "the chosen signal's peak goes to 0.67";
        }

        // Left, chosen or not, is the export as it was before there was a choice.
        if (c.choice == ChannelChoice::left)
        {
            // Reloading without a choice and exporting again must give the same bytes as choosing
            // left.
            juce::MemoryBlock chosenBytes, defaultBytes;
            sampleFile (3).loadFileAsData (chosenBytes);
            loadInto (3, source);
            slots[2].sampleName = "chosen";
            ASSERT_EQ (exportBank(), "");
            sampleFile (3).loadFileAsData (defaultBytes);
            EXPECT_TRUE (defaultBytes == chosenBytes);
        }
    }
}

TEST_F (ExportTest, AStoppedOrKilledExportLeavesEverySlotOldOrNewAndTheNextOneCleansUp)
{
    const auto oldSource = files.writeWav ("old.wav", TestAudioFiles::makeNoise (1, 3000, 0.5f, 1), 48000.0);
    const auto newSource = files.writeWav ("new.wav", TestAudioFiles::makeNoise (1, 4000, 0.6f, 2), 22050.0);
    // A minute at 48000 Hz keeps the writing busy long enough for the stopper thread to act.
    const auto longSource = files.writeWav ("long.wav", TestAudioFiles::makeNoise (1, 60 * 48000, 0.6f, 3), 48000.0);
    const auto fill = [this] (const juce::File& source)
    {
        for (int n = 1; n <= BankExporter::numSlots; ++n)
            loadInto (n, source);
    };

    fill (newSource);
    // A reference export of the new samples into its own folder, to compare slots against.
    ASSERT_EQ (exportBank ("1", "New", files.getFolder().getChildFile ("reference")), "");
    const auto newBank = UiTestFixtures::filesBelow (files.getFolder().getChildFile ("reference/Bank 1"));

    // What may be found in a slot folder after a stop: its old sample or its new one, whole, and nothing else.
    const auto slotPart = [] (const std::map<juce::String, std::string>& bank, int n)
    {
        std::map<juce::String, std::string> slot;

        // A path belongs to slot n when the text before its first slash is exactly n, so "1/" and
        // "1/new.wav" count for slot 1.
        for (const auto& [path, bytes] : bank)
            if (path.upToFirstOccurrenceOf ("/", false, false) == juce::String (n))
                slot[path] = bytes;

        return slot;
    };

    const auto slotIsOldOrNew = [&] (const std::map<juce::String, std::string>& found,
                                     const std::map<juce::String, std::string>& oldBank, int n)
    {
        const auto slot = slotPart (found, n);
        // 0 when the slot matches the old bank, 1 when it matches the new one, -1 for anything
        // else.
        return slot == slotPart (oldBank, n) ? 0 : slot == slotPart (newBank, n) ? 1 : -1;
    };

    // Each slot takes two steps, its new sample's rename and its old one's going aside: an odd step stops between
    // the two. 16 stops before info.txt's rename; -1 is a stop while the samples are written.
    for (int stop = -1; stop <= 2 * BankExporter::numSlots; ++stop)
    {
        // stop runs from -1 to 16, twice the eight slots.
        SCOPED_TRACE ("stopped at " + std::to_string (stop));
        // A fresh folder per run, "card0" for the cancel, so no run sees another's leftovers.
        const auto folder = files.getFolder().getChildFile ("card" + juce::String (stop + 1));
        fill (oldSource);
        ASSERT_EQ (exportBank ("1", "Old", folder), "");
        const auto oldBank = UiTestFixtures::filesBelow (folder.getChildFile ("Bank 1"));

        // A stop while the samples are written (a closed window, Ctrl-C) is asked for from another thread as
        // soon as the first of them shows up, with samples long enough to be written for a while yet.
        fill (stop < 0 ? longSource : newSource);
        contents.bankName = "New";
        BankExporter stopped;
        // A jthread asks its function to stop and joins when it goes out of scope, so a waiting
        // stopper ends with its pass of the loop.
        std::jthread stopper;

        if (stop >= 0)
            stopped.stopAsKilledBeforeCommitStep (stop);
        else
            stopper = std::jthread (
                [&stopped, bank = folder.getChildFile ("Bank 1")] (std::stop_token done)
                {
                    // Waits until a file with the export's staging prefix shows up in the bank
                    // folder or the thread is asked to stop, then cancels either way.
                    UiTestFixtures::waitUntil (
                        [&] {
                            return done.stop_requested()
                                || ! bank.findChildFiles (juce::File::findFiles, false, ".kelpo-export-*").isEmpty();
                        },
                        60000);
                    stopped.cancel();
                });

        const auto result = stopped.exportBank (folder, contents);
        // Every run, stopped or killed, reports itself cancelled.
        EXPECT_TRUE (result.cancelled);

        auto found = UiTestFixtures::filesBelow (folder.getChildFile ("Bank 1"));
        int leftovers = 0;

        // Staging leftovers are counted and dropped from the listing, so only the slots and
        // info.txt are compared.
        for (auto it = found.begin(); it != found.end();)
            it = it->first.startsWith (".kelpo-export-") ? (++leftovers, found.erase (it)) : std::next (it);

        // A stop cleans up; a kill leaves what it wrote or set aside beside the slot folders (each sample
        // staged or, once in place, the old one it replaced, info.txt and the commit's note), which the next
        // export removes. Between a slot's two steps its old sample is still in its folder, beside the new one.
        const auto between = stop >= 0 && stop % 2 == 1;
        // Slots placed before the stop: step 3 gives 2, with slot 2 between its two steps, and
        // step 4 gives 2 with both done.
        const auto slotsPlaced = (stop + 1) / 2;
        // A cancel leaves nothing. A kill leaves the eight staged or set-aside samples plus
        // info.txt and the note, 10 in all, or 9 between steps, where one old sample is still in
        // its folder.
        EXPECT_EQ (leftovers, stop < 0 ? 0 : between ? 1 + BankExporter::numSlots : 2 + BankExporter::numSlots);

        for (int n = 1; n <= BankExporter::numSlots; ++n)
        {
            // The slot caught between its steps holds both samples.
            if (between && n == slotsPlaced)
                EXPECT_EQ (childNames (folder.getChildFile ("Bank 1/" + juce::String (n))), "new.wav, old.wav");
            else
                EXPECT_EQ (slotIsOldOrNew (found, oldBank, n), n <= slotsPlaced ? 1 : 0) << "slot " << n;
        }

        // info.txt's rename comes after the slots, so every run leaves the old name.
        EXPECT_EQ (found["info.txt"], "Old");

        // Reopened meanwhile, such a slot gives its new sample, with no word of the old one.
        const auto reopened = BankFolder::read (folder.getChildFile ("Bank 1"));
        ASSERT_TRUE (reopened.has_value());
        EXPECT_EQ (reopened->problems.joinIntoString ("; "), "");

        for (int n = 1; n <= BankExporter::numSlots; ++n)
            EXPECT_EQ (reopened->samples[(size_t) (n - 1)]->name, n <= slotsPlaced ? "new" : "old") << "slot " << n;

        fill (newSource);
        // A normal export into the same folder clears every leftover and gives the reference bank
        // exactly.
        ASSERT_EQ (exportBank ("1", "New", folder), "");
        EXPECT_TRUE (UiTestFixtures::filesBelow (folder.getChildFile ("Bank 1")) == newBank);
    }
}

TEST_F (ExportTest, ABankExportedBackWhereItWasReopenedFromLosesTheSlotsEmptiedSince)
{
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 500), 44100.0);

    for (int n = 1; n <= 3; ++n)
        loadInto (n, kick);

    ASSERT_EQ (exportBank(), "");
    empty (3);

    // Into another bank folder than the one it came from, the slot folder stays.
    contents.reopenedFrom = files.getFolder().getChildFile ("elsewhere/Bank 1");
    // The contents name another bank folder as their source, so slot 3's folder here is kept and
    // reported.
    ASSERT_EQ (exportBank(), "");
    EXPECT_EQ (lastResult.notice, "Kept slot 3 from an earlier export");
    EXPECT_EQ (childNames (bank()), "1, 2, 3, info.txt");

    // Back where it came from, the slot the user emptied goes, with its sample alone; a slot the reopen
    // couldn't read stays as it is.
    ASSERT_TRUE (bank().getChildFile ("3/notes.txt").replaceWithText ("mine"));
    // Slot 4 holds a file that is not a WAV and is not among the reopened slots.
    ASSERT_TRUE (bank().getChildFile ("4").createDirectory().wasOk());
    ASSERT_TRUE (bank().getChildFile ("4/x.wav").replaceWithText ("not a WAV"));
    contents.reopenedFrom = bank();
    // Slots 1 to 3 are marked as read at the reopen; slot 4 isn't among them.
    contents.reopenedSlots = { true, true, true };
    ASSERT_EQ (exportBank(), "");
    // The notice names the unread slot first, then the removed one.
    EXPECT_EQ (lastResult.notice, "Slot 4: not read, left as it was. Removed slot 3");
    EXPECT_EQ (childNames (bank()), "1, 2, 3, 4, info.txt");
    // Only the sample goes; the user's notes.txt keeps folder 3 in place.
    EXPECT_EQ (childNames (bank().getChildFile ("3")), "notes.txt");
    EXPECT_EQ (childNames (bank().getChildFile ("4")), "x.wav");

    // With notes.txt gone, exporting slot 3 and then emptying it again leaves its folder with
    // nothing in it, and the folder goes.
    ASSERT_TRUE (bank().getChildFile ("3/notes.txt").deleteFile());
    loadInto (3, kick);
    ASSERT_EQ (exportBank(), "");
    empty (3);
    ASSERT_EQ (exportBank(), "");
    EXPECT_EQ (childNames (bank()), "1, 2, 4, info.txt");
}

TEST_F (ExportTest, NothingIsWrittenOrRemovedThroughALink)
{
    // A folder elsewhere on the disk, with a file and a sub-folder, that the card's links point to.
    const auto elsewhere = files.getFolder().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.getChildFile ("sub").createDirectory().wasOk());
    ASSERT_TRUE (elsewhere.getChildFile ("notes.txt").replaceWithText ("mine"));
    const auto before = UiTestFixtures::filesBelow (elsewhere);

    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 441), 44100.0);
    ASSERT_TRUE (bank().createDirectory().wasOk());
    // createSymbolicLink is called on the target with the link's path as argument: slot folders 3
    // and 5 become links to elsewhere.
    ASSERT_TRUE (elsewhere.createSymbolicLink (bank().getChildFile ("3"), true));
    ASSERT_TRUE (elsewhere.createSymbolicLink (bank().getChildFile ("5"), true));

    // Into the link: that slot fails with the reason, the others are written.
    loadInto (1, kick);
    loadInto (3, kick);
    // Slot 3's link is refused with its reason, while slot 1 is still written.
    EXPECT_EQ (exportBank(), "Export fail. Slot 3: its folder is a link; not written");
    EXPECT_TRUE (sampleFile (1).existsAsFile());

    // Exported back where it was reopened from, with the links' slots empty: the links are not emptied.
    empty (3);
    // Slot 3 now empty with reopenedFrom set: the link stays, and nothing below elsewhere changes.
    contents.reopenedFrom = bank();
    EXPECT_EQ (exportBank(), "");
    EXPECT_TRUE (bank().getChildFile ("3").isSymbolicLink());
    EXPECT_TRUE (UiTestFixtures::filesBelow (elsewhere) == before);

    // A bank folder that is a link takes nothing.
    const auto otherBank = exportFolder.getChildFile ("Bank 2");
    // Bank 2 itself is a link; the export names it and writes nothing.
    ASSERT_TRUE (elsewhere.createSymbolicLink (otherBank, true));
    EXPECT_EQ (exportBank ("2"), "Export fail. \"Bank 2\" is a link; not written");
    EXPECT_TRUE (UiTestFixtures::filesBelow (elsewhere) == before);
}

TEST_F (ExportTest, AnUnchangedBankReopenedAndExportedAgainKeepsEverySample)
{
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> signal;
        double rate;
        int bits;
    } sources[] = {
        { "a48k.wav", TestAudioFiles::makeNoise (2, 9000, 0.9f, 1), 48000.0, 24 },
        { "b22k.wav", TestAudioFiles::makeNoise (1, 3000, 0.3f, 2), 22050.0, 16 },
        { "c44k.wav", TestAudioFiles::makeNoise (1, 5000, 0.05f, 3), 44100.0, 16 },
        { "d96k.wav", TestAudioFiles::makeNoise (1, 9600, 1.0f, 4), 96000.0, 32 },
    };

    for (int n = 1; n <= 4; ++n)
    {
        const auto& source = sources[n - 1];
        loadInto (n, files.writeWav (source.name, source.signal, source.rate, source.bits));
    }

    ASSERT_EQ (exportBank(), "");
    const auto firstTrip = UiTestFixtures::filesBelow (bank());

    // As a reopen loads them: the written samples become the slots' sources, taken as they were written.
    for (int n = 1; n <= 4; ++n)
    {
        const auto file = sampleFile (n);
        // The exported file is loaded back and taken as written, so its gain stays at 1, as
        // checked below.
        auto sample = SampleLoader::load (file, formats).value();
        SampleLoader::takeAsWritten (sample);
        slots[(size_t) (n - 1)] = BankSlot::fromLoad (Vesk::FileIdentity::of (file), sample);
    }

    // Into a separate folder, so the two trips can be compared.
    ASSERT_EQ (exportBank ("1", "Drums", files.getFolder().getChildFile ("again")), "");
    const auto secondTrip = UiTestFixtures::filesBelow (files.getFolder().getChildFile ("again/Bank 1"));

    // Every file of the first trip reappears byte for byte.
    for (const auto& [path, bytes] : firstTrip)
        EXPECT_TRUE (secondTrip.count (path) == 1 && secondTrip.at (path) == bytes) << path;

    EXPECT_EQ (secondTrip.size(), firstTrip.size());

    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ (slots[(size_t) (n - 1)].measured.normalisingGain, 1.0f) << "slot " << n;

    // A gain is applied to the sample as written; the others stay as they are.
    slots[1].gainDecibels = -6.0f;
    // slots[1] is slot 2, the 22050 Hz source, now loaded as its 16-bit 44100 Hz export; -6 dB
    // goes on it alone.
    ASSERT_EQ (exportBank ("1", "Drums", files.getFolder().getChildFile ("third")), "");
    const auto thirdTrip = UiTestFixtures::filesBelow (files.getFolder().getChildFile ("third/Bank 1"));

    // Slot 2's files are passed over; every other file is as before.
    for (const auto& [path, bytes] : firstTrip)
        if (! path.startsWith ("2/"))
        {
            EXPECT_TRUE (thirdTrip.count (path) == 1 && thirdTrip.at (path) == bytes) << path;
        }

    const auto asWritten = TestAudioFiles::readPcm16 (files.getFolder().getChildFile ("again/Bank 1/2/b22k.wav"));
    const auto quieter = TestAudioFiles::readPcm16 (files.getFolder().getChildFile ("third/Bank 1/2/b22k.wav"));
    ASSERT_EQ (quieter.size(), asWritten.size());

    // -6 dB is a factor of about 0.501; each sample lies within one step of the scaled one.
    for (size_t i = 0; i < asWritten.size(); ++i)
        ASSERT_NEAR (quieter[i], asWritten[i] * juce::Decibels::decibelsToGain (-6.0), 1.0) << "sample " << i;

    // Any file of the bank's format that peaks at the target within half a step keeps its level, reopened or not.
    loadInto (3, sampleFile (3));
    // Loaded plainly, without takeAsWritten, the written sample still gets gain 1.
    EXPECT_EQ (slots[2].measured.normalisingGain, 1.0f);
}

TEST_F (ExportTest, AnExportStoppedBeforeItBeganLeavesNoFolderBehind)
{
    loadInto (1, files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 500), 44100.0));
    const auto fresh = files.getFolder().getChildFile ("fresh");

    // The cancel is asked for before the export starts and still applies when it does.
    exporter.cancel();
    EXPECT_TRUE (exporter.exportBank (fresh, contents).cancelled);
    // Not even the target folder is created.
    EXPECT_FALSE (fresh.exists());
}

TEST_F (ExportTest, ATrimmedSlotWritesItsKeptPartScaledToItsOwnPeakAndFadesOutOnlyWhereItsEndWasMoved)
{
    // Output lengths are the kept length times 44100 over the rate, fraction dropped: 3800 kept at
    // 48000 Hz is 3491.25, so 3491, and 3400 is 3123.75, so 3123.
    const struct
    {
        const char* what;
        double rate;
        int length;
        juce::int64 trimStart, trimEnd; // an end of 0 is the source's
        int loudestAt;                  // the source's loudest sample, which the kept part leaves out
        juce::int64 outputLength;
    } cases[] = {
        { "44.1 kHz, start moved", 44100.0, 4410, 1000, 0, 10, 3410 },
        { "44.1 kHz, end moved", 44100.0, 4410, 0, 3000, 4000, 3000 },
        { "44.1 kHz, both moved", 44100.0, 4410, 500, 3500, 10, 3000 },
        { "48 kHz, start moved", 48000.0, 4800, 1000, 0, 10, 3491 },
        { "48 kHz, both moved", 48000.0, 4800, 480, 3880, 4500, 3123 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto noise = TestAudioFiles::makeNoise (1, c.length, 0.3f, c.length);
        // The loudest sample is planted outside the kept part, so the gain must come from the kept
        // part's own peak.
        noise.setSample (0, c.loudestAt, 0.9f);
        const auto source = files.writeWav ("take.wav", noise, c.rate, 32);
        loadInto (1, source);
        slots[0].trimStart = c.trimStart;
        slots[0].trimEnd = c.trimEnd;

        const auto input = firstChannel (source);
        // The kept part in source positions, end excluded; an end of 0 means the source's end.
        std::vector<float> kept (input.begin() + c.trimStart, input.begin() + (c.trimEnd > 0 ? c.trimEnd : c.length));
        const auto peak = std::abs (*std::max_element (kept.begin(), kept.end(),
                                                       [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        // The gain that brings the kept part's peak to 0.67.
        const auto gain = (float) (0.67 / (double) peak);

        // Over the last 5 ms, a straight line down to silence on the very last sample.
        if (c.trimEnd > 0)
        {
            // 5 ms rounded to nearest: 220.5 at 44100 Hz gives 221 samples, and 48000 Hz gives
            // 240.
            const auto fade = (size_t) std::llround (0.005 * c.rate);

            // The last sample is scaled by 0, the one before it by 1/fade, on back to (fade -
            // 1)/fade; earlier samples are untouched.
            for (size_t i = 0; i < fade; ++i)
                kept[kept.size() - 1 - i] *= (float) ((double) i / (double) fade);
        }

        // At 44100 Hz the faded kept part is the expected output as it is.
        auto converted = kept;

        if (c.rate != 44100.0)
        {
            auto padded = kept;
            // Zeros past the kept part's end, as in the first test, so the interpolator's last
            // outputs are computed against silence.
            padded.resize (kept.size() + 16, 0.0f);
            converted.resize ((size_t) c.outputLength);
            juce::LagrangeInterpolator().process ((double) (float) (c.rate / 44100.0), padded.data(), converted.data(),
                                                  (int) c.outputLength);
        }

        ASSERT_EQ (exportBank(), "");
        const auto written = TestAudioFiles::readPcm16 (sampleFile (1));
        ASSERT_EQ ((juce::int64) written.size(), c.outputLength);
        EXPECT_TRUE (samePcm (written, quantise16 (converted, gain)));

        // At 48000 Hz the last output falls a little before the last source sample, just short of silence.
        if (c.trimEnd > 0)
        {
            // At 44100 Hz the last sample is scaled by 0 and so is exactly 0.
            EXPECT_LT (std::abs ((int) written.back()), c.rate == 44100.0 ? 1 : 328) << "faded out";
        }

        if (c.rate == 44100.0)
        {
            EXPECT_EQ (written.front(), quantise16 (input[(size_t) c.trimStart] * gain)) << "no fade in";
            const auto loudest = *std::max_element (written.begin(), written.end(),
                                                    [] (auto a, auto b) { return std::abs (a) < std::abs (b); });
            EXPECT_NEAR (std::abs ((int) loudest), 0.67 * 32768.0, 1.0) << "the kept part peaks at 0.67";
        }
    }
}

TEST_F (ExportTest, ABanksOwnSampleTrimmedAtItsStartIsCopiedSampleForSample)
{
    // 16-bit mono at 44100 Hz, and the kept part already peaks at 0.67: nothing to scale or convert.
    const auto level = 21955.5f / 32768.0f;
    // 21955.5 / 32768 scales to just under 21955.5 × 65536 and keeps 21955 after the shift, so the
    // 16-bit file stores 21955.
    ASSERT_EQ (quantise16 (level), 21955);

    auto samples = TestAudioFiles::makeNoise (1, 4410, 0.3f);
    // The 0.9 sample at index 10 lies before trimStart 1000, leaving the planted level as the kept
    // part's peak.
    samples.setSample (0, 10, 0.9f);
    samples.setSample (0, 2000, level);
    const auto source = files.writeWav ("bank.wav", samples, 44100.0, 16);
    loadInto (1, source);
    slots[0].trimStart = 1000;

    ASSERT_EQ (exportBank(), "");
    const auto original = TestAudioFiles::readPcm16 (source);
    // The output is the source's 16-bit samples from index 1000 on, unchanged.
    EXPECT_TRUE (samePcm (TestAudioFiles::readPcm16 (sampleFile (1)), { original.begin() + 1000, original.end() }));
}

TEST_F (ExportTest, ATrimThatKeepsTheWholeSourceWritesTheSameBytesAsNone)
{
    const auto source = files.writeWav ("take.wav", TestAudioFiles::makeNoise (2, 4800, 0.5f), 48000.0, 24,
                                        loopAndCueMetadata (100, 4000, 2400));
    // Stereo at 48000 Hz with loop and cue keys, so the comparison covers conversion, channel and
    // metadata.
    loadInto (1, source);
    ASSERT_EQ (exportBank(), "");
    juce::MemoryBlock untrimmed;
    sampleFile (1).loadFileAsData (untrimmed);

    // An end past a source that got shorter is its end.
    for (const auto trimEnd : { (juce::int64) 4800, (juce::int64) 9000 })
    {
        SCOPED_TRACE (trimEnd);
        // 4800 is the source's length and 9000 lies past it; both act as no end trim.
        slots[0].trimEnd = trimEnd;
        ASSERT_EQ (exportBank(), "");
        juce::MemoryBlock written;
        sampleFile (1).loadFileAsData (written);
        EXPECT_TRUE (written == untrimmed);
    }
}

TEST (ExportMetadata, AKeptPartKeepsThePointsInsideItMovedToItsStartAndNumberedAfresh)
{
    juce::StringPairArray source;
    source.set ("MidiUnityNote", "60");

    // Loops by their first and last sample: before the part, inside it, cut by its end, cut by its start, and
    // ending on its last sample.
    const int loops[][3] = {
        { 5, 100, 200 }, { 7, 1000, 2000 }, { 8, 3000, 4500 }, { 9, 800, 1200 }, { 10, 2000, 3999 }
    };
    source.set ("NumSampleLoops", juce::String ((int) std::size (loops)));

    for (int i = 0; i < (int) std::size (loops); ++i)
    {
        source.set ("Loop" + juce::String (i) + "Identifier", juce::String (loops[i][0]));
        source.set ("Loop" + juce::String (i) + "Start", juce::String (loops[i][1]));
        source.set ("Loop" + juce::String (i) + "End", juce::String (loops[i][2]));
    }

    // Cue points: before the part, inside it, on the first sample past it, on its first sample.
    const int cues[][2] = { { 1, 50 }, { 2, 1500 }, { 3, 4000 }, { 4, 900 } };
    source.set ("NumCuePoints", juce::String ((int) std::size (cues)));

    for (int i = 0; i < (int) std::size (cues); ++i)
    {
        source.set ("Cue" + juce::String (i) + "Identifier", juce::String (cues[i][0]));
        source.set ("Cue" + juce::String (i) + "Offset", juce::String (cues[i][1]));
    }

    source.set ("NumCueLabels", "3");
    source.set ("CueLabel0Identifier", "1");
    source.set ("CueLabel0Text", "intro");
    source.set ("CueLabel1Identifier", "2");
    source.set ("CueLabel1Text", "snare");
    source.set ("CueLabel2Identifier", "4");
    source.set ("CueLabel2Text", "start");
    source.set ("NumCueNotes", "1");
    source.set ("CueNote0Identifier", "3");
    source.set ("CueNote0Text", "gone");
    source.set ("NumCueRegions", "1");
    source.set ("CueRegion0Identifier", "2");
    source.set ("CueRegion0SampleLength", "3000");

    // The part runs from 900 up to 4000, not including it: a point is kept only if it lies inside,
    // a loop needs both ends inside, and kept positions move back by 900.
    const auto kept = Vesk::OutputMetadata::forKeptPart (source, { 900, 4000 });

    // Loops 7 (1000-2000) and 10 (2000-3999) survive as Loop0 and Loop1, keeping their
    // identifiers. Cues 2 (1500 → 600) and 4 (900 → 0) survive, and labels follow their cues. The
    // note on cue 3 goes, and region 2's 3000 samples from 1500 are cut at 4000, leaving 2500.
    const struct
    {
        const char* key;
        const char* value; // nullptr: not there
    } expected[] = {
        { "NumSampleLoops", "2" },       { "Loop0Identifier", "7" },
        { "Loop0Start", "100" },         { "Loop0End", "1100" },
        { "Loop1Identifier", "10" },     { "Loop1Start", "1100" },
        { "Loop1End", "3099" },          { "Loop2Identifier", nullptr },
        { "Loop2Start", nullptr },       { "Loop4End", nullptr },
        { "NumCuePoints", "2" },         { "Cue0Identifier", "2" },
        { "Cue0Offset", "600" },         { "Cue1Identifier", "4" },
        { "Cue1Offset", "0" },           { "Cue2Offset", nullptr },
        { "Cue3Identifier", nullptr },   { "NumCueLabels", "2" },
        { "CueLabel0Text", "snare" },    { "CueLabel1Identifier", "4" },
        { "CueLabel2Text", nullptr },    { "NumCueNotes", "0" },
        { "CueNote0Text", nullptr },     { "NumCueRegions", "1" },
        { "CueRegion0Identifier", "2" }, { "CueRegion0SampleLength", "2500" }, // to the part's end
        { "MidiUnityNote", "60" },
    };

    for (const auto& e : expected)
    {
        // A nullptr value means the key must be gone altogether, not merely empty.
        if (e.value == nullptr)
            EXPECT_FALSE (kept.containsKey (e.key)) << e.key << " is " << kept[e.key];
        else
            EXPECT_EQ (kept[e.key], e.value) << e.key;
    }
}

TEST_F (ExportTest, ATrimmedSlotsLoopAndCuePointsMoveByItsStartBeforeTheyAreScaled)
{
    // At 48000 Hz, kept from 960 to 4000: a loop before the part, one inside, one cut by its end.
    auto metadata = loopAndCueMetadata (100, 200, 2400);
    // Loops at 100-200 (before the part), 1000-2000 (inside it) and 3000-4500 (cut by its end).
    metadata.set ("NumSampleLoops", "3");
    metadata.set ("Loop1Start", "1000");
    metadata.set ("Loop1End", "2000");
    metadata.set ("Loop2Start", "3000");
    metadata.set ("Loop2End", "4500");
    loadInto (1, files.writeWav ("loop.wav", TestAudioFiles::makeNoise (1, 4800), 48000.0, 16, metadata));
    slots[0].trimStart = 960;
    // The kept part runs from 960 up to 4000.
    slots[0].trimEnd = 4000;

    ASSERT_EQ (exportBank(), "");
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sampleFile (1)));
    ASSERT_NE (reader, nullptr);

    const auto& written = reader->metadataValues;
    EXPECT_EQ (written["NumSampleLoops"], "1");
    EXPECT_EQ (written["Loop0Start"], "37"); // 40 samples in, 36.75 at 44100 Hz
    EXPECT_EQ (written["Loop0End"], "956");  // 1040 in, 955.5
    EXPECT_EQ (written["NumCuePoints"], "1");
    // 2400 - 960 = 1440, and 1440 × 0.91875 = 1323.
    EXPECT_EQ (written["Cue0Offset"], "1323"); // 1440 in
}

TEST_F (ExportTest, AFileChangedSinceLoadingKeepsItsTrimAsSourcePositions)
{
    const auto take = files.writeWav ("take.wav", TestAudioFiles::makeNoise (1, 1000, 0.25f, 1), 44100.0, 32);
    loadInto (1, take);
    slots[0].trimStart = 100;
    // Trim in source positions, 100 to 600, keeping 500 samples.
    slots[0].trimEnd = 600;

    const struct
    {
        int newLength;
        size_t written;
    } cases[] = {
        { 3000, 500 }, { 400, 300 }, // now shorter than the trim: kept to its end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.newLength);
        // Rewritten at the new length, so the export loads it again.
        files.writeWav ("take.wav", TestAudioFiles::makeNoise (1, c.newLength, 0.5f, c.newLength), 44100.0, 32);

        ASSERT_EQ (exportBank(), "");
        const auto& refreshed = lastResult.refreshedSlots[0];
        ASSERT_TRUE (refreshed.has_value());
        EXPECT_EQ (refreshed->measured.lengthInSamples, c.newLength);
        // The refreshed slot keeps the trim as the same source positions.
        EXPECT_EQ (refreshed->trimStart, 100);
        EXPECT_EQ (refreshed->trimEnd, 600);
        // 3000 samples keep 100-600, 500 of them; with 400 samples the end falls back to 400,
        // leaving 300.
        EXPECT_EQ (TestAudioFiles::readPcm16 (sampleFile (1)).size(), c.written);
    }
}

TEST (BankExporterHeldSlots, SlotsHoldingSamplesAreNamedButALinkedSlotFolderIsNotLookedInto)
{
    // createTempFile gives an unused path; the folders are made below it.
    const auto root = juce::File::createTempFile ("held-slots");
    const auto card = root.getChildFile ("card"), bank = card.getChildFile ("Bank 1");
    const auto outside = root.getChildFile ("outside");
    ASSERT_TRUE (bank.getChildFile ("2/kick.wav").create().wasOk()
                 && bank.getChildFile ("4").createDirectory().wasOk());
    ASSERT_TRUE (outside.getChildFile ("elsewhere.wav").create().wasOk());
    // Slot 3 becomes a link to a folder holding a WAV; slot 4 is an empty folder.
    ASSERT_TRUE (outside.createSymbolicLink (bank.getChildFile ("3"), true));

    const Vesk::BankContents empty;
    // Only slot 2 holds a file: the empty folder doesn't count and the link isn't looked into.
    EXPECT_TRUE (Vesk::BankExporter::slotsHeldThere (card, empty) == juce::Array<int> { 2 });
    // describeSlots joins numbers with commas and puts "and" before the last.
    EXPECT_EQ (Vesk::BankExporter::describeSlots ({ 2, 3, 7 }), "slots 2, 3 and 7");
    // Removes the temporary tree.
    root.deleteRecursively();
}
