/*
 * Builds what assistive technology reads of one slot and the actions it can take. Title and
 * description are rebuilt from the document's current value of the slot each time they are asked
 * for, along with the loader's and waveform's state. Press and showMenu come from the slot's
 * callbacks; focus is added here.
 */
#include "slot/SlotAccessibilityHandler.h"

#include "bank/writing/ExportEstimate.h"

namespace Vesk
{
namespace
{
    juce::AccessibilityActions actionsFor (juce::Component& slot, const SlotAccessibilityHandler::Actions& actions)
    {
        return juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::press, actions.press)
            .addAction (juce::AccessibilityActionType::showMenu, actions.showMenu)
            .addAction (juce::AccessibilityActionType::focus, [&slot] { slot.grabKeyboardFocus(); });
    }

    juce::String describeChannels (int numChannels)
    {
        // For example, 1 reads "mono", 2 reads "stereo" and 6 reads "6 channels".
        return numChannels == 1 ? juce::String ("mono")
             : numChannels == 2 ? juce::String ("stereo")
                                : juce::String (numChannels) + " channels";
    }
}

SlotAccessibilityHandler::SlotAccessibilityHandler (juce::Component& slot, const BankDocument& bank, int index,
                                                    const SlotLoader& slotLoader, const SlotWaveform& slotWaveform,
                                                    const Actions& slotActions)
    : juce::AccessibilityHandler (slot, juce::AccessibilityRole::group, actionsFor (slot, slotActions)),
      document (bank),
      slotIndex (index),
      loader (slotLoader),
      waveform (slotWaveform)
{
}

juce::String SlotAccessibilityHandler::getTitle() const
{
    // Slots are numbered from one for listeners, so index 2 reads "Slot 3: " followed by its name.
    return "Slot " + juce::String (slotIndex + 1) + ": " + document.getSlot (slotIndex).sampleName;
}

juce::String SlotAccessibilityHandler::getDescription() const
{
    const auto& slot = document.getSlot (slotIndex);
    const auto& measured = slot.measured;

    // An unloaded slot is described in a single word: "loading" while the loader's last request
    // has not finished, otherwise "empty".
    if (! slot.isLoaded())
        return loader.isLoading() ? "loading" : "empty";

    juce::StringArray words;
    // A trimmed slot gives its kept length as the waveform describes it; otherwise the whole
    // length in seconds to two places, so 24960 samples at 48000 Hz give "0.52 s".
    words.add (slot.isTrimmed() ? waveform.describeKeptLength()
                                : juce::String ((double) measured.lengthInSamples / measured.sampleRate, 2) + " s");
    words.add (juce::String (juce::roundToInt (measured.sampleRate)) + " Hz "
               + describeChannels (measured.numChannels));

    // The channel choice is only spoken when there are two or more channels to choose from.
    if (measured.numChannels >= 2)
        words.add (slot.channel == ChannelChoice::left    ? "left channel"
                   : slot.channel == ChannelChoice::right ? "right channel"
                                                          : "both channels mixed");

    words.add (ExportEstimate::describePeak (document.getContents(), slotIndex));

    if (waveform.showsFileMissing())
        words.add ("file missing");

    return words.joinIntoString (", ");
}
} // namespace Vesk
