/*
 * Checks BankDocument's default bank, that each edit changes only its own slot or the bank details
 * and tells listeners which, and that each edit is one undo step that restores equal contents.
 * Recorder turns listener calls into strings, and loadedSlot builds a slot from values alone.
 * describe and describeAll flatten a slot or the whole bank into text, so states can be compared
 * as strings. The table-driven cases each start from a fresh document with the same setup edits,
 * then apply one edit. Further tests pin how steps join, how swaps name empty slots, and how gains
 * are snapped and bounded.
 */
#include "bank/document/BankDocument.h"

#include <gtest/gtest.h>

#include <functional>

using Vesk::BankContents;
using Vesk::BankDocument;
using Vesk::BankSlot;

namespace
{
/** Hears every change the document announces, in order. */
struct Recorder : BankDocument::Listener
{
    // Slot events are numbered from 1, so index 2 is recorded as "slot 3".
    void slotChanged (int index) override { events.add ("slot " + juce::String (index + 1)); }
    void bankDetailsChanged() override { events.add ("bank"); }

    juce::StringArray events;
};

/** A slot as a load of the file leaves it; the file need not exist. */
BankSlot loadedSlot (const juce::String& name, const juce::String& fileName, double rate, float gain)
{
    BankSlot slot;
    slot.sampleName = name;
    slot.source.file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (fileName);
    slot.source.size = 1000;
    slot.source.modifiedMs = 1;
    slot.measured.sampleRate = rate;
    slot.measured.lengthInSamples = 500;
    slot.measured.normalisingGain = gain;
    // describe counts metadata on empty slots, so this entry lets a clear be seen to drop it.
    slot.measured.metadata.set ("MidiUnityNote", "60");
    return slot;
}

std::string describe (const BankSlot& slot)
{
    // An empty slot still shows its name, gain and metadata count, so a clear is seen to reset all
    // three.
    if (! slot.isLoaded())
        return (slot.sampleName + " (empty, gain " + juce::String (slot.measured.normalisingGain) + ", "
                + juce::String (slot.measured.metadata.size()) + " metadata)")
            .toStdString();

    return (slot.sampleName + " = " + slot.getFile().getFileName() + " at " + juce::String (slot.measured.sampleRate)
            + " Hz, gain " + juce::String (slot.measured.normalisingGain))
        .toStdString();
}
} // namespace

// A new document holds number "1", name "BankName" and every slot empty, each named "Chan" with
// its number from 1, at gain 1 and with no metadata.
TEST (BankDocument, StartsAsTheDefaultBank)
{
    const BankDocument document;
    const auto& contents = document.getContents();

    EXPECT_EQ (contents.bankNumber, "1");
    EXPECT_EQ (contents.bankName, "BankName");
    EXPECT_EQ (contents.bankNumber, BankContents::defaultBankNumber);
    EXPECT_EQ (contents.bankName, BankContents::defaultBankName);

    for (int i = 0; i < BankDocument::numSlots; ++i)
        EXPECT_EQ (describe (document.getSlot (i)), "Chan " + std::to_string (i + 1) + " (empty, gain 1, 0 metadata)");
}

TEST (BankDocument, EditsChangeOnlyTheirPartAndTellTheListenersWhich)
{
    // Every case starts from a bank whose slot 3 holds kick.wav under a typed name.
    const auto kick = loadedSlot ("kick", "kick.wav", 48000.0, 2.0f);
    const auto snare = loadedSlot ("snare", "snare.wav", 44100.0, 0.5f);
    auto kickChangedOnDisk = loadedSlot ("kick", "kick.wav", 22050.0, 4.0f);
    kickChangedOnDisk.source.size = 2000;

    // Each case gives the edit, the listener events it must cause joined by ", ", the slot it
    // touches and that slot's description afterwards. The events are empty where the edit changes
    // nothing, as when slot 3 is renamed to the "mine" it already has. The refresh case shows a
    // refreshed slot keeping its typed name while taking the new rate and gain.
    const struct
    {
        const char* what;
        std::function<void (BankDocument&)> edit;
        const char* events;
        int slotIndex; // the slot the edit is about, or -1 for the bank's details
        std::string after;
    } cases[] = {
        { "load into an empty slot", [&] (BankDocument& d) { d.setSlot (0, snare); }, "slot 1", 0,
          "snare = snare.wav at 44100 Hz, gain 0.5" },
        { "replace a loaded slot", [&] (BankDocument& d) { d.setSlot (2, snare); }, "slot 3", 2,
          "snare = snare.wav at 44100 Hz, gain 0.5" },
        { "rename", [] (BankDocument& d) { d.setSampleName (7, "hat"); }, "slot 8", 7,
          "hat (empty, gain 1, 0 metadata)" },
        { "rename a loaded slot", [] (BankDocument& d) { d.setSampleName (2, "boom"); }, "slot 3", 2,
          "boom = kick.wav at 48000 Hz, gain 2" },
        { "rename to the same name", [] (BankDocument& d) { d.setSampleName (2, "mine"); }, "", 2,
          "mine = kick.wav at 48000 Hz, gain 2" },
        { "refresh a changed file", [&] (BankDocument& d) { d.refreshSlot (2, kickChangedOnDisk); }, "slot 3", 2,
          "mine = kick.wav at 22050 Hz, gain 4" },
        { "clear", [] (BankDocument& d) { d.clearSlot (2); }, "slot 3", 2, "Chan 3 (empty, gain 1, 0 metadata)" },
        { "bank number", [] (BankDocument& d) { d.setBankNumber ("12"); }, "bank", -1, "12 BankName" },
        { "the same bank number", [] (BankDocument& d) { d.setBankNumber ("1"); }, "", -1, "1 BankName" },
        { "bank name", [] (BankDocument& d) { d.setBankName ("Kit"); }, "bank", -1, "1 Kit" },
        { "the same bank name", [] (BankDocument& d) { d.setBankName ("BankName"); }, "", -1, "1 BankName" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BankDocument document;
        // Setup loads kick into index 2 and renames it before the listener is added, so only the
        // case's own edit is recorded.
        document.setSlot (2, kick);
        document.setSampleName (2, "mine");
        const auto before = document.getContents();

        Recorder recorder;
        document.addListener (&recorder);
        c.edit (document);
        document.removeListener (&recorder);

        EXPECT_EQ (recorder.events.joinIntoString (", "), c.events);

        const auto& contents = document.getContents();

        // A bank edit is checked by its number and name. A slot edit is checked by that slot, and
        // the bank details must stay as they were.
        if (c.slotIndex < 0)
        {
            EXPECT_EQ ((contents.bankNumber + " " + contents.bankName).toStdString(), c.after);
        }
        else
        {
            EXPECT_EQ (describe (document.getSlot (c.slotIndex)), c.after);
            EXPECT_EQ (contents.bankNumber + contents.bankName, before.bankNumber + before.bankName);
        }

        // Every slot other than the edited one must describe as before; for a bank edit that is
        // every slot.
        for (int i = 0; i < BankDocument::numSlots; ++i)
        {
            if (i != c.slotIndex)
            {
                EXPECT_EQ (describe (document.getSlot (i)), describe (before.slots[(size_t) i])) << "slot " << i + 1;
            }
        }
    }
}

namespace
{
/** The whole bank in one string, every value an edit can change. */
std::string describeAll (const BankDocument& document)
{
    // Each slot line adds channel, gainDecibels and kept range to describe. The first line carries
    // the reopened-from file name, its flags and the levels.
    const auto& contents = document.getContents();
    juce::String reopenedSlots;

    // Each flag becomes one digit, so flags starting false, true, true start the string with 011.
    for (const auto taken : contents.reopenedSlots)
        reopenedSlots << (taken ? "1" : "0");

    juce::StringArray lines { contents.bankNumber + " " + contents.bankName + " from '"
                              + contents.reopenedFrom.getFileName() + "' " + reopenedSlots + " levels "
                              + toString (contents.levels) };

    for (const auto& slot : contents.slots)
        lines.add (juce::String (describe (slot)) + " channel " + juce::String ((int) slot.channel) + " gain "
                   + juce::String (slot.gainDecibels) + " kept " + juce::String (slot.keptRange().getStart()) + ".."
                   + juce::String (slot.keptRange().getEnd()));

    return lines.joinIntoString ("\n").toStdString();
}
} // namespace

TEST (BankDocumentUndo, EveryEditIsOneStepThatUndoesAndRedoesToEqualContents)
{
    const auto kick = loadedSlot ("kick", "kick.wav", 48000.0, 2.0f);
    const auto snare = loadedSlot ("snare", "snare.wav", 44100.0, 0.5f);
    // This is the same file as kick but on the right channel with another gain, so the channel
    // case changes more than one field within one step.
    auto kickRight = kick;
    kickRight.channel = Vesk::ChannelChoice::right;
    kickRight.measured.normalisingGain = 3.0f;

    const struct
    {
        const char* what;
        std::function<void (BankDocument&)> edit;
        // This is the expected undo description. Slots are numbered from 1 and a swap names the
        // lower one first, so swapSlots (2, 0) reads "Swap slots 1 and 3".
        const char* step;
    } cases[] = {
        { "a load into an empty slot", [&] (BankDocument& d) { d.setSlot (0, snare); }, "Load slot 1" },
        { "a file replaced", [&] (BankDocument& d) { d.setSlot (2, snare); }, "Load slot 3" },
        { "a drop of several files",
          [&] (BankDocument& d)
          {
              // The handle from beginStep makes every edit that is passed it join one undo step
              // under that name.
              const auto step = d.beginStep ("Load 3 files");
              d.setSlot (4, snare, step);
              d.setSlot (5, kick, step);
              d.setSlot (6, snare, step);
          },
          "Load 3 files" },
        { "clearing", [] (BankDocument& d) { d.clearSlot (2); }, "Clear slot 3" },
        { "a rename", [] (BankDocument& d) { d.setSampleName (2, "boom"); }, "Rename slot 3" },
        { "the bank number", [] (BankDocument& d) { d.setBankNumber ("12"); }, "Change the bank number" },
        { "the bank name", [] (BankDocument& d) { d.setBankName ("Kit"); }, "Rename the bank" },
        { "a channel choice",
          [&] (BankDocument& d) { d.setSlot (2, kickRight, d.beginStep ("Change the channel of slot 3")); },
          "Change the channel of slot 3" },
        { "a swap with a named empty slot", [] (BankDocument& d) { d.swapSlots (2, 7); }, "Swap slots 3 and 8" },
        { "a move to an empty slot", [] (BankDocument& d) { d.swapSlots (2, 0); }, "Swap slots 1 and 3" },
        { "a copy", [] (BankDocument& d) { d.copySlot (2, 5); }, "Copy slot 3 to slot 6" },
        { "a gain, brought onto a step", [] (BankDocument& d) { d.setGain (2, -6.2f); }, "Change the gain of slot 3" },
        { "the levels", [] (BankDocument& d) { d.setLevels (Vesk::Levels::bankAsOne); }, "Change the levels" },
        { "a handle dragged",
          [] (BankDocument& d)
          {
              const auto step = d.beginStep ("Trim slot 3");

              // Twenty range changes, with start going from 10 to 200, stand for a drag. Under one
              // step, a single undo returns to the range before the drag.
              for (int start = 10; start <= 200; start += 10)
                  d.setKeptRange (2, { start, 400 }, step);
          },
          "Trim slot 3" },
        { "a bank reopened",
          [&] (BankDocument& d)
          {
              // A reopen sets the number, the name and the source folder, then fills slot 2,
              // leaves slot 3 unread and clears the rest, all in one step.
              const auto step = d.beginStep ("Open bank 7");
              d.setBankNumber ("7", step);
              d.setBankName ("Old", step);
              d.setReopenedFrom (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Bank 7"),
                                 { false, true, true }, step);

              // Slot 3's sample couldn't be loaded after all.
              for (int i = 0; i < BankDocument::numSlots; ++i)
                  i == 1 ? d.setSlot (i, snare, step) : i == 2 ? d.leaveUnread (i, step) : d.clearSlot (i, step);
          },
          "Open bank 7" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Setup makes three steps: the load of slot 3, its rename, and the rename of slot 8. That
        // is why the last undo below finds "Rename slot 8".
        BankDocument document;
        document.setSlot (2, kick);
        document.setSampleName (2, "mine");
        document.setSampleName (7, "hat");
        const auto before = describeAll (document);

        c.edit (document);
        const auto after = describeAll (document);
        // An edit that changed nothing would let the undo checks pass without testing anything, so
        // each case must change the description.
        ASSERT_NE (after, before);
        EXPECT_EQ (document.getUndoDescription(), c.step);

        Recorder recorder;
        document.addListener (&recorder);
        // The listener is attached only across undo and redo, to check that undoing itself tells
        // the views.
        ASSERT_TRUE (document.undo());
        EXPECT_EQ (describeAll (document), before);
        EXPECT_FALSE (recorder.events.isEmpty()) << "the views are told";
        EXPECT_EQ (document.getRedoDescription(), c.step);

        ASSERT_TRUE (document.redo());
        EXPECT_EQ (describeAll (document), after);
        document.removeListener (&recorder);

        // Steps before it are still there, one by one.
        ASSERT_TRUE (document.undo());
        EXPECT_EQ (document.getUndoDescription(), "Rename slot 8");
    }
}

TEST (BankDocumentUndo, AStepIsJoinedOnlyWhileNothingElseWasDoneAndARefreshIsNoStep)
{
    const auto kick = loadedSlot ("kick", "kick.wav", 48000.0, 2.0f);
    auto kickChangedOnDisk = loadedSlot ("kick", "kick.wav", 22050.0, 4.0f);
    kickChangedOnDisk.source.size = 2000;

    BankDocument document;
    EXPECT_FALSE (document.canUndo());
    EXPECT_FALSE (document.undo());

    // A drop's second load finishes after a rename: it becomes a step of its own, under the drop's name.
    const auto drop = document.beginStep ("Load 2 files");
    document.setSlot (0, kick, drop);
    document.setSampleName (3, "typed");
    document.setSlot (1, kick, drop);

    // The first undo takes back the late load of slot 2 alone, and the second takes back the
    // rename. Slot 1's load from the drop's first part stays in place.
    ASSERT_TRUE (document.undo());
    EXPECT_FALSE (document.getSlot (1).isLoaded());
    EXPECT_EQ (document.getSlot (3).sampleName, "typed");
    ASSERT_TRUE (document.undo());
    EXPECT_EQ (document.getSlot (3).sampleName, "Chan 4");
    EXPECT_TRUE (document.getSlot (0).isLoaded());

    // After an undo, a late edit of the same step doesn't join the step it undid.
    document.setSlot (2, kick, drop);
    EXPECT_TRUE (document.getSlot (0).isLoaded());
    ASSERT_TRUE (document.undo());
    EXPECT_TRUE (document.getSlot (0).isLoaded());
    EXPECT_FALSE (document.getSlot (2).isLoaded());

    // A file measured afresh is no step: undo takes back the step before it.
    document.refreshSlot (0, kickChangedOnDisk);
    EXPECT_EQ (document.getUndoDescription(), "Load 2 files");
    EXPECT_EQ (document.getSlot (0).source.size, 2000);
}

TEST (BankDocumentUndo, EmptySlotsMovedTakeTheNameOfTheirPlace)
{
    const auto kick = loadedSlot ("kick", "kick.wav", 48000.0, 2.0f);
    BankDocument document;
    document.setSlot (0, kick);
    document.setSampleName (5, "typed");

    // Swapping loaded slot 1 with empty slot 3 moves kick, and the empty slot arriving at index 0
    // is renamed "Chan 1".
    document.swapSlots (0, 2);
    EXPECT_EQ (describe (document.getSlot (2)), "kick = kick.wav at 48000 Hz, gain 2");
    EXPECT_EQ (describe (document.getSlot (0)), "Chan 1 (empty, gain 1, 0 metadata)");

    // A name the user typed goes along with its empty slot.
    document.swapSlots (5, 6);
    EXPECT_EQ (document.getSlot (6).sampleName, "typed");
    EXPECT_EQ (document.getSlot (5).sampleName, "Chan 6");

    // Copying a slot onto itself adds no step, so the last undo description is still the swap,
    // named with the lower slot first.
    document.copySlot (2, 2);
    EXPECT_EQ (document.getUndoDescription(), "Swap slots 6 and 7");
}

TEST (BankDocument, AGainIsKeptInItsRangeOnItsSteps)
{
    // Each pair is an asked and a kept decibel value. The 10 and -40 cases show the bounds 3 and
    // -30, and the others show rounding to a step, each landing on a whole decibel here.
    const std::pair<float, float> cases[] = {
        { -6.2f, -6.0f }, { 10.0f, 3.0f }, { -40.0f, -30.0f }, { 0.24f, 0.0f }, { 2.76f, 3.0f }
    };

    for (const auto& [asked, kept] : cases)
    {
        BankDocument document;
        document.setGain (0, asked);
        EXPECT_EQ (document.getSlot (0).gainDecibels, kept) << asked;
        // Each kept value must also pass isValidGain.
        EXPECT_TRUE (Vesk::BankSlot::isValidGain (kept));
    }
}
