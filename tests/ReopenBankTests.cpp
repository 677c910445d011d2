#include "TestAudioFiles.h"
#include "UiTestFixtures.h"

#include "bank/writing/BankExporter.h"
#include "bank/writing/BankFolder.h"
#include "bank/reading/SampleLoader.h"
#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace UiTestFixtures;
using Vesk::BankContents;
using Vesk::BankFolder;
using Vesk::TestAudioFiles;

namespace
{
float tone (int channel, int i)
{
    return (channel == 0 ? 0.5f : 0.3f) * std::sin (0.03f * (float) i);
}

/** A bank as the export writes it, from sources of the given names, into its own temporary folder. */
struct WrittenBank
{
    WrittenBank()
    {
        Vesk::SampleLoader::registerFormats (formats);
    }

    void load (int slotNumber, const juce::File& source, const juce::String& name)
    {
        auto slot = Vesk::BankSlot::fromLoad (Vesk::FileIdentity::of (source), Vesk::SampleLoader::load (source, formats).value());
        slot.sampleName = name;
        contents.slots[(size_t) (slotNumber - 1)] = slot;
    }

    juce::File write (const juce::File& exportFolder)
    {
        const auto result = Vesk::BankExporter().exportBank (exportFolder, contents);
        EXPECT_EQ (result.status, "");
        return Vesk::BankExporter::bankFolder (exportFolder, contents.bankNumber);
    }

    TempFolder temp;
    juce::AudioFormatManager formats;
    BankContents contents;
};

/** The usual bank of these tests: "Bank 07", named "Drums 1", with "sn.ar" in slot 1 and "kick" in slot 4. */
juce::File writeUsualBank (WrittenBank& bank)
{
    bank.contents.bankNumber = "07";
    bank.contents.bankName = "Drums 1";
    bank.load (1, writeWav (bank.temp.getFile ("snare.wav"), makeSignal (2, 4800, tone), 48000.0), "sn.ar");
    bank.load (4, writeWav (bank.temp.getFile ("kick.wav"), makeSignal (1, 2205, tone), 22050.0), "kick");
    return bank.write (bank.temp.getFile ("export"));
}

juce::String slotNames (Vesk::KelpoAppWindow& editor)
{
    juce::StringArray names;

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
    {
        const auto& slot = editor.getDocument().getSlot (i);
        names.add (slot.isLoaded() ? slot.sampleName + "@" + slot.getFile().getFileName() : slot.sampleName);
    }

    return names.joinIntoString (", ");
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (BankFolder, ReadsWhatTheExportWrote)
{
    WrittenBank written;
    const auto bank = writeUsualBank (written);

    // Files the export would not leave, as a user or a file manager might.
    const auto six = bank.getChildFile ("6");
    six.createDirectory();
    bank.getChildFile ("1/sn.ar.wav").copyFileTo (six.getChildFile ("b.wav"));
    bank.getChildFile ("1/sn.ar.wav").copyFileTo (six.getChildFile ("a.wav"));
    bank.getChildFile ("1/sn.ar.wav").copyFileTo (six.getChildFile (".0.wav"));
    bank.getChildFile ("7").createDirectory();
    bank.getChildFile ("7/.hidden.wav").replaceWithText ("a temporary file");
    bank.getChildFile ("7/notes.txt").replaceWithText ("not a sample");
    bank.getChildFile ("8").createDirectory();
    bank.getChildFile ("info.txt").appendText ("\r\na second line\r\n");

    const auto read = BankFolder::read (bank);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->bankNumber, "07");
    EXPECT_EQ (read->bankName, "Drums 1");

    const char* const expected[] = { "sn.ar", nullptr, nullptr, "kick", nullptr, "a", nullptr, nullptr };
    const char* const folders[] = { "1/sn.ar.wav", nullptr, nullptr, "4/kick.wav", nullptr, "6/a.wav", nullptr, nullptr };

    for (size_t i = 0; i < 8; ++i)
    {
        const auto& sample = read->samples[i];
        ASSERT_EQ (sample.has_value(), expected[i] != nullptr) << "slot " << i + 1;

        if (sample)
        {
            EXPECT_EQ (sample->name, expected[i]) << "slot " << i + 1;
            EXPECT_EQ (sample->file, bank.getChildFile (folders[i])) << "slot " << i + 1;
        }
    }
}

TEST (BankFolder, AFolderThatIsNotABankIsNotReadAndChangesNothingInTheEditor)
{
    WrittenBank written;
    const auto bank = writeUsualBank (written);
    const auto root = written.temp.getFile ("others");

    const auto copyAs = [&] (const juce::String& name)
    {
        const auto folder = root.getChildFile (name);
        bank.copyDirectoryTo (folder);
        return folder;
    };

    const auto withoutInfo = copyAs ("Bank 08");
    withoutInfo.getChildFile ("info.txt").deleteFile();
    root.getChildFile ("Bank 3").replaceWithText ("a file, not a folder");

    const struct
    {
        const char* name;
        juce::File folder;
    } cases[] = {
        { "no info.txt", withoutInfo },
        { "another name", copyAs ("Bnk 07") },
        { "no number", copyAs ("Bank") },
        { "no number after the space", copyAs ("Bank ") },
        { "letters for a number", copyAs ("Bank xy") },
        { "a file", root.getChildFile ("Bank 3") },
        { "missing", root.getChildFile ("Bank 9") },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (BankFolder::read (c.folder).has_value()) << c.name;

        Vesk::KelpoAppWindow editor;
        editor.getDocument().setBankNumber ("3");
        editor.getDocument().setBankName ("Keep");
        ASSERT_TRUE (loadAndWait (slotOf (editor, 1), written.temp.getFile ("kick.wav"))) << c.name;
        const auto before = slotNames (editor);

        EXPECT_FALSE (editor.openBank (c.folder)) << c.name;
        editor.filesDropped ({ c.folder.getFullPathName() }, 5, 5);
        editor.openFiles ({ c.folder.getFullPathName() });
        ASSERT_TRUE (waitForSlots (editor)) << c.name;

        EXPECT_EQ (editor.getDocument().getContents().bankNumber, "3") << c.name;
        EXPECT_EQ (editor.getDocument().getContents().bankName, "Keep") << c.name;
        EXPECT_EQ (slotNames (editor), before) << c.name;
    }
}

TEST (ReopenBank, TheEditorTakesTheBanksNumberNameAndSlots)
{
    WrittenBank written;
    written.load (3, writeWav (written.temp.getFile ("gone.wav"), makeSignal (1, 441, tone)), "gone");
    const auto bank = writeUsualBank (written);

    // A sample that can't be read any more leaves its slot empty.
    writeJunk (bank.getChildFile ("3/gone.wav"));

    const auto expected = "sn.ar@sn.ar.wav, Chan 2, Chan 3, kick@kick.wav, Chan 5, Chan 6, Chan 7, Chan 8";
    const auto old = writeWav (written.temp.getFile ("old.wav"), makeSignal (1, 441, tone));

    const struct
    {
        const char* name;
        std::function<void (Vesk::KelpoAppWindow&)> open;
    } cases[] = {
        { "openBank", [&] (Vesk::KelpoAppWindow& editor) { EXPECT_TRUE (editor.openBank (bank)); } },
        { "dropped on the window", [&] (Vesk::KelpoAppWindow& editor) { editor.filesDropped ({ bank.getFullPathName() }, 5, 5); } },
        { "on the command line", [&] (Vesk::KelpoAppWindow& editor) { editor.openFiles ({ bank.getFullPathName() }); } },
    };

    for (const auto& c : cases)
    {
        Vesk::KelpoAppWindow editor;
        editor.getDocument().setBankNumber ("3");
        editor.getDocument().setBankName ("Old");

        for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
            ASSERT_TRUE (loadAndWait (slotOf (editor, i), old)) << c.name;

        c.open (editor);
        ASSERT_TRUE (waitForSlots (editor)) << c.name;

        EXPECT_EQ (editor.getDocument().getContents().bankNumber, "07") << c.name;
        EXPECT_EQ (editor.getDocument().getContents().bankName, "Drums 1") << c.name;
        EXPECT_EQ (child<juce::Label> (editor, "bankNumber").getText(), "07") << c.name;
        EXPECT_EQ (child<juce::Label> (editor, "bankName").getText(), "Drums 1") << c.name;
        EXPECT_EQ (slotNames (editor), expected) << c.name;
        EXPECT_EQ (editor.getDocument().getSlot (0).getFile(), bank.getChildFile ("1/sn.ar.wav")) << c.name;

        for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
            EXPECT_EQ (child<juce::TextButton> (slotOf (editor, i), "play").isEnabled(),
                       editor.getDocument().getSlot (i).isLoaded()) << c.name << ", slot " << i + 1;
    }
}

TEST (ReopenBank, ExportingAReopenedBankWritesTheSameBank)
{
    WrittenBank written;
    written.contents.bankNumber = "07";
    written.contents.bankName = "Round";

    const struct
    {
        double rate;
        int channels;
        int length;
        const char* name;
    } sources[] = {
        { 48000.0, 2, 4800, "up" },
        { 22050.0, 1, 2205, "low.er" },
        { 44100.0, 1, 4410, "same" },
    };

    for (int n = 1; n <= 3; ++n)
    {
        const auto& s = sources[n - 1];
        const auto metadata = TestAudioFiles::makeLoopMetadata (s.length / 4, s.length / 2);
        const auto source = writeWav (written.temp.getFile ("source" + juce::String (n) + ".wav"),
                                      TestAudioFiles::makeNoise (s.channels, s.length, 0.6f, n), s.rate, metadata);
        written.load (n, source, s.name);
    }

    const auto first = written.write (written.temp.getFile ("first"));
    const auto secondExport = written.temp.getFile ("second");

    Vesk::KelpoAppWindow editor;
    ASSERT_TRUE (editor.openBank (first));
    ASSERT_TRUE (waitForSlots (editor));
    ASSERT_TRUE (exportAndWait (editor, secondExport));
    EXPECT_EQ (child<juce::Label> (editor, "status").getText(), "");

    const auto before = filesBelow (first);
    const auto after = filesBelow (secondExport.getChildFile ("Bank 07"));
    juce::StringArray beforeNames, afterNames;

    for (const auto& entry : before)
        beforeNames.add (entry.first);

    for (const auto& entry : after)
        afterNames.add (entry.first);

    ASSERT_EQ (afterNames.joinIntoString (", "), beforeNames.joinIntoString (", "));
    EXPECT_TRUE (after.at ("info.txt") == before.at ("info.txt"));

    for (const auto* path : { "1/up.wav", "2/low.er.wav", "3/same.wav" })
    {
        const auto firstFile = first.getChildFile (path);
        const auto secondFile = secondExport.getChildFile ("Bank 07").getChildFile (path);
        const auto a = TestAudioFiles::readPcm16 (firstFile);
        const auto b = TestAudioFiles::readPcm16 (secondFile);
        ASSERT_EQ (a.size(), b.size()) << path;
        ASSERT_FALSE (a.empty()) << path;

        // Each sample is scaled again to put its peak at 0.67: a copy for the 44.1 kHz source, and for the
        // others the correction of the resampler's overshoot of the source's peak.
        int peak = 0;

        for (auto sample : a)
            peak = std::max (peak, std::abs ((int) sample));

        const auto gain = (float) (0.67 / (peak / 32768.0));

        if (juce::String (path).startsWith ("3/"))
        {
            EXPECT_NEAR (gain, 1.0f, 1.0e-4f) << path;
        }

        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_LE (std::abs (b[i] - a[i] * gain), 1.0f) << path << " sample " << i;

        for (const auto* chunk : { "smpl", "cue " })
        {
            const auto wasThere = TestAudioFiles::findChunk (bytesOf (firstFile), chunk);
            const auto isThere = TestAudioFiles::findChunk (bytesOf (secondFile), chunk);
            ASSERT_EQ (isThere.has_value(), wasThere.has_value()) << path << " " << chunk;

            if (wasThere)
            {
                EXPECT_TRUE (*isThere == *wasThere) << path << " " << chunk;
            }
        }

        EXPECT_TRUE (TestAudioFiles::findChunk (bytesOf (firstFile), "smpl").has_value()) << path;
    }
}

TEST (OpenFiles, AudioFilesFillTheSlotsFromTheFirstAndABankFolderIsReopened)
{
    WrittenBank written;
    const auto bank = writeUsualBank (written);
    const auto folder = [&] (const juce::String& name) { return written.temp.getFile (name).getFullPathName(); };

    writeWav (written.temp.getFile ("a.wav"), makeSignal (2, 441, tone));
    TestAudioFiles::writeAudioFile (*std::make_unique<juce::AiffAudioFormat>(), written.temp.getFile ("b.aif"),
                                    makeSignal (1, 441, tone), 44100.0, 16);
    writeWav (written.temp.getFile ("c.wav"), makeSignal (1, 441, tone), 22050.0);
    written.temp.getFile ("a.wav").copyFileTo (written.temp.getFile ("notes.txt"));
    written.temp.getFile ("plain").createDirectory();

    const struct
    {
        const char* name;
        juce::StringArray paths;
        const char* slots;
        const char* bankNumber;
    } cases[] = {
        { "audio files in order", { folder ("a.wav"), folder ("b.aif"), folder ("c.wav") },
          "a@a.wav, b@b.aif, c@c.wav, Chan 4, Chan 5, Chan 6, Chan 7, Chan 8", "1" },
        { "a bank folder", { bank.getFullPathName() },
          "sn.ar@sn.ar.wav, Chan 2, Chan 3, kick@kick.wav, Chan 5, Chan 6, Chan 7, Chan 8", "07" },
        { "what can't be loaded is left out", { folder ("missing.wav"), folder ("plain"), folder ("c.wav"), folder ("notes.txt"), folder ("a.wav") },
          "c@c.wav, a@a.wav, Chan 3, Chan 4, Chan 5, Chan 6, Chan 7, Chan 8", "1" },
        { "a folder that is not a bank", { folder ("plain") },
          "Chan 1, Chan 2, Chan 3, Chan 4, Chan 5, Chan 6, Chan 7, Chan 8", "1" },
    };

    for (const auto& c : cases)
    {
        Vesk::KelpoAppWindow editor;
        editor.openFiles (c.paths);
        ASSERT_TRUE (waitForSlots (editor)) << c.name;
        EXPECT_EQ (slotNames (editor), c.slots) << c.name;
        EXPECT_EQ (editor.getDocument().getContents().bankNumber, c.bankNumber) << c.name;
    }
}
