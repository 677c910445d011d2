#include "editor/AudioOutputPanel.h"

#include <algorithm>

namespace Vesk
{
AudioOutputPanel::AudioOutputPanel (juce::AudioDeviceManager& manager, UserSettings& userSettings)
    : deviceManager (manager),
      settings (userSettings),
      selector (manager, 0, 0, 2, 2, false, false, true, false)
{
    lookAndFeel.useLightScheme();
    setLookAndFeel (&lookAndFeel);

    // With no device open (none was found at start) no type is current, and the selector would offer nothing
    // but an empty list of types: show the first type's devices, or that it has none.
    const auto& types = deviceManager.getAvailableDeviceTypes();
    const auto current = deviceManager.getCurrentAudioDeviceType();

    if (! types.isEmpty()
        && std::none_of (types.begin(), types.end(),
                         [&current] (auto* type) { return type->getTypeName() == current; }))
        deviceManager.setCurrentAudioDeviceType (types.getFirst()->getTypeName(), true);

    addAndMakeVisible (selector);
    deviceManager.addChangeListener (this);
    setSize (480, 240);
}

AudioOutputPanel::~AudioOutputPanel()
{
    deviceManager.removeChangeListener (this);
    setLookAndFeel (nullptr);
}

void AudioOutputPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void AudioOutputPanel::resized()
{
    selector.setBounds (getLocalBounds().reduced (8));
}

void AudioOutputPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only changes made while the panel is open are the user's; a device that went away is not a choice, and
    // neither is none at all.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return;

    if (auto state = deviceManager.createStateXml())
        settings.setAudioOutput (*state);
}

juce::DialogWindow* AudioOutputPanel::showDialog (juce::AudioDeviceManager& manager, UserSettings& userSettings,
                                                  juce::Component& centredOver)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new AudioOutputPanel (manager, userSettings));
    options.dialogTitle = "Audio output";
    options.dialogBackgroundColour = juce::Colours::white;
    options.componentToCentreAround = &centredOver;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}
} // namespace Vesk
