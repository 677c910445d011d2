#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A menu item with its action, and the key that does the same beside it ("Ctrl+Z"), as the program's menus show. */
inline juce::PopupMenu::Item makeMenuItem (const juce::String& text, bool isEnabled, std::function<void()> action,
                                           const juce::String& key = {}, bool isTicked = false)
{
    juce::PopupMenu::Item item (text);
    item.setEnabled (isEnabled).setTicked (isTicked).setAction (std::move (action));
    item.shortcutKeyDescription = key;
    return item;
}
