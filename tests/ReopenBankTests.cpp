/*
 * Tests reading bank folders as the export writes them, and reopening them in the editor window.
 * WrittenBank builds BankContents from source files loaded with SampleLoader and exports them with
 * BankExporter into its own temporary folder. writeUsualBank gives most tests the same two-sample
 * bank. BankFolder tests then copy that folder and spoil the copy with missing info, odd names,
 * links, FIFOs, empty or extra files, and check what read returns and which problems it lists.
 * readPromptly runs each read on a detached thread, so a read blocked on a FIFO fails the test
 * rather than hanging it. The ReopenBank and OpenFiles tests open folders through the window's
 * three routes and compare slot names, status text and exported bytes.
 */
#include "TestAudioFiles.h"
#include "UiTestFixtures.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"
#include "bank/writing/BankFolder.h"
#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace UiTestFixtures;
using Vesk::BankContents;
using Vesk::BankFolder;
using Vesk::TestAudioFiles;

namespace
{
// A sine of 0.03 radians per sample, 0.5 loud on channel 0 and 0.3 on the others, so channels
// differ; e.g. i = 100 gives 0.5 · sin 3 ≈ 0.07.
float tone (int channel, int i)
{
    return (channel == 0 ? 0.5f : 0.3f) * std::sin (0.03f * (float) i);
}

/** A bank as the export writes it, from sources of the given names, into its own temporary folder. */
struct WrittenBank
{
    // Registers the formats that SampleLoader::load then reads sources with.
    WrittenBank() { Vesk::SampleLoader::registerFormats (formats); }

    // Slot numbers are 1-based here: slot 1 fills contents.slots[0]. The load result must hold a
    // value, so the source must be readable.
    void load (int slotNumber, const juce::File& source, const juce::String& name)
    {
        auto slot = Vesk::BankSlot::fromLoad (Vesk::FileIdentity::of (source),
                                              Vesk::SampleLoader::load (source, formats).value());
        slot.sampleName = name;
        contents.slots[(size_t) (slotNumber - 1)] = slot;
    }

    juce::File write (const juce::File& exportFolder)
    {
        // An empty status means the export finished with nothing to report.
        const auto result = Vesk::BankExporter().exportBank (exportFolder, contents);
        EXPECT_EQ (result.status, "");
        // The folder the export made for the bank number, e.g. "Bank 07" under exportFolder for
        // "07".
        return Vesk::BankExporter::bankFolder (exportFolder, contents.bankNumber);
    }

    // Holds every file a test writes, so each test's sources and exports live only as long as this
    // struct.
    TempFolder temp;
    juce::AudioFormatManager formats;
    BankContents contents;
};

/** The usual bank of these tests: "Bank 07", named "Drums 1", with "sn.ar" in slot 1 and "kick" in slot 4. */
juce::File writeUsualBank (WrittenBank& bank)
{
    // The leading zero in "07" must survive into the folder name "Bank 07" and back.
    bank.contents.bankNumber = "07";
    bank.contents.bankName = "Drums 1";
    // The name "sn.ar" contains a dot, so the file is "sn.ar.wav" and reading must not cut the
    // name at its first dot. The source is stereo, 4800 frames at 48 kHz.
    bank.load (1, writeWav (bank.temp.getFile ("snare.wav"), makeSignal (2, 4800, tone), 48000.0), "sn.ar");
    // A mono source of 2205 frames at 22050 Hz, for slot 4.
    bank.load (4, writeWav (bank.temp.getFile ("kick.wav"), makeSignal (1, 2205, tone), 22050.0), "kick");
    return bank.write (bank.temp.getFile ("export"));
}

juce::String slotNames (Vesk::KelpoAppWindow& editor)
{
    juce::StringArray names;

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
    {
        const auto& slot = editor.getDocument().getSlot (i);
        // A loaded slot shows as "name@file"; an empty one shows its name only, by default "Chan
        // N" as the expected strings show.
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

// Whatever is at the path is removed first, since mkfifo fails on an existing path. The FIFO has
// no writer, so opening it to read blocks.
bool makeFifo (const juce::File& file)
{
    return file.deleteRecursively() && ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0;
}

bool makeSymlink (const juce::File& link, const juce::String& target)
{
    // The target is stored as given, so a relative target resolves from the link's own folder.
    return link.deleteRecursively() && ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // With an empty block the result is an empty file, which the empty-sample case needs.
    return file.deleteFile() && file.create().wasOk() && file.appendData (bytes.getData(), bytes.getSize());
}

// Opening a FIFO for writing, and closing it, lets a reader blocked on it see the end of the file.
void releaseFifoReaders (const juce::File& folder)
{
    // Searches the folder recursively; stat, which follows links, tells which entries are FIFOs.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
    {
        struct stat info = {};

        // With O_NONBLOCK, opening to write fails at once when no reader waits. When a reader is
        // blocked, the open and close give it end of file.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode))
            if (const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                descriptor >= 0)
                ::close (descriptor);
    }
}

// Reads the folder on a thread of its own, so that a read that blocks fails the test instead of hanging it.
std::optional<BankFolder> readPromptly (const juce::File& folder)
{
    // The folder is captured by value because the thread may outlive this call.
    std::packaged_task<std::optional<BankFolder>()> read ([folder] { return BankFolder::read (folder); });
    auto reading = read.get_future();
    // Detached: a read that stays blocked is left behind rather than waited for.
    std::thread (std::move (read)).detach();

    // Each check waits up to 100 ms for the result.
    const auto isDone = [&reading]
    { return reading.wait_for (std::chrono::milliseconds (100)) == std::future_status::ready; };

    // After 5000 ms the test records a failure. It then keeps releasing FIFO readers for up to
    // 10000 ms so the thread can finish, and gives up with nullopt if it never does.
    if (! waitUntil (isDone, 5000))
    {
        ADD_FAILURE() << "reading " << folder.getFullPathName() << " blocked";

        if (! waitUntil (
                [&]
                {
                    releaseFifoReaders (folder);
                    return isDone();
                },
                10000))
            return std::nullopt;
    }

    // get() returns the read's result, or rethrows what the read threw.
    return reading.get();
}

// "1:sn.ar, 4:kick": the slots that hold a sample, and its name.
juce::String samplesOf (const BankFolder& bank)
{
    juce::StringArray samples;

    // Index i is reported 1-based, and empty slots are left out.
    for (size_t i = 0; i < bank.samples.size(); ++i)
        if (const auto& sample = bank.samples[i])
            samples.add (juce::String ((int) i + 1) + ":" + sample->name);

    return samples.joinIntoString (", ");
}

juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock bytes (size);
    // The fixed seed 7 gives the same bytes on every run.
    juce::Random (7).fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

// The bytes of a literal, NULs included, without the one that ends it.
template <size_t size>
juce::MemoryBlock textBytes (const char (&text)[size])
{
    // size counts the closing NUL, which is dropped; embedded NULs stay. E.g. "K\xf6ln" has size 5
    // and gives 4 bytes.
    return juce::MemoryBlock (text, size - 1);
}
} // namespace

TEST (BankFolder, ReadsWhatTheExportWrote)
{
    WrittenBank written;
    const auto bank = writeUsualBank (written);

    // Files the export would not leave, as a user or a file manager might.
    const auto six = bank.getChildFile ("6");
    // Slot 6 gets two visible copies and a hidden ".0.wav". The problem below counts 2 files, so
    // the hidden one is not counted.
    six.createDirectory();
    bank.getChildFile ("1/sn.ar.wav").copyFileTo (six.getChildFile ("b.wav"));
    bank.getChildFile ("1/sn.ar.wav").copyFileTo (six.getChildFile ("a.wav"));
    bank.getChildFile ("1/sn.ar.wav").copyFileTo (six.getChildFile (".0.wav"));
    // Slot 7 holds only a hidden .wav and a text file, and slot 8 nothing: both read as empty and
    // raise no problem.
    bank.getChildFile ("7").createDirectory();
    bank.getChildFile ("7/.hidden.wav").replaceWithText ("a temporary file");
    bank.getChildFile ("7/notes.txt").replaceWithText ("not a sample");
    bank.getChildFile ("8").createDirectory();
    // The CRLF and second line leave the name "Drums 1", so only the first line of info.txt is
    // taken.
    bank.getChildFile ("info.txt").appendText ("\r\na second line\r\n");

    const auto read = BankFolder::read (bank);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->bankNumber, "07");
    EXPECT_EQ (read->bankName, "Drums 1");

    // Which of two samples is meant can't be told: slot 6 is left empty, and that is said.
    EXPECT_EQ (read->problems.joinIntoString ("; "), "Slot 6: holds 2 .wav files");

    // Expected name and file per slot; nullptr marks a slot that must come back empty.
    const char* const expected[] = { "sn.ar", nullptr, nullptr, "kick", nullptr, nullptr, nullptr, nullptr };
    const char* const folders[] = { "1/sn.ar.wav", nullptr, nullptr, "4/kick.wav", nullptr, nullptr, nullptr, nullptr };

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

    // Copies the real bank under another name, so each case differs from a readable bank only by
    // its name or by one change.
    const auto copyAs = [&] (const juce::String& name)
    {
        const auto folder = root.getChildFile (name);
        bank.copyDirectoryTo (folder);
        return folder;
    };

    // A well-formed name whose folder lacks info.txt.
    const auto withoutInfo = copyAs ("Bank 08");
    withoutInfo.getChildFile ("info.txt").deleteFile();
    // A regular file with a bank's name, and below, "Bank 9", a path that does not exist.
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
        // Slot index 1 is loaded first, so "before" holds a loaded slot that a wrongful open would
        // replace.
        ASSERT_TRUE (loadAndWait (slotOf (editor, 1), written.temp.getFile ("kick.wav"))) << c.name;
        const auto before = slotNames (editor);

        // None of the three routes may take the folder. After each, bank number, name and slots
        // must be unchanged.
        EXPECT_FALSE (editor.openBank (c.folder)) << c.name;
        editor.filesDropped ({ c.folder.getFullPathName() }, 5, 5);
        editor.openFiles ({ c.folder.getFullPathName() });
        ASSERT_TRUE (waitForSlots (editor)) << c.name;

        EXPECT_EQ (editor.getDocument().getContents().bankNumber, "3") << c.name;
        EXPECT_EQ (editor.getDocument().getContents().bankName, "Keep") << c.name;
        EXPECT_EQ (slotNames (editor), before) << c.name;
    }
}

TEST (BankFolder, WhatCannotBeTakenIsReportedAndLeavesItsPartEmpty)
{
    WrittenBank written;
    const auto bank = writeUsualBank (written);
    const auto info = [] (const juce::File& b) { return b.getChildFile ("info.txt"); };
    const auto kick = [] (const juce::File& b) { return b.getChildFile ("4/kick.wav"); };
    // 3 << 20 bytes, i.e. 3 MiB.
    const auto megabytes = (size_t) 3 << 20;

    // Beyond the first 4 KB nothing is read: a name that only starts there is not seen.
    juce::MemoryBlock lateName (4096, false);
    lateName.fillWith ('\t');
    lateName.append ("Late", 4);
    lateName.append (randomBytes (megabytes).getData(), megabytes);

    const struct
    {
        const char* what;
        std::function<bool (const juce::File&)> spoil;
        // Each case spoils a copy, then gives the expected bank name, the problems joined with ";
        // ", and the "slot:name" list from samplesOf.
        const char* bankName; // nothing: any name the field can hold
        const char* problems;
        const char* samples;
    } cases[] = {
        { "a FIFO for info.txt", [&] (auto& b) { return makeFifo (info (b)); }, "", "info.txt can't be read",
          "1:sn.ar, 4:kick" },
        { "megabytes of random bytes in info.txt",
          [&] (auto& b) { return writeBytes (info (b), randomBytes (megabytes)); }, nullptr, "", "1:sn.ar, 4:kick" },
        { "a name past the first 4 KB of info.txt", [&] (auto& b) { return writeBytes (info (b), lateName); }, "", "",
          "1:sn.ar, 4:kick" },
        { "control characters in info.txt",
          [&] (auto& b)
          {
              // SOH, tab, ESC, DEL, the UTF-8 C1 control U+0085 and NUL are all dropped, leaving
              // "Drums 12345" before CRLF. That is cut to 8 characters: "Drums 12".
              return writeBytes (info (b), textBytes ("\x01"
                                                      "D\tr\x1bu\x7fm\xc2\x85s\0 12345\r\nx"));
          },
          "Drums 12", "", "1:sn.ar, 4:kick" },
        { "a UTF-16 info.txt",
          [&] (auto& b)
          {
              // A UTF-16 little-endian byte-order mark then "Kit" and CRLF, which must read as
              // "Kit".
              return writeBytes (info (b), textBytes ("\xff\xfe"
                                                      "K\0i\0t\0\r\0\n\0"));
          },
          "Kit", "", "1:sn.ar, 4:kick" },
        { "an info.txt that isn't UTF-8", [&] (auto& b) { return writeBytes (info (b), textBytes ("K\xf6ln")); },
          "K\xc3\xb6ln", "", "1:sn.ar, 4:kick" },
        { "info.txt a link to a file",
          [&] (auto& b)
          { return info (b).moveFileTo (b.getSiblingFile ("name.txt")) && makeSymlink (info (b), "../name.txt"); },
          "Drums 1", "", "1:sn.ar, 4:kick" },
        { "a sample a link to a file",
          [&] (auto& b)
          { return kick (b).moveFileTo (b.getSiblingFile ("kick.wav")) && makeSymlink (kick (b), "../../kick.wav"); },
          "Drums 1", "", "1:sn.ar, 4:kick" },
        { "a folder named kick.wav",
          [&] (auto& b) { return kick (b).deleteFile() && kick (b).createDirectory().wasOk(); }, "Drums 1",
          "Slot 4: kick.wav is a folder", "1:sn.ar" },
        { "a link to itself", [&] (auto& b) { return makeSymlink (kick (b), "kick.wav"); }, "Drums 1",
          "Slot 4: kick.wav can't be read", "1:sn.ar" },
        { "a link to nothing", [&] (auto& b) { return makeSymlink (kick (b), "gone.wav"); }, "Drums 1",
          "Slot 4: kick.wav can't be read", "1:sn.ar" },
        { "a FIFO named kick.wav", [&] (auto& b) { return makeFifo (kick (b)); }, "Drums 1",
          "Slot 4: kick.wav can't be read", "1:sn.ar" },
        { "an empty kick.wav", [&] (auto& b) { return writeBytes (kick (b), {}); }, "Drums 1",
          "Slot 4: kick.wav is empty", "1:sn.ar" },
        { "two .wav files in a slot",
          [&] (auto& b) { return kick (b).copyFileTo (kick (b).getSiblingFile ("Kick2.WAV")); }, "Drums 1",
          "Slot 4: holds 2 .wav files", "1:sn.ar" },
        { "a name longer than the field takes",
          [&] (auto& b) { return kick (b).moveFileTo (kick (b).getSiblingFile ("kick drum 2.wav")); }, "Drums 1",
          "Slot 4: \"kick drum 2\" is shortened to \"kick dru\"", "1:sn.ar, 4:kick dru" },
        { "two problems", [&] (auto& b) { return makeFifo (info (b)) && makeFifo (b.getChildFile ("1/sn.ar.wav")); },
          "", "info.txt can't be read; Slot 1: sn.ar.wav can't be read", "4:kick" },
    };

    // Each case gets its own numbered folder holding a fresh "Bank 07" copy, so spoilt files never
    // carry over between cases.
    int caseNumber = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto copy = written.temp.getFile ("case" + juce::String (++caseNumber)).getChildFile ("Bank 07");
        ASSERT_TRUE (bank.copyDirectoryTo (copy));
        // The spoiling must itself succeed, or the case would test the intact bank.
        ASSERT_TRUE (c.spoil (copy));

        // Through readPromptly, since the FIFO cases would otherwise block the read forever.
        const auto read = readPromptly (copy);
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->bankNumber, "07");
        EXPECT_EQ (read->problems.joinIntoString ("; "), c.problems);
        EXPECT_EQ (samplesOf (*read), c.samples);

        // nullptr skips the name check for the random-bytes case, where any name the field can
        // hold is accepted.
        if (c.bankName != nullptr)
        {
            EXPECT_EQ (read->bankName, juce::String (juce::CharPointer_UTF8 (c.bankName)));
        }

        // In every case the name is at most 8 characters, with no C0, DEL or C1 control
        // characters.
        EXPECT_LE (read->bankName.length(), 8);

        for (const auto ch : read->bankName)
            EXPECT_FALSE (ch < 0x20 || (ch >= 0x7f && ch < 0xa0)) << "a control character, " << (int) ch;
    }
}

TEST (ReopenBank, TheEditorTakesTheBanksNumberNameAndSlots)
{
    WrittenBank written;
    // Slot 3 is exported as "gone" and then spoilt below, so only slots 1 and 4 come back.
    written.load (3, writeWav (written.temp.getFile ("gone.wav"), makeSignal (1, 441, tone)), "gone");
    const auto bank = writeUsualBank (written);

    // A sample that can't be read any more leaves its slot empty.
    writeJunk (bank.getChildFile ("3/gone.wav"));

    // Slots the bank leaves empty get their default "Chan N" names back.
    const auto expected = "sn.ar@sn.ar.wav, Chan 2, Chan 3, kick@kick.wav, Chan 5, Chan 6, Chan 7, Chan 8";
    // All eight slots are filled with "old" first, so the open must also empty the slots the bank
    // lacks.
    const auto old = writeWav (written.temp.getFile ("old.wav"), makeSignal (1, 441, tone));

    const struct
    {
        const char* name;
        std::function<void (Vesk::KelpoAppWindow&)> open;
    } cases[] = {
        { "openBank", [&] (Vesk::KelpoAppWindow& editor) { EXPECT_TRUE (editor.openBank (bank)); } },
        { "dropped on the window",
          [&] (Vesk::KelpoAppWindow& editor) { editor.filesDropped ({ bank.getFullPathName() }, 5, 5); } },
        { "on the command line",
          [&] (Vesk::KelpoAppWindow& editor) { editor.openFiles ({ bank.getFullPathName() }); } },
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
        // Slot 1 now refers to the file inside the bank folder, not to the snare.wav it was
        // exported from.
        EXPECT_EQ (editor.getDocument().getSlot (0).getFile(), bank.getChildFile ("1/sn.ar.wav")) << c.name;

        // Play is enabled exactly for the loaded slots.
        for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
            EXPECT_EQ (child<juce::TextButton> (slotOf (editor, i), "play").isEnabled(),
                       editor.getDocument().getSlot (i).isLoaded())
                << c.name << ", slot " << i + 1;
    }
}

TEST (ReopenBank, WhatCannotBeTakenIsShownInRedUntilABankOpensWhole)
{
    WrittenBank written;
    const auto bank = writeUsualBank (written);
    const auto spoilt = written.temp.getFile ("spoilt").getChildFile ("Bank 07");
    ASSERT_TRUE (bank.copyDirectoryTo (spoilt));
    // A second .wav makes slot 1 ambiguous, and an empty kick.wav spoils slot 4.
    ASSERT_TRUE (spoilt.getChildFile ("1/sn.ar.wav").copyFileTo (spoilt.getChildFile ("1/other.wav")));
    ASSERT_TRUE (writeBytes (spoilt.getChildFile ("4/kick.wav"), {}));

    Vesk::KelpoAppWindow editor;
    const auto old = writeWav (written.temp.getFile ("old.wav"), makeSignal (1, 441, tone));

    // Slots 1 and 4 are loaded beforehand, so the open is seen to empty them.
    for (const auto i : { 0, 3 })
        ASSERT_TRUE (loadAndWait (slotOf (editor, i), old));

    ASSERT_TRUE (editor.openBank (spoilt));
    ASSERT_TRUE (waitForSlots (editor));

    auto& status = child<juce::Label> (editor, "status");
    // The label shows the first problem and a count of the rest; its tooltip lists every problem,
    // one per line.
    EXPECT_EQ (status.getText(), "Slot 1: holds 2 .wav files and 1 more");
    EXPECT_EQ (status.getTooltip(), "Slot 1: holds 2 .wav files\nSlot 4: kick.wav is empty");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colours::red);
    // Both problem slots are left empty, yet the bank's name is still taken.
    EXPECT_EQ (slotNames (editor), "Chan 1, Chan 2, Chan 3, Chan 4, Chan 5, Chan 6, Chan 7, Chan 8");
    EXPECT_EQ (editor.getDocument().getContents().bankName, "Drums 1");

    // Opening the intact bank clears the status and fills slots 1 and 4.
    ASSERT_TRUE (editor.openBank (bank));
    ASSERT_TRUE (waitForSlots (editor));
    EXPECT_EQ (status.getText(), "");
    EXPECT_EQ (slotNames (editor), "sn.ar@sn.ar.wav, Chan 2, Chan 3, kick@kick.wav, Chan 5, Chan 6, Chan 7, Chan 8");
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
        // Loop metadata at a quarter and a half of the length, e.g. 1200 and 2400 for 4800 frames,
        // so smpl and cue chunks reach the export.
        const auto metadata = TestAudioFiles::makeLoopMetadata (s.length / 4, s.length / 2);
        // Seed n gives each source different noise.
        const auto source = writeWav (written.temp.getFile ("source" + juce::String (n) + ".wav"),
                                      TestAudioFiles::makeNoise (s.channels, s.length, 0.6f, n), s.rate, metadata);
        written.load (n, source, s.name);
    }

    // The first export comes from the sources; the second from the editor after reopening the
    // first.
    const auto first = written.write (written.temp.getFile ("first"));
    const auto secondExport = written.temp.getFile ("second");

    Vesk::KelpoAppWindow editor;
    ASSERT_TRUE (editor.openBank (first));
    ASSERT_TRUE (waitForSlots (editor));
    ASSERT_TRUE (exportAndWait (editor, secondExport));
    EXPECT_EQ (child<juce::Label> (editor, "status").getText(), "Bank 07 written: 3 samples");

    // filesBelow maps each relative path to its contents. The path lists must match, and info.txt
    // must match byte for byte.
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
        // Frames are compared as 16-bit PCM after the second export.
        const auto a = TestAudioFiles::readPcm16 (firstFile);
        const auto b = TestAudioFiles::readPcm16 (secondFile);
        ASSERT_EQ (a.size(), b.size()) << path;
        ASSERT_FALSE (a.empty()) << path;

        // Taken as they were written, whatever the resampler made of their peak: no sample moves.
        EXPECT_TRUE (a == b) << path;

        // The smpl and cue chunks must be present in both or neither, and equal where present.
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

        // The first export does hold an smpl chunk, so the comparison above is not empty.
        EXPECT_TRUE (TestAudioFiles::findChunk (bytesOf (firstFile), "smpl").has_value()) << path;
    }
}

TEST (ReopenBank, ExportedBackWhereItCameFromTheBankLosesTheSlotsClearedInTheWindow)
{
    WrittenBank written;
    const auto bank = writeUsualBank (written);
    ASSERT_TRUE (bank.getChildFile ("2").createDirectory().wasOk());
    // Starts with "RIFF" but is no WAV. The folder read takes it as slot 2's sample, and the load
    // then fails.
    ASSERT_TRUE (writeBytes (bank.getChildFile ("2/junk.wav"), textBytes ("RIFF, but no WAV")));

    // A sample that the folder's reading takes but that can't be loaded is said, and leaves its slot empty.
    Vesk::KelpoAppWindow editor;
    ASSERT_TRUE (editor.openBank (bank));
    ASSERT_TRUE (waitForSlots (editor));
    // The load failure is reported by file name.
    EXPECT_TRUE (child<juce::Label> (editor, "status").getText().startsWith ("junk.wav: "));
    EXPECT_FALSE (editor.getDocument().getSlot (1).isLoaded());
    // Clears slot 4 in the window; that slot is still present on disk.
    slotOf (editor, 3).clear();

    // Elsewhere the cleared slot is left alone; back where it came from it goes.
    const auto elsewhere = written.temp.getFile ("elsewhere");
    ASSERT_TRUE (exportAndWait (editor, elsewhere));
    // Only slot 1 is loaded, so "1 sample"; this folder held no slot 4 to remove.
    EXPECT_EQ (child<juce::Label> (editor, "status").getText(), "Bank 07 written: 1 sample");
    // The bank's parent is where it came from, so this export writes over the same "Bank 07".
    ASSERT_TRUE (exportAndWait (editor, bank.getParentDirectory()));

    const auto& status = child<juce::Label> (editor, "status");
    // Slot 2 was not read and stays as it was, while the cleared slot 4 is removed. Neither is
    // shown as a failure.
    EXPECT_EQ (status.getText(), "Bank 07 written: 1 sample. Slot 2: not read, left as it was. Removed slot 4");
    EXPECT_NE (status.findColour (juce::Label::textColourId), juce::Colours::red);
    EXPECT_FALSE (bank.getChildFile ("4").exists());
    EXPECT_TRUE (bank.getChildFile ("2/junk.wav").existsAsFile());
    EXPECT_TRUE (bank.getChildFile ("1/sn.ar.wav").existsAsFile());
}

TEST (OpenFiles, AudioFilesFillTheSlotsFromTheFirstAndABankFolderIsReopened)
{
    WrittenBank written;
    const auto bank = writeUsualBank (written);
    // The full path of a name in the test folder, whether or not anything exists there.
    const auto folder = [&] (const juce::String& name) { return written.temp.getFile (name).getFullPathName(); };

    writeWav (written.temp.getFile ("a.wav"), makeSignal (2, 441, tone));
    // The dereferenced temporary format lives until the end of the full expression, so for the
    // whole write.
    TestAudioFiles::writeAudioFile (*std::make_unique<juce::AiffAudioFormat>(), written.temp.getFile ("b.aif"),
                                    makeSignal (1, 441, tone), 44100.0, 16);
    writeWav (written.temp.getFile ("c.wav"), makeSignal (1, 441, tone), 22050.0);
    // WAV bytes under a .txt name are refused, so the check goes by extension.
    written.temp.getFile ("a.wav").copyFileTo (written.temp.getFile ("notes.txt"));
    written.temp.getFile ("plain").createDirectory();

    // Audio files fill the slots from slot 1 in the order given. Refused entries are skipped, and
    // each is named on its own line of the tooltip, in order. The bank number stays at its default
    // "1" unless a bank folder is opened.
    const struct
    {
        const char* name;
        juce::StringArray paths;
        const char* slots;
        const char* bankNumber;
        juce::String status;
    } cases[] = {
        { "audio files in order",
          { folder ("a.wav"), folder ("b.aif"), folder ("c.wav") },
          "a@a.wav, b@b.aif, c@c.wav, Chan 4, Chan 5, Chan 6, Chan 7, Chan 8",
          "1",
          "" },
        { "a bank folder",
          { bank.getFullPathName() },
          "sn.ar@sn.ar.wav, Chan 2, Chan 3, kick@kick.wav, Chan 5, Chan 6, Chan 7, Chan 8",
          "07",
          "" },
        { "what can't be loaded is left out",
          { folder ("missing.wav"), folder ("plain"), folder ("c.wav"), folder ("notes.txt"), folder ("a.wav") },
          "c@c.wav, a@a.wav, Chan 3, Chan 4, Chan 5, Chan 6, Chan 7, Chan 8",
          "1",
          "missing.wav: can't be found\nplain: a folder, not a WAV, AIF or MP3 file\nnotes.txt: not a WAV, AIF or MP3 file" },
        { "a folder that is not a bank",
          { folder ("plain") },
          "Chan 1, Chan 2, Chan 3, Chan 4, Chan 5, Chan 6, Chan 7, Chan 8",
          "1",
          "Not a bank folder: " + folder ("plain") },
    };

    for (const auto& c : cases)
    {
        Vesk::KelpoAppWindow editor;
        editor.openFiles (c.paths);
        ASSERT_TRUE (waitForSlots (editor)) << c.name;
        EXPECT_EQ (slotNames (editor), c.slots) << c.name;
        EXPECT_EQ (editor.getDocument().getContents().bankNumber, c.bankNumber) << c.name;

        // Every file that was left out is named, in red.
        auto& status = child<juce::Label> (editor, "status");
        // The tooltip names every file left out. The label turns red exactly when something was.
        EXPECT_EQ (status.getTooltip(), c.status) << c.name;
        EXPECT_EQ (status.findColour (juce::Label::textColourId) == juce::Colours::red, c.status.isNotEmpty())
            << c.name;
    }
}
