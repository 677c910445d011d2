#pragma once

#include "editor/AudioOutputs.h"
#include "editor/UserSettings.h"
#include "style/KelpoLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <optional>

namespace Vesk
{
/** "Audio output...": the framework's device selector (output device, sample rate, buffer size) in the
    program's light style, with a Close button. Without any output it says why instead, and it looks for one
    while it is open. What the user chooses here is remembered in the settings as it is made. */
class AudioOutputPanel : public juce::Component,
                         private juce::ChangeListener,
                         private juce::Timer
{
public:
    AudioOutputPanel (AudioOutputs&, UserSettings&);
    ~AudioOutputPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Opens the panel in a dialog window of its own, centred over the component. The dialog deletes itself
        when closed; the caller may close it sooner through the pointer. */
    static juce::DialogWindow* showDialog (AudioOutputs&, UserSettings&, juce::Component& centredOver);

    /** How often the open panel looks for an output while one may yet appear: a sound card plugged in or a
        JACK server started tells the device manager nothing. */
    static constexpr int rescanPeriodMs = 2000;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void rescan();
    void showSelector();
    void close();

    AudioOutputs& outputs;
    juce::AudioDeviceManager& deviceManager;
    UserSettings& settings;
    KelpoLookAndFeel lookAndFeel;
    std::optional<juce::AudioDeviceSelectorComponent> selector; // made again when the types change
    juce::Label message;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutputPanel)
};
} // namespace Vesk
