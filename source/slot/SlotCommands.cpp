/*
 * Lists one slot's commands to a command manager, reports each command's current state, performs
 * it, and builds the right-click menu from the same IDs. Play, Play source and the swaps are
 * tested with if statements before any switch, because their IDs depend on the slot index or fall
 * in a range. Swaps, trim resets and gain changes edit the BankDocument directly. The other
 * commands call the Actions that the slot supplied. createMenu needs setManager to have been
 * called first.
 */
#include "slot/SlotCommands.h"

#include "slot/CommandTable.h"
#include "style/CommandMenuItem.h"

#include <cmath>

namespace Vesk
{
namespace
{
    ChannelChoice channelOf (juce::CommandID command)
    {
        // Anything other than the left or right command maps to mix; this is only called for the
        // three channel commands.
        return command == CommandIDs::leftChannel  ? ChannelChoice::left
             : command == CommandIDs::rightChannel ? ChannelChoice::right
                                                   : ChannelChoice::mix;
    }

    bool isMove (juce::CommandID command)
    {
        // perform turns such an ID back into a slot index by subtracting moveToSlot (0).
        return CommandTable::isInRange (command, CommandIDs::moveToSlot (0), BankDocument::numSlots);
    }
}

SlotCommands::SlotCommands (BankDocument& bank, int index, const SlotPreview& slotPreview, const SlotLoader& slotLoader,
                            Actions slotActions)
    : document (bank),
      slotIndex (index),
      preview (slotPreview),
      loader (slotLoader),
      actions (std::move (slotActions))
{
}

void SlotCommands::getAllCommands (juce::Array<juce::CommandID>& commands) const
{
    // playSlot and playSourceSlot take this slot's index, so each slot lists its own; the other
    // IDs do not depend on the slot.
    commands.addArray (std::initializer_list<juce::CommandID> {
        CommandIDs::loadFile, CommandIDs::playSlot (slotIndex), CommandIDs::renameSlot, CommandIDs::clearSlot,
        CommandIDs::trimSilence, CommandIDs::resetTrim, CommandIDs::leftChannel, CommandIDs::rightChannel,
        CommandIDs::mixChannels, CommandIDs::gainUp, CommandIDs::gainDown, CommandIDs::resetGain,
        CommandIDs::locateFile, CommandIDs::zoomToKeptPart, CommandIDs::showMenu,
        CommandIDs::playSourceSlot (slotIndex) });

    // There is one swap entry for every slot, this one included; getCommandInfo greys and ticks
    // this slot's own entry.
    for (int i = 0; i < BankDocument::numSlots; ++i)
        commands.add (CommandIDs::moveToSlot (i));
}

bool SlotCommands::describePlayOrSwap (juce::CommandID command, juce::ApplicationCommandInfo& info) const
{
    if (command == CommandIDs::playSlot (slotIndex))
    {
        // Active on an empty slot too: its key says that the slot is empty.
        info.shortName = preview.isPlayingOrStarting() ? "Stop" : "Play";
        return true;
    }

    if (command == CommandIDs::playSourceSlot (slotIndex))
    {
        // While the written sample plays, the item still reads "Play source", because toggling
        // with another kind switches over rather than stopping.
        const auto playsSource = preview.isPlayingOrStarting() && preview.getKind() == SlotPreview::Kind::source;
        info.shortName = playsSource ? "Stop source" : "Play source";
        return true;
    }

    if (isMove (command))
    {
        // The slot's own entry is greyed and ticked, so slot 3's menu marks "slot 3" and offers
        // the rest.
        info.setActive (command != CommandIDs::moveToSlot (slotIndex));
        info.setTicked (command == CommandIDs::moveToSlot (slotIndex));
        return true;
    }

    return false;
}

void SlotCommands::getCommandInfo (juce::CommandID command, juce::ApplicationCommandInfo& info) const
{
    // The table's shared name and keys are filled in first; the code below then overrides the
    // active state, the tick or the short name.
    CommandTable::describe (command, info);

    if (describePlayOrSwap (command, info))
        return;

    const auto& slot = document.getSlot (slotIndex);
    const auto loaded = slot.isLoaded();

    switch (command)
    {
        case CommandIDs::renameSlot: info.setActive (actions.canRename()); break;
        case CommandIDs::locateFile: info.setActive (loaded && ! slot.getFile().existsAsFile()); break;
        // Clear stays active while a load is under way, not only once a sample is loaded.
        case CommandIDs::clearSlot: info.setActive (loaded || loader.isLoading()); break;
        case CommandIDs::trimSilence: info.setActive (loaded); break;
        case CommandIDs::resetTrim: info.setActive (slot.isTrimmed()); break;
        case CommandIDs::zoomToKeptPart:
            // The same key shows the whole source again.
            info.setActive (actions.isZoomed() || actions.canZoomToKeptPart());

            if (actions.isZoomed())
                info.shortName = "Show whole source";

            break;
        case CommandIDs::leftChannel:
        case CommandIDs::rightChannel:
        case CommandIDs::mixChannels:
            // A mono source has one signal to make the sample of.
            info.setActive (loaded && slot.measured.numChannels >= 2);
            info.setTicked (loaded && slot.channel == channelOf (command));
            break;
        // Each gain direction is greyed once the gain has reached its bound on that side.
        case CommandIDs::gainUp: info.setActive (loaded && slot.gainDecibels < BankSlot::maxGainDecibels); break;
        case CommandIDs::gainDown: info.setActive (loaded && slot.gainDecibels > BankSlot::minGainDecibels); break;
        case CommandIDs::resetGain:
            // Reset stays active for any non-zero gain, even on an unloaded slot, and shows the
            // gain after the name, such as " (−6 dB)".
            info.setActive (slot.gainDecibels != 0.0f);

            if (slot.gainDecibels != 0.0f)
                info.shortName << " (" << SlotCommands::gainText (slot.gainDecibels) << ")";

            break;
        default: break;
    }
}

bool SlotCommands::perform (juce::CommandID command)
{
    if (command == CommandIDs::playSlot (slotIndex))
    {
        actions.togglePlayback();
        return true;
    }

    if (command == CommandIDs::playSourceSlot (slotIndex))
    {
        actions.playSource();
        return true;
    }

    if (isMove (command))
    {
        // Subtracting the base gives the other slot's index, so moveToSlot (5) swaps with slot
        // index 5.
        document.swapSlots (slotIndex, (int) (command - CommandIDs::moveToSlot (0)));
        return true;
    }

    switch (command)
    {
        case CommandIDs::loadFile: actions.browse(); break;
        case CommandIDs::locateFile: actions.locate(); break;
        case CommandIDs::renameSlot: actions.rename(); break;
        case CommandIDs::clearSlot: actions.clear(); break;
        case CommandIDs::trimSilence: actions.trimSilence(); break;
        case CommandIDs::zoomToKeptPart: actions.toggleZoom(); break;
        case CommandIDs::showMenu: actions.showMenu(); break;
        case CommandIDs::resetTrim:
            // The kept range goes back to the whole measured length, as one named undo step; for
            // index 2 this reads "Reset trim of slot 3".
            document.setKeptRange (slotIndex, { 0, document.getSlot (slotIndex).measured.lengthInSamples },
                                   document.beginStep ("Reset trim of slot " + juce::String (slotIndex + 1)));
            break;
        case CommandIDs::leftChannel:
        case CommandIDs::rightChannel:
        case CommandIDs::mixChannels: actions.chooseChannel (channelOf (command)); break;
        case CommandIDs::gainUp:
        case CommandIDs::gainDown:
        case CommandIDs::resetGain:
        {
            const auto gain = document.getSlot (slotIndex).gainDecibels;
            // Reset adds the negated gain, so −4.5 dB plus 4.5 gives 0. The steps rely on
            // getCommandInfo greying them at the limits.
            const auto change = command == CommandIDs::gainUp   ? BankSlot::gainStepDecibels
                              : command == CommandIDs::gainDown ? -BankSlot::gainStepDecibels
                                                                : -gain;
            document.setGain (slotIndex, gain + change);
            break;
        }
        default: return false;
    }

    return true;
}

juce::PopupMenu SlotCommands::createMenu() const
{
    juce::PopupMenu menu;
    // Without a manager, a debug build stops on the assertion and a release build returns an empty
    // menu.
    jassert (commandManager != nullptr);

    if (commandManager == nullptr)
        return menu;

    auto& commands = *commandManager;
    const auto loaded = document.getSlot (slotIndex).isLoaded();

    addCommandItem (menu, commands, CommandIDs::loadFile);

    // Offered while the slot's file is gone from where it was loaded.
    if (loaded && ! document.getSlot (slotIndex).getFile().existsAsFile())
        addCommandItem (menu, commands, CommandIDs::locateFile);
    // The number key says that an empty slot is empty; the menu greys Play instead.
    addCommandItem (menu, commands, CommandIDs::playSlot (slotIndex), loaded);
    addCommandItem (menu, commands, CommandIDs::playSourceSlot (slotIndex), loaded);
    addCommandItem (menu, commands, CommandIDs::renameSlot);
    addCommandItem (menu, commands, CommandIDs::clearSlot);

    juce::PopupMenu places;

    for (int i = 0; i < BankDocument::numSlots; ++i)
        addCommandItem (places, commands, CommandIDs::moveToSlot (i));

    // The swap submenu is disabled for an empty slot, even though the swap commands themselves
    // stay active.
    menu.addSubMenu ("Swap with slot", places, loaded);

    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::trimSilence);
    addCommandItem (menu, commands, CommandIDs::resetTrim);
    addCommandItem (menu, commands, CommandIDs::zoomToKeptPart);

    menu.addSeparator();

    for (const auto command : { CommandIDs::leftChannel, CommandIDs::rightChannel, CommandIDs::mixChannels })
        addCommandItem (menu, commands, command);

    menu.addSeparator();

    for (const auto command : { CommandIDs::gainUp, CommandIDs::gainDown, CommandIDs::resetGain })
        addCommandItem (menu, commands, command);

    return menu;
}

juce::String SlotCommands::gainText (float decibels)
{
    // A true minus sign, as the slot's other levels show.
    const auto text = juce::String (std::abs (decibels), decibels == std::floor (decibels) ? 0 : 1) + " dB";
    // A whole number shows no decimals and any other value shows one. So −6 gives a U+2212 sign
    // and "6 dB", 1.5 gives "+1.5 dB", and zero gives "+0 dB".
    return (decibels < 0.0f ? juce::String::charToString ((juce::juce_wchar) 0x2212) : juce::String ("+")) + text;
}
} // namespace Vesk
