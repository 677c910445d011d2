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
    slot.sampleRate = rate;
    slot.lengthInSamples = 500;
    slot.gain = gain;
    slot.metadata.set ("MidiUnityNote", "60");
    return slot;
}

std::string describe (const BankSlot& slot)
{
    if (! slot.isLoaded())
        return (slot.sampleName + " (empty, gain " + juce::String (slot.gain) + ", "
                + juce::String (slot.metadata.size()) + " metadata)").toStdString();

    return (slot.sampleName + " = " + slot.getFile().getFileName() + " at " + juce::String (slot.sampleRate)
            + " Hz, gain " + juce::String (slot.gain)).toStdString();
}
} // namespace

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

    const struct
    {
        const char* what;
        std::function<void (BankDocument&)> edit;
        const char* events;
        int slotIndex; // the slot the edit is about, or -1 for the bank's details
        std::string after;
    } cases[] = {
        { "load into an empty slot", [&] (BankDocument& d) { d.setSlot (0, snare); }, "slot 1", 0, "snare = snare.wav at 44100 Hz, gain 0.5" },
        { "replace a loaded slot", [&] (BankDocument& d) { d.setSlot (2, snare); }, "slot 3", 2, "snare = snare.wav at 44100 Hz, gain 0.5" },
        { "rename", [] (BankDocument& d) { d.setSampleName (7, "hat"); }, "slot 8", 7, "hat (empty, gain 1, 0 metadata)" },
        { "rename a loaded slot", [] (BankDocument& d) { d.setSampleName (2, "boom"); }, "slot 3", 2, "boom = kick.wav at 48000 Hz, gain 2" },
        { "rename to the same name", [] (BankDocument& d) { d.setSampleName (2, "mine"); }, "", 2, "mine = kick.wav at 48000 Hz, gain 2" },
        { "refresh a changed file", [&] (BankDocument& d) { d.refreshSlot (2, kickChangedOnDisk); }, "slot 3", 2, "mine = kick.wav at 22050 Hz, gain 4" },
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
        document.setSlot (2, kick);
        document.setSampleName (2, "mine");
        const auto before = document.getContents();

        Recorder recorder;
        document.addListener (&recorder);
        c.edit (document);
        document.removeListener (&recorder);

        EXPECT_EQ (recorder.events.joinIntoString (", "), c.events);

        const auto& contents = document.getContents();

        if (c.slotIndex < 0)
        {
            EXPECT_EQ ((contents.bankNumber + " " + contents.bankName).toStdString(), c.after);
        }
        else
        {
            EXPECT_EQ (describe (document.getSlot (c.slotIndex)), c.after);
            EXPECT_EQ (contents.bankNumber + contents.bankName, before.bankNumber + before.bankName);
        }

        for (int i = 0; i < BankDocument::numSlots; ++i)
        {
            if (i != c.slotIndex)
            {
                EXPECT_EQ (describe (document.getSlot (i)), describe (before.slots[(size_t) i])) << "slot " << i + 1;
            }
        }
    }
}
