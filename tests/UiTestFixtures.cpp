/*
 * Shared helpers for GUI tests: temporary folders, WAV and junk files, components painted to
 * images, and pixel counts and bounds. It also builds synthetic mouse and key events and hands
 * them straight to component handlers, with no desktop dispatch. runUntil pumps the message loop
 * until a condition holds or time runs out, and most waiting helpers here are built on it.
 * waitUntil only sleeps, so it suits conditions set by other threads without messages. slotOf and
 * waveformOf find a KelpoAppWindow's parts by component name.
 */
#include "UiTestFixtures.h"

#include "TestAudioFiles.h"

#include <chrono>
#include <memory>
#include <thread>

namespace UiTestFixtures
{
TempFolder::TempFolder()
    : folder (juce::File::createTempFile ("kelpo-ui"))
{
    // createTempFile only gives an unused name, which is made into a directory here.
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

ShownOnDesktop::ShownOnDesktop (juce::Component& c)
    : component (c)
{
    // A desktop peer with no style flags, so the component is shown on screen while the object
    // lives.
    component.addToDesktop (0);
    component.setVisible (true);
}

ShownOnDesktop::~ShownOnDesktop()
{
    component.removeFromDesktop();
}

// sample is called once for each channel and index, channel by channel.
juce::AudioBuffer<float> makeSignal (int channels, int length, const std::function<float (int, int)>& sample)
{
    juce::AudioBuffer<float> buffer (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i, sample (channel, i));

    return buffer;
}

juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                     const juce::StringPairArray& metadata)
{
    juce::WavAudioFormat format;
    // Always written as 24-bit WAV.
    return Vesk::TestAudioFiles::writeAudioFile (format, file, samples, sampleRate, 24, metadata);
}

juce::File writeJunk (const juce::File& file)
{
    // Plain text, so any audio reader that opens the file has to reject it.
    file.replaceWithText ("this is not audio, whatever its name says");
    return file;
}

juce::Image paintToImage (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // The background is filled first so that translucent painting is blended onto a known colour,
    // which pixel comparisons can count on.
    g.fillAll (background);
    // The whole tree is painted, children included.
    component.paintEntireComponent (g, true);
    return image;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes are never equal.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) == colour)
                ++count;

    return count;
}

juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Rectangle<int> bounds;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != background)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

void click (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                  juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                  &component, now, centre, now, 1, false);
    // The handlers are called directly with the same event at the centre, so the component needs
    // no desktop peer.
    component.mouseDown (event);
    component.mouseUp (event);
}

// downAt is where the press began, which the receiving component can compare with at. clicks sets
// the click count.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> at, juce::Point<float> downAt, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             juce::ModifierKeys::leftButtonModifier,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             now,
             downAt,
             now,
             clicks,
             false };
}

juce::Component& pressedAt (juce::Component& component, juce::Point<float> at)
{
    auto* pressed = component.getComponentAt (at);
    // Falls back to the component itself when getComponentAt finds nothing at the point.
    return pressed != nullptr ? *pressed : component;
}

void drag (juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    auto& pressed = pressedAt (component, from);
    // Points arrive in the outer component's coordinates and are converted into those of the
    // component that was pressed.
    const auto local = [&] (juce::Point<float> point) { return pressed.getLocalPoint (&component, point); };

    pressed.mouseDown (mouseAt (pressed, local (from), local (from)));
    // One step at the midpoint, then the target. Every event carries from as its mouse-down
    // position.
    pressed.mouseDrag (mouseAt (pressed, local ((from + to) / 2.0f), local (from)));
    pressed.mouseDrag (mouseAt (pressed, local (to), local (from)));
    pressed.mouseUp (mouseAt (pressed, local (to), local (from)));
}

void doubleClick (juce::Component& component, juce::Point<float> at)
{
    auto& pressed = pressedAt (component, at);
    const auto local = pressed.getLocalPoint (&component, at);
    pressed.mouseDoubleClick (mouseAt (pressed, local, local, 2));
}

void typeKeys (juce::TextEditor& editor, const juce::String& characters)
{
    // Each character becomes a key press whose code and text character are that character, with no
    // modifiers.
    for (const auto character : characters)
        editor.keyPressed (juce::KeyPress ((int) character, {}, character));
}

bool commitEdit (juce::Label& label)
{
    auto* editor = label.getCurrentTextEditor();

    if (editor == nullptr)
        return false;

    // The editor reports Return through a posted message.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    return runUntil ([&label] { return ! label.isBeingEdited(); }, 1000);
}

bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The deadline is on the 32-bit millisecond counter.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // Each pass runs posted messages and timers for up to 10 ms before the condition is
        // checked again.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

bool deliverPostedMessages (int timeoutMs)
{
    // Messages are delivered in the order they were posted: the last one posted comes after the rest.
    auto delivered = std::make_shared<bool> (false);
    // The flag is shared, so it still exists if the wait times out and the message runs
    // afterwards.
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return runUntil ([delivered] { return *delivered; }, timeoutMs);
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // This waits without dispatching messages, so a condition that needs the message thread
        // would never become true here.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
// Writes mono 16-bit noise of seconds × sampleRate samples, rounded down, in blocks of 65536. For
// example, 2.5 s at 44100 Hz gives 110250 samples: one full block plus 44714 samples. Every block
// repeats the same noise.
juce::File writeLongWav (const juce::File& file, double seconds, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, 16, {}, 0));
    jassert (writer != nullptr);

    if (writer == nullptr)
        return file;

    stream.release(); // the writer owns it now

    const auto block = Vesk::TestAudioFiles::makeNoise (1, 65536, 0.5f);
    const auto total = (juce::int64) (seconds * sampleRate);

    for (juce::int64 done = 0; done < total; done += block.getNumSamples())
        writer->writeFromAudioSampleBuffer (block, 0,
                                            (int) juce::jmin ((juce::int64) block.getNumSamples(), total - done));

    return file;
}

Vesk::SampleComponent& slotOf (Vesk::KelpoAppWindow& editor, int index)
{
    // Slot names count from one, so index 0 is "slot1".
    return child<Vesk::SampleComponent> (editor, "slot" + juce::String (index + 1));
}

Vesk::SlotWaveform& waveformOf (Vesk::SampleComponent& slot)
{
    return child<Vesk::SlotWaveform> (slot, "waveform");
}

bool loadAndWait (Vesk::SampleComponent& slot, const juce::File& file)
{
    slot.loadFile (file);
    return runUntil ([&slot] { return ! slot.isLoading(); }, 30000);
}

bool answerQuestion (const juce::String& button)
{
    juce::Component* modal = nullptr;

    // modal is set inside the condition, so it holds the component that ended the wait.
    if (! runUntil ([&modal] { return (modal = juce::Component::getCurrentlyModalComponent()) != nullptr; }))
        return false;

    auto* asked = dynamic_cast<juce::AlertWindow*> (modal);

    // A modal component that is not an AlertWindow counts as no question.
    if (asked == nullptr)
        return false;

    asked->triggerButtonClick (button);
    // Succeeds only once no modal component remains.
    return runUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
}

bool exportAndWait (Vesk::KelpoAppWindow& editor, const juce::File& exportFolder)
{
    editor.exportBankTo (exportFolder);
    return runUntil ([&editor] { return ! editor.isExporting(); }, 120000);
}

bool waitUntilReady (Vesk::SlotPreview& preview)
{
    return runUntil ([&preview] { return preview.isReady(); }, 20000);
}

bool waitForLoadJobs()
{
    // The pool is the one instance shared through SharedResourcePointer by every user of
    // juce::ThreadPool in the process.
    const juce::SharedResourcePointer<juce::ThreadPool> pool;

    if (! runUntil ([&pool] { return pool->getNumJobs() == 0; }, 30000))
        return false;

    // A finished job has posted its result already: once a message posted now arrives, so has that.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    // A message posted after the jobs finish arrives after any result they posted, so its delivery
    // means those results have arrived too.
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return runUntil ([delivered] { return delivered->load(); });
}

bool waitForSlots (Vesk::KelpoAppWindow& editor)
{
    // Jobs and posted results are waited for first, and then until no slot is loading.
    return waitForLoadJobs()
        && runUntil (
               [&editor]
               {
                   for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
                       if (slotOf (editor, i).isLoading())
                           return false;

                   return true;
               });
}

std::map<juce::String, std::string> filesBelow (const juce::File& folder)
{
    std::map<juce::String, std::string> files;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
    {
        if (entry.isDirectory())
        {
            // Folders are keyed by relative path with a trailing "/" and empty contents, so
            // comparing two maps compares both the tree and each file's bytes.
            files[entry.getRelativePathFrom (folder) + "/"] = {};
        }
        else
        {
            juce::MemoryBlock bytes;
            entry.loadFileAsData (bytes);
            files[entry.getRelativePathFrom (folder)].assign (static_cast<const char*> (bytes.getData()),
                                                              bytes.getSize());
        }
    }

    return files;
}
} // namespace UiTestFixtures
