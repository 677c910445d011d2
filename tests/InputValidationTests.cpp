/*
 * Builds damaged WAV, RF64 and AIFF files and checks that SampleLoader either refuses each one or
 * loads only the frames the file really holds. Each helper generates a well-formed file, uses
 * findChunk to get the offset of a chunk body, and overwrites header fields at fixed offsets. The
 * table malformedFiles pairs each maker with the length the loader must report. The parameterised
 * test saves the bytes under the row's extension in a fresh temporary folder and then loads them.
 * Two further tests check that a refused load leaves a filled slot untouched, and that export
 * writes no more frames than the source holds.
 */
#include "AudioFileBytes.h"
#include "UiTestFixtures.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"
#include "slot/SampleComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
// Every generated file holds this many frames, so a mono 16-bit WAV carries 2000 data bytes; the
// size patches below are measured against that.
constexpr int numFrames = 1000;

AudioFileBytes monoWav()
{
    return AudioFileBytes::wav (1, 16, numFrames);
}

// A WAV whose fmt chunk is changed by the given edit: body offset of the fmt chunk, and the file.
AudioFileBytes wavWithFormat (const std::function<void (AudioFileBytes&, int)>& edit)
{
    auto file = monoWav();
    // findChunk points at the chunk body. In the WAVE layout the format tag is at fmt, the channel
    // count at fmt + 2, the sample rate at fmt + 4 and the bits per sample at fmt + 14, which are
    // the offsets the table's edits use.
    edit (file, file.findChunk ("fmt "));
    return file;
}

AudioFileBytes wavWithDataSize (juce::uint32 size)
{
    auto file = monoWav();
    // The 32-bit size field sits 4 bytes before the body. Writing 20 * numFrames here claims 20000
    // bytes where 2000 exist, which is ten times too many.
    file.putLittleEndian32 (file.findChunk ("data") - 4, size);
    return file;
}

// The framework's writer leaves a 52-byte JUNK chunk at the front, which is room for the ds64 chunk.
AudioFileBytes rf64Wav (juce::uint64 declaredDataSize)
{
    auto file = monoWav();
    const auto ds64 = file.findChunk ("JUNK");
    const auto data = file.findChunk ("data");
    // An RF64 file keeps 0xffffffff in the 32-bit RIFF and data size fields and takes the real
    // sizes from ds64, whose body starts with the RIFF size and then the data size, each stored as
    // a low and a high 32-bit word.
    file.putId (0, "RF64");
    file.putLittleEndian32 (4, 0xffffffff);
    // Renaming the JUNK chunk turns its existing body into the ds64 body, so no bytes have to
    // move.
    file.putId (ds64 - 8, "ds64");
    file.putLittleEndian32 (ds64, (juce::uint32) file.bytes.getSize() - 8);
    file.putLittleEndian32 (ds64 + 4, 0);
    // For this mono 16-bit file, 2 * numFrames is exactly the data present. Larger values must be
    // clamped to the 1000 real frames, and 2^63 - 1 must be refused.
    file.putLittleEndian32 (ds64 + 8, (juce::uint32) declaredDataSize);
    file.putLittleEndian32 (ds64 + 12, (juce::uint32) (declaredDataSize >> 32));
    file.putLittleEndian32 (data - 4, 0xffffffff);
    return file;
}

// A stereo 16-bit WAV (4 bytes a frame) cut one byte into a frame, half way through its data.
AudioFileBytes truncatedWav()
{
    auto file = AudioFileBytes::wav (2, 16, numFrames);
    // The cut falls at data + 2000 + 1, which leaves 500 whole stereo frames and one stray byte,
    // so the expected length is numFrames / 2.
    file.truncate (file.findChunk ("data") + 4 * (numFrames / 2) + 1);
    return file;
}

AudioFileBytes truncatedAiff()
{
    auto file = AudioFileBytes::aiff (2, 16, numFrames);
    // The SSND body opens with 8 bytes of offset and block size before the samples, so this cut
    // also leaves 500 stereo frames plus one byte.
    file.truncate (file.findChunk ("SSND") + 8 + 4 * (numFrames / 2) + 1);
    return file;
}

AudioFileBytes aiffWithCommon (const std::function<void (AudioFileBytes&, int)>& edit)
{
    auto file = AudioFileBytes::aiff (1, 16, numFrames);
    // In the AIFF COMM body the channels are at 0 (16 bits), the frame count at 2 (32 bits), the
    // sample size at 6, and the 80-bit extended sample rate at 8, whose first 16 bits hold sign
    // and exponent; the 0 Hz row zeroes those 16 bits.
    edit (file, file.findChunk ("COMM"));
    return file;
}

// A valid WAV followed by a chunk that the reader parses, whose declared size runs past the file.
AudioFileBytes wavEndingWith (const char* id, juce::uint32 declaredSize, const char* firstWord)
{
    auto file = monoWav();
    const auto end = (int) file.bytes.getSize();
    // Twelve bytes are added at the end: an id, the declared size, and only the first four bytes
    // of the body, so any declared size above 4 runs past the file.
    file.bytes.setSize ((size_t) end + 12, true);
    file.putId (end, id);
    file.putLittleEndian32 (end + 4, declaredSize);
    file.putId (end + 8, firstWord);
    // The RIFF size is rewritten to the new length minus 8, so the outer container stays
    // consistent and only the inner chunk is wrong.
    file.putLittleEndian32 (4, (juce::uint32) file.bytes.getSize() - 8);
    return file;
}

AudioFileBytes compressed (juce::AudioFormat&& format)
{
    return AudioFileBytes::write (format, 1, 44100.0, 16, 4096);
}

// An Ogg Vorbis stream inside a RIFF file: the framework's WAV format hands such a file to its Ogg reader.
AudioFileBytes oggInsideWav()
{
    const auto ogg = compressed (juce::OggVorbisAudioFormat());
    auto file = monoWav();
    const auto data = file.findChunk ("data");
    // The format tag is replaced and everything from the data body onwards is swapped for the Ogg
    // stream; the data size and the RIFF size are then rewritten to match the appended bytes.
    file.putLittleEndian16 (file.findChunk ("fmt "), 0x6750);
    file.truncate (data);
    file.bytes.append (ogg.bytes.getData(), ogg.bytes.getSize());
    file.putLittleEndian32 (data - 4, (juce::uint32) ogg.bytes.getSize());
    file.putLittleEndian32 (4, (juce::uint32) file.bytes.getSize() - 8);
    return file;
}

// Inputs that the fuzzer found, kept as they were found.
AudioFileBytes fixture (const char* name)
{
    AudioFileBytes file;
    // The fixture is read from the fixtures folder under KELPO_TEST_SOURCE_DIR, which the build
    // defines.
    juce::File (KELPO_TEST_SOURCE_DIR).getChildFile ("fixtures").getChildFile (name).loadFileAsData (file.bytes);
    return file;
}

// One row of the parameter table. The description names the test, the extension picks which
// registered format reads the file, make builds a fresh file on each run, and expectedLength is
// the frame count the loader must report.
struct MalformedFile
{
    const char* description;
    const char* extension;
    std::function<AudioFileBytes()> make;
    std::optional<juce::int64> expectedLength; // nothing: refused
};

// Lets gtest print a parameter by its description in failure messages instead of dumping the
// struct's bytes.
void PrintTo (const MalformedFile& item, std::ostream* out)
{
    *out << item.description;
}

// The three well-formed rows are controls. Oversized data sizes and truncated files must load,
// clamped to the frames present. Bad channel counts, rates, bit depths, metadata chunks that run
// past the file, Ogg inside RIFF and an extension no format lists must all be refused.
const MalformedFile malformedFiles[] = {
    { "well-formed WAV", "wav", monoWav, numFrames },
    { "well-formed AIFF", "aif", [] { return AudioFileBytes::aiff (2, 24, numFrames); }, numFrames },
    { "well-formed RF64", "wav", [] { return rf64Wav (2 * numFrames); }, numFrames },
    { "WAV with no channels", "wav",
      [] { return wavWithFormat ([] (auto& f, int fmt) { f.putLittleEndian16 (fmt + 2, 0); }); }, std::nullopt },
    { "WAV with 65535 channels", "wav",
      [] { return wavWithFormat ([] (auto& f, int fmt) { f.putLittleEndian16 (fmt + 2, 65535); }); }, std::nullopt },
    { "WAV with 65 channels", "wav",
      [] { return wavWithFormat ([] (auto& f, int fmt) { f.putLittleEndian16 (fmt + 2, 65); }); }, std::nullopt },
    { "WAV at 0 Hz", "wav", [] { return wavWithFormat ([] (auto& f, int fmt) { f.putLittleEndian32 (fmt + 4, 0); }); },
      std::nullopt },
    { "WAV at 10 MHz", "wav",
      [] { return wavWithFormat ([] (auto& f, int fmt) { f.putLittleEndian32 (fmt + 4, 10000000); }); }, std::nullopt },
    { "12-bit WAV", "wav", [] { return wavWithFormat ([] (auto& f, int fmt) { f.putLittleEndian16 (fmt + 14, 12); }); },
      std::nullopt },
    { "16-bit float WAV", "wav", [] { return wavWithFormat ([] (auto& f, int fmt) { f.putLittleEndian16 (fmt, 3); }); },
      std::nullopt },
    { "WAV data size 0xFFFFFFFF", "wav", [] { return wavWithDataSize (0xffffffff); }, numFrames },
    { "WAV data size ten times too large", "wav", [] { return wavWithDataSize (20 * numFrames); }, numFrames },
    { "RF64 data size ten times too large", "wav", [] { return rf64Wav (20 * numFrames); }, numFrames },
    { "RF64 data size 2^63 - 1", "wav", [] { return rf64Wav (0x7fffffffffffffff); }, std::nullopt },
    { "truncated WAV", "wav", truncatedWav, numFrames / 2 },
    { "truncated AIFF", "aif", truncatedAiff, numFrames / 2 },
    { "AIFF frame count ten times too large", "aif",
      [] { return aiffWithCommon ([] (auto& f, int comm) { f.putBigEndian32 (comm + 2, 10 * numFrames); }); },
      numFrames },
    { "AIFF with 65535 channels", "aif",
      [] { return aiffWithCommon ([] (auto& f, int comm) { f.putBigEndian16 (comm, 65535); }); }, std::nullopt },
    { "AIFF at 0 Hz", "aif", [] { return aiffWithCommon ([] (auto& f, int comm) { f.putBigEndian16 (comm + 8, 0); }); },
      std::nullopt },
    { "12-bit AIFF", "aif", [] { return aiffWithCommon ([] (auto& f, int comm) { f.putBigEndian16 (comm + 6, 12); }); },
      std::nullopt },
    { "WAV ending in a bext chunk that claims 4 GB", "wav", [] { return wavEndingWith ("bext", 0xfffffff0, "    "); },
      std::nullopt },
    { "WAV ending in a label list past the end", "wav", [] { return wavEndingWith ("LIST", 100, "adtl"); },
      std::nullopt },
    { "WAV whose cue count needs gigabytes", "wav", [] { return wavEndingWith ("cue ", 4, "\xff\xff\xff\x7f"); },
      std::nullopt },
    { "AIFF whose markers run past their chunk", "aif", [] { return fixture ("aiff-markers-past-their-chunk.aif"); },
      std::nullopt },
    { "Ogg Vorbis inside a WAV", "wav", oggInsideWav, std::nullopt },
    { "well-formed WAV under an extension no format lists", "txt", monoWav, std::nullopt },
};

// Each test gets its own folder: createTempFile only yields an unused path, SetUp makes that path
// a directory, and TearDown removes it along with everything saved inside.
class InputValidation : public testing::TestWithParam<MalformedFile>
{
protected:
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // A random name: test processes that run side by side must not share, and delete, one folder.
    const juce::File folder = juce::File::createTempFile ("kelpo-validation");
};
} // namespace

TEST_P (InputValidation, RefusesOrLoadsTheFramesTheFileHolds)
{
    const auto& item = GetParam();
    // The extension decides which registered format is tried, so the same WAV bytes saved as .txt
    // are refused.
    const auto file = item.make().saveAs (folder, juce::String ("sample.") + item.extension);
    juce::AudioFormatManager manager;
    Vesk::SampleLoader::registerFormats (manager);

    const auto loaded = Vesk::SampleLoader::load (file, manager);

    // ASSERT stops the test on a mismatch, so *expectedLength below is only read when the row
    // expects a load.
    ASSERT_EQ (loaded.has_value(), item.expectedLength.has_value());

    if (loaded)
    {
        EXPECT_EQ (loaded->measured.lengthInSamples, *item.expectedLength);
        // Both the measured length and the reader's own length must be clamped; checking only the
        // measurement would let a reader that still claims the declared size slip through.
        EXPECT_EQ (loaded->reader->lengthInSamples, *item.expectedLength);
        // Every accepted row, truncated ones included, must measure a peak of 0.5 * 63 / 64 =
        // 0.4921875, so the gain is peakTarget divided by that, within 0.001.
        EXPECT_NEAR (loaded->measured.normalisingGain, Vesk::SampleLoader::peakTarget / (0.5 * 63.0 / 64.0), 1.0e-3);
    }
}

INSTANTIATE_TEST_SUITE_P (MalformedFiles, InputValidation, testing::ValuesIn (malformedFiles),
                          [] (const auto& instance)
                          {
                              // gtest parameter names may hold only letters, digits and
                              // underscores, so spaces, hyphens and other characters are stripped
                              // from the description.
                              return juce::String (instance.param.description)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });

TEST_F (InputValidation, RefusedFileLeavesTheSlotAsItWas)
{
    Vesk::BankDocument document;
    Vesk::SampleComponent slot (document, 0);
    // A good file fills the slot first, so there is an earlier state to compare against.
    ASSERT_TRUE (UiTestFixtures::loadAndWait (slot, monoWav().saveAs (folder, "kick.wav")));
    ASSERT_TRUE (document.getSlot (0).isLoaded());

    const auto before = document.getSlot (0);

    // The table refuses this 65535-channel WAV. loadAndWait must still return true, and then the
    // source, name, label, gain, rate, length, metadata and file must all equal the kick's.
    ASSERT_TRUE (UiTestFixtures::loadAndWait (
        slot,
        wavWithFormat ([] (auto& f, int fmt) { f.putLittleEndian16 (fmt + 2, 65535); }).saveAs (folder, "broken.wav")));

    const auto& after = document.getSlot (0);
    EXPECT_TRUE (after.source == before.source);
    EXPECT_EQ (UiTestFixtures::child<juce::Label> (slot, "name").getText(), "kick");
    EXPECT_EQ (after.sampleName, "kick");
    EXPECT_EQ (after.measured.normalisingGain, before.measured.normalisingGain);
    EXPECT_EQ (after.measured.sampleRate, before.measured.sampleRate);
    EXPECT_EQ (after.measured.lengthInSamples, before.measured.lengthInSamples);
    EXPECT_EQ (after.measured.metadata, before.measured.metadata);
    EXPECT_EQ (after.getFile().getFileName(), "kick.wav");
}

TEST_F (InputValidation, ExportWritesOnlyTheFramesTheFileHolds)
{
    juce::AudioFormatManager manager;
    Vesk::SampleLoader::registerFormats (manager);
    // The WAV claims 20000 data bytes but holds 2000, which is 1000 mono 16-bit frames.
    const auto source = wavWithDataSize (20 * numFrames).saveAs (folder, "long.wav");
    const auto loaded = Vesk::SampleLoader::load (source, manager);
    ASSERT_TRUE (loaded.has_value());

    Vesk::BankContents bank;
    bank.slots[0] = Vesk::BankSlot::fromLoad (Vesk::FileIdentity::of (source), *loaded);
    const auto exportFolder = folder.getChildFile ("export");
    // An empty status string is how exportBank reports success.
    ASSERT_EQ (Vesk::BankExporter().exportBank (exportFolder, bank).status, juce::String());

    std::unique_ptr<juce::AudioFormatReader> written (
        manager.createReaderFor (exportFolder.getChildFile ("Bank 1/1/long.wav")));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->lengthInSamples, numFrames);
}
