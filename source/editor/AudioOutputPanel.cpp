#include "editor/AudioOutputPanel.h"

#include <algorithm>

namespace Vesk
{
AudioOutputPanel::AudioOutputPanel (AudioOutputs& audioOutputs, UserSettings& userSettings)
    : outputs (audioOutputs),
      deviceManager (audioOutputs.getDeviceManager()),
      settings (userSettings)
{
    lookAndFeel.useLightScheme();
    setLookAndFeel (&lookAndFeel);

    message.setComponentID ("message");
    message.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (message);

    closeButton.setComponentID ("close");
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);

    rescan();
    deviceManager.addChangeListener (this);
    setSize (480, 276);
}

AudioOutputPanel::~AudioOutputPanel()
{
    deviceManager.removeChangeListener (this);
    selector.reset();
    setLookAndFeel (nullptr);
}

void AudioOutputPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void AudioOutputPanel::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto bottom = area.removeFromBottom (28);
    area.removeFromBottom (8);
    closeButton.setBounds (bottom.removeFromRight (80));

    if (selector.has_value())
    {
        selector->setBounds (area);
        message.setBounds (bottom.withTrimmedRight (8));
    }
    else
    {
        message.setBounds (area.reduced (16, 0));
    }
}

void AudioOutputPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only changes made while the panel is open are the user's; a device that went away is not a choice, and
    // neither is none at all.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        if (auto state = deviceManager.createStateXml())
            settings.setAudioOutput (*state);

    rescan();
}

void AudioOutputPanel::timerCallback()
{
    rescan();
}

void AudioOutputPanel::rescan()
{
    const auto typesChanged = outputs.rescan (settings.getAudioOutput().get());
    const auto anyOutput = outputs.hasAnyOutput();

    if (! anyOutput)
        selector.reset();
    else if (typesChanged || ! selector.has_value())
        showSelector();

    const auto aside = outputs.getReasonsOfKindsAside();

    if (anyOutput)
        message.setText (aside.isEmpty() ? juce::String() : aside.joinIntoString (". ") + ".",
                         juce::dontSendNotification);
    else
        message.setText ("No audio output.\n" + outputs.whyNoOutput() + "\nOne is shown here as soon as it appears.",
                         juce::dontSendNotification);

    message.setJustificationType (anyOutput ? juce::Justification::centredLeft : juce::Justification::centred);

    if (! anyOutput || ! aside.isEmpty())
        startTimer (rescanPeriodMs);
    else
        stopTimer();

    resized();
}

void AudioOutputPanel::showSelector()
{
    // The selector lists the types it is made with, and keeps the one it shows.
    selector.reset();

    // With no device open no type is current, and the selector would offer nothing but an empty list of types:
    // show the first type with an output.
    const auto& types = deviceManager.getAvailableDeviceTypes();
    const auto current = deviceManager.getCurrentAudioDeviceType();

    if (std::none_of (types.begin(), types.end(), [&current] (auto* type) { return type->getTypeName() == current; }))
        if (const auto withOutput = std::find_if (types.begin(), types.end(),
                                                  [] (auto* type) { return ! type->getDeviceNames (false).isEmpty(); });
            withOutput != types.end())
            deviceManager.setCurrentAudioDeviceType ((*withOutput)->getTypeName(), true);

    selector.emplace (deviceManager, 0, 0, AudioOutputs::numOutputChannels, AudioOutputs::numOutputChannels, false,
                      false, true, false);
    selector->setComponentID ("selector");
    addAndMakeVisible (*selector);
}

void AudioOutputPanel::close()
{
    // As the title bar's close button does: the dialog hides, and its modal state ends and deletes it.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->closeButtonPressed();
}

juce::DialogWindow* AudioOutputPanel::showDialog (AudioOutputs& outputs, UserSettings& userSettings,
                                                  juce::Component& centredOver)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new AudioOutputPanel (outputs, userSettings));
    options.dialogTitle = "Audio output";
    options.dialogBackgroundColour = juce::Colours::white;
    options.componentToCentreAround = &centredOver;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}
} // namespace Vesk
