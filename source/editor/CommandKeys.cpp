#include "editor/CommandKeys.h"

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
