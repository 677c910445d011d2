#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Adds the command to the menu as PopupMenu::addCommandItem does (named, greyed and ticked as its target says
    now, performed through the manager), with its first key written as the program writes keys. Where the key
    still has something to say while the menu has nothing to do ("Nothing to undo"), canBeDoneNow greys the item. */
void addCommandItem (juce::PopupMenu&, juce::ApplicationCommandManager&, juce::CommandID, bool canBeDoneNow = true);

/** A key as the program's menus write it: "Ctrl+Shift+Z", "Del", "Space", "F2", "3". */
juce::String describeKey (const juce::KeyPress&);
