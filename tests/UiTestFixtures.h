#pragma once

#include "editor/KelpoAppWindow.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace UiTestFixtures
{
/** A fresh folder under the system's temp folder, deleted with everything in it at scope end. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

/** Puts a component on the desktop as its own window, as mouse hit tests and keyboard focus need,
    and takes it off again at scope end. */
class ShownOnDesktop
{
public:
    explicit ShownOnDesktop (juce::Component& component);
    ~ShownOnDesktop();

private:
    juce::Component& component;

    JUCE_DECLARE_NON_COPYABLE (ShownOnDesktop)
};

/** channels × length samples, each one given by the function of (channel, index). */
juce::AudioBuffer<float> makeSignal (int channels, int length, const std::function<float (int, int)>& sample);

/** Writes the samples as a 24-bit WAV file, with the metadata chunks if any, and returns the file. */
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate = 44100.0,
                     const juce::StringPairArray& metadata = {});

/** Writes bytes that no audio format can read. */
juce::File writeJunk (const juce::File& file);

/** Paints the component and its children into an opaque image, over the given background. */
juce::Image paintToImage (juce::Component& component, juce::Colour background = juce::Colours::white);

/** Pixels of the area that are exactly the colour. */
/** The same size, and every pixel the same. */
bool sameImages (const juce::Image& a, const juce::Image& b);

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour);

/** Pixels of the area whose colour differs from the background. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background);

/** A left click in the middle of the component, delivered straight to its mouse handlers.
    The component must be showing on the desktop. */
void click (juce::Component& component);

/** A left-button mouse event at the point, of a press made at downAt, for the component's handlers. */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> at, juce::Point<float> downAt, int clicks = 1);

/** The component, or the child of it, that a press at the point reaches. */
juce::Component& pressedAt (juce::Component& component, juce::Point<float> at);

/** A press on the point, a drag to the other and a release there, delivered straight to the handlers of what the
    press reaches (pressedAt). */
void drag (juce::Component& component, juce::Point<float> from, juce::Point<float> to);

/** A double click on the point, delivered straight to the handlers of what it reaches (pressedAt). */
void doubleClick (juce::Component& component, juce::Point<float> at);

/** Sends one key press per character, as typing does. */
void typeKeys (juce::TextEditor& editor, const juce::String& characters);

/** Presses Return in a label's editor and waits for the label to take the text and close it. */
bool commitEdit (juce::Label& label);

/** Keeps the message loop running until the condition holds or the time is up. */
bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop until every message posted so far has been delivered, so that a test can tell
    that something it waits not to happen did not. */
bool deliverPostedMessages (int timeoutMs = 5000);

/** Waits, without the message loop, until the condition that another thread makes true holds or the time is up. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Writes a long mono 16-bit WAV file of repeated noise, block by block, and returns the file. */
juce::File writeLongWav (const juce::File& file, double seconds, double sampleRate);

/** The child with this component ID. A missing child, or one of another type, fails the test (by throwing). */
template <typename ComponentType>
ComponentType& child (juce::Component& parent, const juce::String& id)
{
    if (auto* found = dynamic_cast<ComponentType*> (parent.findChildWithID (id)))
        return *found;

    throw std::runtime_error ("no child with the ID \"" + id.toStdString() + "\" of the expected type");
}

/** Slot index (0 to 7) of the editor. */
Vesk::SampleComponent& slotOf (Vesk::KelpoAppWindow& editor, int index);

/** The slot's waveform, which lies over the slot (in the slot's coordinates). */
Vesk::SlotWaveform& waveformOf (Vesk::SampleComponent& slot);

/** Loads the file into the slot and runs the message loop until the load has finished. */
bool loadAndWait (Vesk::SampleComponent& slot, const juce::File& file);

/** Starts the editor's export and runs the message loop until it has finished. */
bool exportAndWait (Vesk::KelpoAppWindow& editor, const juce::File& exportFolder);

/** Waits until the slots' shared load pool has no jobs and their results have been delivered. */
bool waitForLoadJobs();

/** Waits until what the slot's preview was asked to play is made far enough to be heard, its maker being a
    thread of its own. */
bool waitUntilReady (Vesk::SlotPreview& preview);

/** Waits until every load started on the editor's slots has finished and been shown. */
bool waitForSlots (Vesk::KelpoAppWindow& editor);

/** Everything below the folder, hidden files included, by relative path: a file with its bytes, a folder
    (its path ending in "/") with none. */
std::map<juce::String, std::string> filesBelow (const juce::File& folder);

/** Answers the question a window shows (the modal alert window) with the button, once it is shown, and waits for
    it to go; false when none came. */
bool answerQuestion (const juce::String& button);
} // namespace UiTestFixtures
