#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vesk
{
/** Every command of the window program, each an action with a key or a menu item. The slot's are here
    because the slot is the lowest layer that has commands; the editor's sit beside them so that no two
    share a number. Undo, redo, clear and quit take the framework's standard numbers. */
namespace CommandIDs
{
    /** A slot's own: they act on the slot that has the keyboard focus (a slot takes it before it shows its
        menu), or that holds the focused button. */
    enum : juce::CommandID
    {
        clearSlot = juce::StandardApplicationCommandIDs::del,
        loadFile = 0x2001,
        renameSlot,
        trimSilence,
        resetTrim,
        leftChannel,
        rightChannel,
        mixChannels,
        gainUp,
        gainDown,
        resetGain,
        locateFile,
        zoomToKeptPart,
        moveToSlot1 = 0x2101, // to moveToSlot1 + 7
        playSlot1 = 0x2201    // to playSlot1 + 7: the editor passes each to its slot, wherever the focus is
    };

    /** A slot's source, played against its written sample: to playSourceSlot1 + 7, passed on as playSlot1's. */
    enum : juce::CommandID
    {
        playSourceSlot1 = 0x2301
    };

    /** The bank editor's. */
    enum : juce::CommandID
    {
        undo = juce::StandardApplicationCommandIDs::undo,
        redo = juce::StandardApplicationCommandIDs::redo,
        quit = juce::StandardApplicationCommandIDs::quit,
        openBank = 0x3001,
        exportBank,
        stopAll,
        audioOutput,
        highQualityResampling,
        focusLeft,
        focusRight,
        focusUp,
        focusDown,
        levelsEachSample,
        levelsBankAsOne,
        ditherTo16Bits,
        openCard,
        saveBank,
        saveBankAs,
        showMenu,                  // the focused slot's menu, or the window's while no slot has the focus
        focusWindow,               // the focus off the slot, to the window
        silenceThreshold1 = 0x3101 // one for each of CommandTable::silenceThresholds, in order
    };

    /** The card window's. */
    enum : juce::CommandID
    {
        cardOpenInEditor = 0x3201,
        cardCheck,
        cardFixSelected,
        cardFixAll,
        cardMoveTo,
        cardCopyTo,
        cardSwapWith,
        cardRemove,
        cardBackUp,
        cardRestore,
        cardMakeBanks
    };

    constexpr juce::CommandID playSlot (int slotIndex) noexcept
    {
        return playSlot1 + slotIndex;
    }
    constexpr juce::CommandID playSourceSlot (int slotIndex) noexcept
    {
        return playSourceSlot1 + slotIndex;
    }
    constexpr juce::CommandID moveToSlot (int slotIndex) noexcept
    {
        return moveToSlot1 + slotIndex;
    }
} // namespace CommandIDs
} // namespace Vesk
