#pragma once

#include "editor/UserSettings.h"
#include "style/KelpoLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace Vesk
{
/** "Audio output...": the framework's device selector (output device, sample rate, buffer size) in the
    program's light style. What the user chooses here is remembered in the settings as it is made. */
class AudioOutputPanel : public juce::Component,
                         private juce::ChangeListener
{
public:
    AudioOutputPanel (juce::AudioDeviceManager&, UserSettings&);
    ~AudioOutputPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Opens the panel in a dialog window of its own, centred over the component. The dialog deletes itself
        when closed; the caller may close it sooner through the pointer. */
    static juce::DialogWindow* showDialog (juce::AudioDeviceManager&, UserSettings&, juce::Component& centredOver);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::AudioDeviceManager& deviceManager;
    UserSettings& settings;
    KelpoLookAndFeel lookAndFeel;
    juce::AudioDeviceSelectorComponent selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutputPanel)
};
} // namespace Vesk
