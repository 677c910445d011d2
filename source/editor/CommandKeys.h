#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vesk
{
/** The window's keys, given to the commands' key mappings: a key listener on the editor's top-level window, where
    the keys arrive after any text field has taken its own. While nothing in the editor has the focus (before the
    first click, when the window manager gave the window no focus event) the editor is the commands' first target,
    and a key whose command can't be done now passes on quietly. */
class CommandKeys : private juce::KeyListener
{
public:
    CommandKeys (juce::ApplicationCommandManager&, juce::Component& editor,
                 juce::ApplicationCommandTarget& editorTarget);
    ~CommandKeys() override;

    /** Listens at the editor's top-level window from now on (the editor itself while it has none): call when the
        editor's parents change. */
    void listenAtWindow();

    /** While one lives, the editor is the commands' first target if nothing in it has the focus: the manager would
        look for the commands outside it. */
    class EditorAsTarget
    {
    public:
        explicit EditorAsTarget (const CommandKeys&);
        ~EditorAsTarget();

    private:
        juce::ApplicationCommandManager& commands;
        const bool unfocused;

        JUCE_DECLARE_NON_COPYABLE (EditorAsTarget)
    };

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    juce::ApplicationCommandManager& commands;
    juce::Component& editor;
    juce::ApplicationCommandTarget& editorTarget;
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandKeys)
};
} // namespace Vesk
