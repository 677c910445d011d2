/*
 * Adds command items to popup menus with the program's own key wording, and writes that wording.
 * addCommandItem lets the framework add the item, then takes the menu's last item as that item and
 * rewrites its shortcut text and enabled state through describeKey.
 */
#include "style/CommandMenuItem.h"

void addCommandItem (juce::PopupMenu& menu, juce::ApplicationCommandManager& commands, juce::CommandID command,
                     bool canBeDoneNow)
{
    menu.addCommandItem (&commands, command);

    juce::PopupMenu::Item* added = nullptr;

    // The iterator yields items in order, so the one just added is the last it gives; an empty
    // menu leaves added null.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        added = &it.getItem();

    // An unregistered command adds nothing.
    if (added == nullptr || added->itemID != command)
        return;

    // Set here, the framework's own wording ("ctrl + Z, ctrl + Y") is not used.
    const auto keys = commands.getKeyMappings()->getKeyPressesAssignedToCommand (command);
    added->shortcutKeyDescription = keys.isEmpty() ? juce::String() : describeKey (keys.getFirst());
    // An item its target already greys stays greyed, whatever canBeDoneNow says.
    added->isEnabled = added->isEnabled && canBeDoneNow;
}

juce::String describeKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    juce::String text;

    if (mods.isCtrlDown())
        text << "Ctrl+";

    if (mods.isShiftDown())
        text << "Shift+";

    if (mods.isAltDown())
        text << "Alt+";

    // Modifiers come first, in the order Ctrl, Shift, Alt; named keys are matched by code before
    // the framework's own wording is used.
    static const std::pair<int, const char*> names[] = {
        { juce::KeyPress::spaceKey, "Space" },
        { juce::KeyPress::deleteKey, "Del" },
        { juce::KeyPress::backspaceKey, "Backspace" },
        { juce::KeyPress::returnKey, "Return" },
        { juce::KeyPress::escapeKey, "Esc" },
        { juce::KeyPress::tabKey, "Tab" },
        { juce::KeyPress::leftKey, "Left" },
        { juce::KeyPress::rightKey, "Right" },
        { juce::KeyPress::upKey, "Up" },
        { juce::KeyPress::downKey, "Down" },
    };

    for (const auto& [code, name] : names)
        if (key.getKeyCode() == code)
            return text + name;

    // Letters, digits and function keys as the framework writes them, without its modifiers.
    return text + juce::KeyPress (key.getKeyCode()).getTextDescription();
}
