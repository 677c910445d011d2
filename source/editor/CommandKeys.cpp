#include "editor/CommandKeys.h"

#include "slot/CommandTable.h"

namespace Vesk
{
CommandKeys::CommandKeys (juce::ApplicationCommandManager& manager, juce::Component& editorComponent,
                          juce::ApplicationCommandTarget& target)
    : commands (manager),
      editor (editorComponent),
      editorTarget (target)
{
}

CommandKeys::~CommandKeys()
{
    if (window != nullptr)
        window->removeKeyListener (this);
}

void CommandKeys::listenAtWindow()
{
    // The keys are heard where they all arrive: at the window, the editor itself when it has none.
    auto* topLevel = editor.getTopLevelComponent();

    if (topLevel == window.getComponent())
        return;

    if (window != nullptr)
        window->removeKeyListener (this);

    window = topLevel;
    window->addKeyListener (this);
}

bool CommandKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const EditorAsTarget target (*this);

    // Without a component to tell, a key whose command can't be done now passes on quietly, with no alert sound.
    return commands.getKeyMappings()->keyPressed (key, nullptr);
}

bool CommandKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // The Menu key never comes as a key press, only as a key going down: it is given to the mappings as one.
    const auto menuKey = CommandTable::menuKey();

    if (! isKeyDown || ! menuKey.isValid() || ! juce::KeyPress::isKeyCurrentlyDown (menuKey.getKeyCode()))
        return false;

    const EditorAsTarget target (*this);
    return commands.getKeyMappings()->keyPressed (menuKey, nullptr);
}

CommandKeys::EditorAsTarget::EditorAsTarget (const CommandKeys& keys)
    : commands (keys.commands),
      unfocused (! keys.editor.hasKeyboardFocus (true))
{
    if (unfocused)
        commands.setFirstCommandTarget (&keys.editorTarget);
}

CommandKeys::EditorAsTarget::~EditorAsTarget()
{
    if (unfocused)
        commands.setFirstCommandTarget (nullptr);
}
} // namespace Vesk
