#pragma once

#include "bank/document/BankDocument.h"
#include "slot/SlotLoader.h"
#include "slot/SlotPreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Vesk
{
/** A slot's commands (CommandIDs): load, play or stop, rename, clear, swap, trim, zoom, the channel choice and the
    gain. It says which there are, what holds for each now (active, ticked, "Stop"), does them, and makes the slot's
    right-click menu of them. What only edits the document (a swap, a reset trim) it does itself; the rest it asks
    of the slot through its Actions. */
class SlotCommands
{
public:
    /** What the slot does for the commands. */
    struct Actions
    {
        std::function<void()> browse, locate, togglePlayback, rename, clear, trimSilence;

        /** Opens the slot's menu at the slot, for the keyboard. */
        std::function<void()> showMenu;
        std::function<void (ChannelChoice)> chooseChannel;

        /** Whether F2 and Return may start naming now: a focused button or name field keeps Return to itself. */
        std::function<bool()> canRename;

        /** Shows the kept part across the waveform, or the whole source again when it is zoomed; whether it is
            zoomed, and whether it has a kept part to zoom to. */
        std::function<void()> toggleZoom;
        std::function<bool()> isZoomed, canZoomToKeptPart;

        /** Play, or stop, the source instead of the written sample. */
        std::function<void()> playSource;
    };

    SlotCommands (BankDocument&, int slotIndex, const SlotPreview&, const SlotLoader&, Actions);

    /** The manager that holds the commands and their keys, which the menu is made of. */
    void setManager (juce::ApplicationCommandManager& manager) noexcept { commandManager = &manager; }

    void getAllCommands (juce::Array<juce::CommandID>&) const;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) const;

    /** Does the command; false for one that isn't the slot's. */
    bool perform (juce::CommandID);

    /** The right-click menu as it shows now, made of the commands with their keys. */
    juce::PopupMenu createMenu() const;

    /** A gain as the slot shows it: "\u22126 dB", "+1.5 dB". */
    static juce::String gainText (float decibels);

private:
    // Play, Play source and the swaps, whose text or tick follows the slot: false for the others.
    bool describePlayOrSwap (juce::CommandID, juce::ApplicationCommandInfo&) const;

    BankDocument& document;
    const int slotIndex;
    const SlotPreview& preview;
    const SlotLoader& loader;
    const Actions actions;
    juce::ApplicationCommandManager* commandManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotCommands)
};
} // namespace Vesk
