/*
 * Gives each command its name, description, category and default keys for the framework's command
 * manager. The numbered runs are described from the command's offset within its run: play, play
 * source, move to slot and the silence thresholds. Every other command is looked up in a fixed
 * table, and only the valid keys of its row are added. A command found in neither leaves the info
 * as the caller passed it.
 */
#include "slot/CommandTable.h"

#include "bank/document/BankContents.h"

namespace Vesk
{
namespace
{
    // One row of the table. key and otherKey default to invalid key presses, so a row that names
    // no keys adds none.
    struct Entry
    {
        juce::CommandID command;
        const char* name;
        const char* description;
        const char* category;
        juce::KeyPress key {};
        juce::KeyPress otherKey {};
    };

    // ctrl is the single modifier and ctrlShift the pair, used by the rows below.
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

    // The first key of each is the one its menu item shows.
    const Entry entries[] = {
        { CommandIDs::loadFile, "Load file...", "Load a file into the slot", "Slot" },
        { CommandIDs::locateFile, "Locate file...", "Find the slot's missing file where it is now", "Slot" },
        { CommandIDs::renameSlot, "Rename", "Type a new name for the slot's sample", "Slot",
          juce::KeyPress (juce::KeyPress::F2Key), juce::KeyPress (juce::KeyPress::returnKey) },
        { CommandIDs::clearSlot, "Clear slot", "Empty the slot", "Slot", juce::KeyPress (juce::KeyPress::deleteKey),
          juce::KeyPress (juce::KeyPress::backspaceKey) },
        { CommandIDs::trimSilence, "Trim silence", "Keep the sample from its first sound to its last", "Slot" },
        { CommandIDs::resetTrim, "Reset trim", "Keep the whole sample", "Slot" },
        { CommandIDs::zoomToKeptPart, "Zoom to kept part",
          "Show the kept part across the whole waveform, or the whole source again", "Slot", juce::KeyPress ('z') },
        { CommandIDs::leftChannel, "Left channel", "Make the sample of a stereo source's left channel", "Slot" },
        { CommandIDs::rightChannel, "Right channel", "Make the sample of a stereo source's right channel", "Slot" },
        { CommandIDs::mixChannels, "Both channels mixed", "Make the sample of a stereo source's channels mixed",
          "Slot" },
        { CommandIDs::gainUp, "Louder", "Raise the slot's gain by 0.5 dB", "Slot",
          juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0) },
        { CommandIDs::gainDown, "Quieter", "Lower the slot's gain by 0.5 dB", "Slot",
          juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0) },
        { CommandIDs::resetGain, "Reset gain", "Set the slot's gain back to 0 dB", "Slot" },
        { CommandIDs::undo, "Undo", "Take back the bank's last step", "Edit", juce::KeyPress ('z', ctrl, 0) },
        { CommandIDs::redo, "Redo", "Do again the last step taken back", "Edit", juce::KeyPress ('z', ctrlShift, 0),
          juce::KeyPress ('y', ctrl, 0) },
        { CommandIDs::openBank, "Open...", "Open a saved bank, or a bank an earlier export wrote", "Bank",
          juce::KeyPress ('o', ctrl, 0) },
        { CommandIDs::saveBank, "Save bank", "Save the bank to its project file", "Bank",
          juce::KeyPress ('s', ctrl, 0) },
        { CommandIDs::saveBankAs, "Save bank as...", "Save the bank to a new project file", "Bank",
          juce::KeyPress ('s', ctrlShift, 0) },
        { CommandIDs::openCard, "Open card...", "Show every bank of a card, check it and fix it", "Bank",
          juce::KeyPress ('o', ctrlShift, 0) },
        { CommandIDs::cardOpenInEditor, "Open in the editor", "Open the bank in the bank editor", "Card",
          juce::KeyPress (juce::KeyPress::returnKey) },
        { CommandIDs::cardCheck, "Check card",
          "Read every sample of the card whole and list what the sampler would trip over", "Card",
          juce::KeyPress (juce::KeyPress::F5Key) },
        { CommandIDs::cardFixSelected, "Fix selected", "Fix what the check found in the selected banks", "Card" },
        { CommandIDs::cardFixAll, "Fix all", "Fix everything the check found that is safe to fix", "Card" },
        { CommandIDs::cardMoveTo, "Move to...", "Give the bank another number", "Card", juce::KeyPress ('m', ctrl, 0) },
        { CommandIDs::cardCopyTo, "Copy to...", "Copy the bank to another number", "Card",
          juce::KeyPress ('d', ctrl, 0) },
        { CommandIDs::cardSwapWith, "Swap with...", "Swap the bank's number with another bank's", "Card" },
        { CommandIDs::cardRemove, "Remove", "Move the bank to the trash", "Card",
          juce::KeyPress (juce::KeyPress::deleteKey) },
        { CommandIDs::cardBackUp, "Back up card...", "Back up every bank of the card into one file", "Card",
          juce::KeyPress ('b', ctrl, 0) },
        { CommandIDs::cardRestore, "Restore...", "Restore the banks of a backup onto the card", "Card" },
        { CommandIDs::cardMakeBanks, "Make banks from folders...", "Make a bank of each folder of audio files",
          "Card" },
        { CommandIDs::exportBank, "Export...", "Write the bank into a folder", "Bank", juce::KeyPress ('e', ctrl, 0) },
        { CommandIDs::stopAll, "Stop all", "Stop every slot", "Bank", juce::KeyPress (juce::KeyPress::spaceKey) },
        { CommandIDs::audioOutput, "Audio output...", "Choose the device the preview plays on", "Settings" },
        { CommandIDs::highQualityResampling, "High-quality resampling",
          "Convert the exported samples with the slower, finer resampler", "Settings" },
        { CommandIDs::levelsEachSample, "Each sample to the same peak",
          "Bring every sample of the bank to the same peak", "Bank" },
        { CommandIDs::levelsBankAsOne, "The bank as one",
          "One gain for the whole bank: its loudest sample to the peak, the others keeping their levels", "Bank" },
        { CommandIDs::ditherTo16Bits, "Dither to 16 bits", "Add triangular dither before the 16-bit rounding",
          "Settings" },
        { CommandIDs::quit, "Quit", "Close the program", "Program", juce::KeyPress ('q', ctrl, 0) },
        { CommandIDs::focusLeft, "Focus left", "Move the focus to the slot on the left", "Focus",
          juce::KeyPress (juce::KeyPress::leftKey) },
        { CommandIDs::focusRight, "Focus right", "Move the focus to the slot on the right", "Focus",
          juce::KeyPress (juce::KeyPress::rightKey) },
        { CommandIDs::focusUp, "Focus up", "Move the focus to the slot above", "Focus",
          juce::KeyPress (juce::KeyPress::upKey) },
        { CommandIDs::focusDown, "Focus down", "Move the focus to the slot below", "Focus",
          juce::KeyPress (juce::KeyPress::downKey) },
        { CommandIDs::showMenu, "Show menu", "Open the focused slot's menu, or the window's while no slot is focused",
          "Focus", juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0),
          CommandTable::menuKey() },
        { CommandIDs::focusWindow, "Leave the slot", "Take the focus off the slot, so that the window's menu opens",
          "Focus", juce::KeyPress (juce::KeyPress::escapeKey) },
    };
} // namespace

// Builds the platform's own Menu key code under the framework's extended-key flag, so it compares
// equal to what the framework reports for that key.
juce::KeyPress CommandTable::menuKey() noexcept
{
    // The framework's extended key codes are the platform's key code in the low byte over a flag of its own,
    // which F1's code shows.
    [[maybe_unused]] const auto extended = juce::KeyPress::F1Key & ~0xff;
#if JUCE_WINDOWS
    return juce::KeyPress (extended | 0x5d); // VK_APPS
#elif JUCE_LINUX || JUCE_BSD
    return juce::KeyPress (extended | 0x67); // XK_Menu
#else
    // A default KeyPress is invalid, so describe adds no second key for showMenu on these
    // platforms.
    return {};
#endif
}

// Checks the numbered runs first and the table last, so a run's number never falls through to a
// table row.
void CommandTable::describe (juce::CommandID command, juce::ApplicationCommandInfo& info)
{
    // The slot runs start 0x100 apart (moveToSlot1 0x2101, playSlot1 0x2201, playSourceSlot1
    // 0x2301), so their ranges stay apart while numSlots is below 256.
    constexpr auto numSlots = (size_t) BankContents::numSlots;

    if (isInRange (command, CommandIDs::playSlot (0), numSlots))
    {
        // The offset in the run is the slot's index, counted from zero.
        const auto slot = (int) (command - CommandIDs::playSlot (0));
        info.setInfo ("Play", "Play or stop slot " + juce::String (slot + 1), "Slot", 0);
        // For index 2 the description says slot 3 and the key is '3'. '1' plus the index stays a
        // digit only up to index 8.
        info.addDefaultKeypress ('1' + slot, juce::ModifierKeys::noModifiers);
        return;
    }

    // The source against the written sample: the same key with Shift.
    if (isInRange (command, CommandIDs::playSourceSlot (0), numSlots))
    {
        const auto slot = (int) (command - CommandIDs::playSourceSlot (0));
        info.setInfo ("Play source",
                      "Play or stop the source of slot " + juce::String (slot + 1) + " at the same level", "Slot", 0);
        // The same digit as the plain play key, with Shift: index 0 gives Shift and 1.
        info.addDefaultKeypress ('1' + slot, juce::ModifierKeys::shiftModifier);
        return;
    }

    if (isInRange (command, CommandIDs::moveToSlot (0), numSlots))
    {
        // The item's name is just the one-based number, so moveToSlot (4) shows "5" in a "Move to"
        // submenu.
        const auto slot = juce::String (command - CommandIDs::moveToSlot (0) + 1);
        info.setInfo (slot, "Swap the sample with slot " + slot + "'s", "Slot", 0);
        return;
    }

    if (isInRange (command, CommandIDs::silenceThreshold1, silenceThresholds.size()))
    {
        // The offset picks the level in the order of the array: silenceThreshold1 + 2 gives -60.
        const auto level = silenceThresholds[(size_t) (command - CommandIDs::silenceThreshold1)];
        // U+2212 is the typographic minus sign. The level is negated and rounded, so -60 shows as
        // that sign, then "60 dBFS".
        const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
        const auto text = minus + juce::String (juce::roundToInt (-level)) + " dBFS";
        // The name and the description share the text, so the menu item and a key editor show the
        // same level.
        info.setInfo (text, "Trim silence takes what is below " + text + " for silence", "Settings", 0);
        return;
    }

    // A linear search over every row. Any row with the command sets its texts and adds its keys.
    for (const auto& entry : entries)
    {
        if (entry.command != command)
            continue;

        // The flags are left at zero: whether the command can be done, or is ticked, is set by the
        // target when it is asked.
        info.setInfo (entry.name, entry.description, entry.category, 0);

        // The row's first key is added first, which makes it the key the menu item shows.
        for (const auto& key : { entry.key, entry.otherKey })
            if (key.isValid())
                info.defaultKeypresses.add (key);
    }
}
} // namespace Vesk
