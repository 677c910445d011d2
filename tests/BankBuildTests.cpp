// A bank made from its description: the engine call behind kelpo-export and the card tools. These suites also
// run under ThreadSanitizer.

#include "TestAudioFiles.h"

#include "bank/jobs/BankBuild.h"
#include "bank/reading/SampleLoader.h"

#include <gtest/gtest.h>

using namespace Vesk;

namespace
{
// Both channels get noise at 0.8, then channel 1, the right, is scaled by 0.25 over all
// numSamples, so the right keeps a quarter of the left's level.
juce::AudioBuffer<float> stereoWithQuietRight (int numSamples)
{
    auto buffer = TestAudioFiles::makeNoise (2, numSamples, 0.8f);
    buffer.applyGain (1, 0, numSamples, 0.25f);
    return buffer;
}

// Compares only what a load decides: name, channel, kept range, source and three measurements. Any
// other field of the two slots may differ without failing.
void expectSameSlot (const BankSlot& built, const BankSlot& loaded)
{
    EXPECT_EQ (built.sampleName, loaded.sampleName);
    EXPECT_EQ (built.channel, loaded.channel);
    EXPECT_EQ (built.keptRange(), loaded.keptRange());
    EXPECT_EQ (built.source, loaded.source);
    EXPECT_EQ (built.measured.lengthInSamples, loaded.measured.lengthInSamples);
    EXPECT_EQ (built.measured.normalisingGain, loaded.measured.normalisingGain);
    EXPECT_EQ (built.measured.exportedPeak, loaded.measured.exportedPeak);
}
} // namespace

TEST (BankBuild, EverySlotIsWhatTheWindowsLoadOfTheSameRequestMakes)
{
    TestAudioFiles files;
    BankRequest request;
    request.bankNumber = "12";
    request.bankName = "Kit";

    // A stereo source on its quiet right channel, trimmed by time and then to its sound; a plain one named.
    auto& hat = request.slots[1];
    hat.file = files.writeWav ("hat.wav", stereoWithQuietRight (4800), 48000.0, 24);
    hat.channel = ChannelChoice::right;
    // At 48000 Hz, 0.01 s and 0.09 s are samples 480 and 4320. The silence trim at -20 may narrow
    // that further, which is why the checks below only bound the kept range from inside.
    hat.trim = TrimRequest::parse ("0.01:0.09");
    hat.trimSilenceBelow = -20.0f;

    auto& kick = request.slots[5];
    kick.file = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 2000, 0.5f), 44100.0);
    kick.sampleName = "Boom";

    const auto built = BankBuild::run (request);

    ASSERT_TRUE (built.succeeded());
    EXPECT_EQ (built.contents.bankNumber, "12");
    EXPECT_EQ (built.contents.bankName, "Kit");

    for (const auto index : { 1, 5 })
    {
        SCOPED_TRACE ("slot " + std::to_string (index + 1));
        // The single-slot load of the same SlotRequest is the reference that each built slot must
        // equal. The trace prints slot numbers from 1.
        const auto load = SlotLoad::run (request.slots[(size_t) index]);
        ASSERT_TRUE (load.succeeded());
        expectSameSlot (built.contents.slots[(size_t) index], load.slot);
    }

    const auto& builtHat = built.contents.slots[1];
    EXPECT_EQ (builtHat.channel, ChannelChoice::right);
    EXPECT_TRUE (builtHat.isTrimmed());
    EXPECT_GE (builtHat.keptRange().getStart(), 480);
    EXPECT_LE (builtHat.keptRange().getEnd(), 4320);
    EXPECT_EQ (built.contents.slots[5].sampleName, "Boom");

    // Slots given no file stay unloaded and have no load record at all.
    for (const auto index : { 0, 2, 3, 4, 6, 7 })
    {
        EXPECT_FALSE (built.contents.slots[(size_t) index].isLoaded());
        EXPECT_FALSE (built.loads[(size_t) index].has_value());
    }
}

TEST (BankBuild, SaysWhichSlotsFailedAndKeepsTheRest)
{
    TestAudioFiles files;
    BankRequest request;
    request.slots[0].file = files.writeWav ("good.wav", TestAudioFiles::makeNoise (1, 1000), 44100.0);
    // Slot 1 names a file that was never written, and slot 2 holds bytes that are not a WAV. Slot
    // 0 must survive both.
    request.slots[1].file = files.getFolder().getChildFile ("gone.wav");
    request.slots[2].file = files.writeBytes ("fake.wav", juce::MemoryBlock ("not a riff at all", 17));
    request.slots[3].file = files.writeWav ("short.wav", TestAudioFiles::makeNoise (1, 441), 44100.0);
    // 441 samples at 44100 Hz last 0.01 s, so a trim from 0.5 s starts past the end.
    request.slots[3].trim = TrimRequest::parse ("0.5:");

    const auto built = BankBuild::run (request);

    EXPECT_FALSE (built.succeeded());
    EXPECT_TRUE (built.contents.slots[0].isLoaded());
    EXPECT_FALSE (built.contents.slots[1].isLoaded());
    EXPECT_FALSE (built.contents.slots[2].isLoaded());
    EXPECT_TRUE (built.loads[1]->problem.startsWith ("gone.wav: "));
    EXPECT_TRUE (built.loads[2]->problem.startsWith ("fake.wav: "));

    // A trim that doesn't fit leaves the sample whole, and says why.
    EXPECT_TRUE (built.contents.slots[3].isLoaded());
    EXPECT_FALSE (built.contents.slots[3].isTrimmed());
    // The message gives the asked start, then the length to three decimals and in samples.
    EXPECT_EQ (built.loads[3]->trimProblem, "0.5 is past the end of short.wav (0.010 s, 441 samples)");
}

TEST (BankBuild, ASampleOfAReopenedBankIsTakenAsItWasWritten)
{
    TestAudioFiles files;
    auto quiet = TestAudioFiles::makeNoise (1, 1000, 0.3f);
    const auto file = files.writeWav ("snare.wav", quiet, 44100.0);

    BankRequest request;
    request.slots[0].file = file;
    request.slots[1].file = file;
    // Both slots hold the same file. Noise made at 0.3 gets a normalising gain above 2 when loaded
    // fresh, but the slot marked as from a reopened bank keeps exactly 1.
    request.slots[1].origin = SlotRequest::Origin::reopenedBank;

    const auto built = BankBuild::run (request);

    ASSERT_TRUE (built.succeeded());
    EXPECT_GT (built.contents.slots[0].measured.normalisingGain, 2.0f);
    EXPECT_EQ (built.contents.slots[1].measured.normalisingGain, 1.0f);
}
