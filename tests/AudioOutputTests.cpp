#include "UiTestFixtures.h"

#include "editor/AudioOutputPanel.h"
#include "editor/AudioOutputs.h"
#include "style/StatusLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace UiTestFixtures;

namespace
{
/** The outputs a stand-in kind has plugged in: what its next scan finds. */
using Plugged = std::shared_ptr<juce::StringArray>;

/** An output that plays nowhere: it opens, and takes a callback without ever calling it. */
class SilentDevice : public juce::AudioIODevice
{
public:
    SilentDevice (const juce::String& deviceName, const juce::String& type)
        : juce::AudioIODevice (deviceName, type)
    {
    }

    // Closing here stops any held callback, so that callback is told it stopped before the device
    // is gone.
    ~SilentDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    // Accepts any channels, rate and buffer size; it only remembers which outputs were asked for,
    // and an empty string reports success.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        activeOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    // A second start while a callback is held is ignored, as is a null callback, so
    // audioDeviceAboutToStart is sent once per start.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (callback == nullptr && newCallback != nullptr)
        {
            callback = newCallback;
            callback->audioDeviceAboutToStart (this);
        }
    }

    void stop() override
    {
        // The callback field is cleared before audioDeviceStopped runs, so a stop reached again,
        // from close or the destructor, does nothing.
        if (auto* stopped = std::exchange (callback, nullptr))
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 16; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

/** A device type whose outputs are those plugged in at its last scan, as the framework's types see the machine. */
class PluggableType : public juce::AudioIODeviceType
{
public:
    PluggableType (const juce::String& name, Plugged pluggedIn)
        : juce::AudioIODeviceType (name),
          plugged (std::move (pluggedIn))
    {
    }

    // The shared list is copied only here, so names added to it stay unseen until the next scan,
    // as with a real type.
    void scanForDevices() override { outputs = *plugged; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        // The type only has outputs, so every input list is empty.
        return wantInputNames ? juce::StringArray() : outputs;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // Index of the device's name in the last scan's outputs, or -1 for null, for inputs, or
        // for a name that scan did not find.
        return device == nullptr || asInput ? -1 : outputs.indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    // A name the last scan did not find gives null, so an output that appeared since then cannot
    // be opened until the next scan.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        // The device manager takes ownership.
        return outputs.contains (outputName) ? std::make_unique<SilentDevice> (outputName, getTypeName()).release()
                                             : nullptr;
    }

private:
    Plugged plugged;
    juce::StringArray outputs;
};

/** Two kinds as the machine has them: a card, always offered, and a server, offered while it runs. */
struct StandInKinds
{
    // Each kind's factory lambda captures this pointer, so every PluggableType made later reads
    // the same list the test edits.
    Plugged card = std::make_shared<juce::StringArray>();
    Plugged server = std::make_shared<juce::StringArray>();

    std::vector<Vesk::AudioOutputs::Kind> kinds() const
    {
        // The boolean differs between the two kinds: the tests below expect Card to be offered
        // even with nothing plugged, and Server only while its list is non-empty.
        return { { "Card", [p = card] { return std::make_unique<PluggableType> ("Card", p); }, true,
                   "No sound card was found", "No sound card was found" },
                 { "Server", [p = server] { return std::make_unique<PluggableType> ("Server", p); }, false,
                   "No server is running", "Server isn't running" } };
    }
};

/** A device manager with the stand-in kinds, and the panel's settings. */
struct OutputsRig
{
    explicit OutputsRig (const StandInKinds& standIns)
    {
        outputs.offer (standIns.kinds());
        // No inputs, two outputs, no saved state, and true so a default output is opened when one
        // exists.
        manager.initialise (0, 2, nullptr, true);
    }

    // The device is closed before the members are destroyed in reverse order, outputs first and
    // then the manager.
    ~OutputsRig() { manager.closeAudioDevice(); }

    juce::StringArray typeNames()
    {
        juce::StringArray names;

        for (auto* type : manager.getAvailableDeviceTypes())
            names.add (type->getTypeName());

        return names;
    }

    juce::String deviceName()
    {
        auto* device = manager.getCurrentAudioDevice();
        return device != nullptr ? device->getName() : juce::String();
    }

    // Declaration order matters: settings uses temp's folder and outputs holds manager, so each is
    // built after what it uses.
    TempFolder temp;
    Vesk::UserSettings settings { temp.getFile ("settings") };
    juce::AudioDeviceManager manager;
    Vesk::AudioOutputs outputs { manager };
};

/** The texts of every combo box below the component, and of their items. */
juce::StringArray comboTexts (juce::Component& component)
{
    juce::StringArray texts;

    // Depth first; each combo adds "shown: " with its current text, then each of its items, so the
    // displayed choice can be told apart from the listed ones.
    for (auto* c : component.getChildren())
    {
        if (auto* combo = dynamic_cast<juce::ComboBox*> (c))
        {
            texts.add ("shown: " + combo->getText());

            for (int i = 0; i < combo->getNumItems(); ++i)
                texts.add (combo->getItemText (i));
        }

        texts.addArray (comboTexts (*c));
    }

    return texts;
}

bool hasSelector (juce::Component& panel)
{
    // The panel is expected to have a child with the ID "selector" only when there is an output to
    // choose.
    return panel.findChildWithID ("selector") != nullptr;
}

juce::String messageOf (juce::Component& panel)
{
    return child<juce::Label> (panel, "message").getText();
}

// Three rescan periods: an output added just after one scan is still found by a later one, with
// margin.
constexpr int appearsWithinMs = 3 * Vesk::AudioOutputPanel::rescanPeriodMs;
} // namespace

TEST (AudioOutputPanel, WithoutAnyOutputSaysWhyAndOffersClose)
{
    // Both lists stay empty, so neither kind has an output when the rig starts.
    const StandInKinds standIns;
    OutputsRig rig (standIns);
    Vesk::AudioOutputPanel panel (rig.outputs, rig.settings);

    EXPECT_EQ (rig.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (hasSelector (panel)) << "no list of nothing to choose from";
    EXPECT_EQ (messageOf (panel), "No audio output.\n"
                                  "No sound card was found, and no server is running.\n"
                                  "One is shown here as soon as it appears.");

    auto& close = child<juce::TextButton> (panel, "close");
    EXPECT_TRUE (close.isVisible());
    EXPECT_TRUE (close.isEnabled());
    EXPECT_EQ (close.getButtonText(), "Close");
}

TEST (AudioOutputPanel, ShowsAnOutputAsSoonAsItAppearsWithoutMakingItTheUsersChoice)
{
    struct Case
    {
        const char* what;
        bool onTheServer;
        const char* output;
        const char* messageAfter; // what the panel says of the kinds still without an output
    };

    const Case cases[] = {
        { "a sound card plugged in", false, "USB card", "No server is running." },
        { "a server started", true, "system", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StandInKinds standIns;
        OutputsRig rig (standIns);
        Vesk::AudioOutputPanel panel (rig.outputs, rig.settings);
        // The output is added only after the panel exists, so only a rescan can find it.
        ASSERT_FALSE (hasSelector (panel));

        (c.onTheServer ? standIns.server : standIns.card)->add (c.output);

        // Waits for both the selector and the opened device, since finding the new output also
        // opens it.
        ASSERT_TRUE (runUntil ([&] { return hasSelector (panel) && rig.deviceName() == c.output; }, appearsWithinMs));
        EXPECT_TRUE (comboTexts (panel).contains (juce::String ("shown: ") + c.output))
            << comboTexts (panel).joinIntoString ("|");
        // Server is among the manager's types only in the server case, since that kind is offered
        // only while it has an output.
        EXPECT_EQ (rig.typeNames().contains ("Server"), c.onTheServer);
        EXPECT_EQ (messageOf (panel), c.messageAfter);

        // Lets messages posted by the device change run before the stored setting is checked.
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_EQ (rig.settings.getAudioOutput(), nullptr) << "the output that turned up, not one the user chose";

        // "<< none >>" chosen in the selector stays chosen while the panel keeps looking.
        auto none = rig.manager.getAudioDeviceSetup();
        // An empty outputDeviceName is the manager's setup with no output.
        none.outputDeviceName = {};
        ASSERT_EQ (rig.manager.setAudioDeviceSetup (none, true), "");
        // Waits a full rescan period and more, expecting no device: the panel's scans must not
        // reopen an output the user turned off.
        EXPECT_FALSE (
            runUntil ([&] { return rig.deviceName().isNotEmpty(); }, Vesk::AudioOutputPanel::rescanPeriodMs + 500));
    }
}

TEST (AudioOutputPanel, OffersAServerKindOnlyWhileItsServerRuns)
{
    StandInKinds standIns;
    // The card has its output before the rig starts, so initialise opens it.
    standIns.card->add ("Card out");
    OutputsRig rig (standIns);

    {
        Vesk::AudioOutputPanel panel (rig.outputs, rig.settings);
        ASSERT_TRUE (hasSelector (panel));
        // The server list is still empty, so only Card is offered.
        EXPECT_EQ (rig.typeNames(), juce::StringArray ("Card"));
        EXPECT_EQ (messageOf (panel), "No server is running.");

        // Started while the panel is open: seen without switching types back and forth.
        standIns.server->add ("system");
        ASSERT_TRUE (runUntil ([&] { return rig.typeNames().contains ("Server"); }, appearsWithinMs));
        // The selector is built from the types that exist when it is made, hence the second wait
        // for it to list Server.
        ASSERT_TRUE (runUntil ([&] { return comboTexts (panel).contains ("Server"); }))
            << "the selector lists the types it is made with: made again";
        EXPECT_EQ (messageOf (panel), "");
        // Adding the Server type leaves the current device on the card.
        EXPECT_EQ (rig.deviceName(), "Card out");

        // Switching the type opens the server's only output.
        rig.manager.setCurrentAudioDeviceType ("Server", true);
        ASSERT_EQ (rig.deviceName(), "system");
    }

    // Stopped while the output plays on it: the next look falls back on the card.
    standIns.server->clear();
    // This panel is made after the server list is cleared; by the time its constructor returns the
    // Server type is gone and the output is back on the card.
    Vesk::AudioOutputPanel panel (rig.outputs, rig.settings);
    EXPECT_EQ (rig.typeNames(), juce::StringArray ("Card"));
    EXPECT_EQ (rig.deviceName(), "Card out");
    EXPECT_FALSE (comboTexts (panel).contains ("Server"));
    EXPECT_EQ (messageOf (panel), "No server is running.");
}

TEST (AudioOutputDialogOnScreen, CloseClosesItWithOrWithoutAnOutput)
{
    // The same close button must work on a panel with nothing to choose and on one with a
    // selector.
    for (const auto withOutput : { false, true })
    {
        SCOPED_TRACE (withOutput ? "with an output" : "without");
        StandInKinds standIns;

        if (withOutput)
            standIns.card->add ("Card out");

        OutputsRig rig (standIns);
        juce::Component editor;
        editor.setSize (400, 300);

        // The SafePointer becomes null when the dialog deletes itself, which is how the close is
        // seen.
        juce::Component::SafePointer<juce::DialogWindow> dialog (
            Vesk::AudioOutputPanel::showDialog (rig.outputs, rig.settings, editor));
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (runUntil ([&] { return dialog != nullptr && dialog->isShowing(); }));

        auto& panel = *dialog->getContentComponent();
        EXPECT_EQ (hasSelector (panel), withOutput);

        auto& close = child<juce::TextButton> (panel, "close");
        ASSERT_TRUE (close.isShowing());
        close.triggerClick();

        EXPECT_TRUE (runUntil ([&] { return dialog == nullptr; })) << "the dialog deletes itself";

        if (dialog != nullptr)
            delete dialog.getComponent(); // before the device manager it shows
    }
}

TEST (AudioOutputAtStart, ARememberedOutputThatIsntThereIsNamedOnTheStatusLine)
{
    struct Case
    {
        const char* what;
        const char* rememberedType; // nullptr: nothing remembered
        const char* rememberedOutput;
        juce::StringArray card, server;
        const char* status;
        bool isFailure;
    };

    // Each case gives what was remembered, the outputs each kind has, the expected status line and
    // whether it shows a failure; an empty status means there was nothing to report.
    const Case cases[] = {
        { "the server stopped",
          "Server",
          "system",
          { "Card out" },
          {},
          "Server isn't running: using Card out (Card)",
          false },
        { "a card unplugged",
          "Card",
          "USB card",
          { "Card out" },
          {},
          "USB card isn't connected: using Card out (Card)",
          false },
        { "nothing at all",
          "Server",
          "system",
          {},
          {},
          "No audio output: Server isn't running, and no sound card was found",
          true },
        { "the server runs", "Server", "system", {}, { "system" }, "", false },
        { "the card is there", "Card", "Card out", { "Card out" }, { "system" }, "", false },
        { "nothing remembered, nothing there", nullptr, nullptr, {}, {}, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto settingsFolder = temp.getFile ("settings");

        if (c.rememberedType != nullptr)
        {
            // The remembered output is written in the DEVICESETUP form with the attribute names
            // the device manager reads back.
            juce::XmlElement state ("DEVICESETUP");
            state.setAttribute ("deviceType", c.rememberedType);
            state.setAttribute ("audioOutputDeviceName", c.rememberedOutput);
            Vesk::UserSettings (settingsFolder).setAudioOutput (state);
        }

        StandInKinds standIns;
        *standIns.card = c.card;
        *standIns.server = c.server;

        Vesk::KelpoAppWindow editor (settingsFolder);
        editor.getAudioOutputs().offer (standIns.kinds());
        editor.openAudioOutput();

        const auto& status = child<Vesk::StatusLine> (editor, "status");
        EXPECT_EQ (status.getText(), c.status);
        EXPECT_EQ (status.showsFailure(), c.isFailure);
        editor.shutdownAudio();
    }
}

TEST (AudioOutputs, TheMachinesKindsSayNothingOnTheStandardError)
{
    // Skipped where the JACK client library cannot be loaded, since the check is about what it
    // prints.
    if (! juce::DynamicLibrary().open ("libjack.so.0"))
        GTEST_SKIP() << "no JACK client library to keep quiet";

    // ALSA without devices: the test must not open the machine's sound card.
    const juce::String previousConfig (std::getenv ("ALSA_CONFIG_PATH") != nullptr ? std::getenv ("ALSA_CONFIG_PATH")
                                                                                   : "");
    setenv ("ALSA_CONFIG_PATH", KELPO_TEST_SOURCE_DIR "/no-audio-devices.conf", 1);

    const juce::TemporaryFile errors;
    // Anything still buffered goes to the real stderr before the redirect, so it cannot end up in
    // the file.
    std::fflush (stderr);
    // A duplicate of the original stderr, kept to restore it afterwards.
    const auto standardError = dup (STDERR_FILENO);
    const auto errorsFile = open (errors.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (errorsFile, 0);
    // From here everything written to descriptor 2, by the framework or by the audio libraries,
    // lands in the temporary file.
    dup2 (errorsFile, STDERR_FILENO);
    // Descriptor 2 now keeps the file open, so this descriptor is no longer needed.
    close (errorsFile);

    juce::StringArray typeNames, aside;
    {
        juce::AudioDeviceManager manager;
        Vesk::AudioOutputs outputs (manager);
        outputs.offer (Vesk::AudioOutputs::ofTheMachine());
        manager.initialise (0, 2, nullptr, true);
        // A further scan after initialise, so a later look at the kinds is also made under the
        // redirect.
        outputs.rescan (nullptr);

        for (auto* type : manager.getAvailableDeviceTypes())
            typeNames.add (type->getTypeName());

        // The reasons are read while the outputs object still exists.
        aside = outputs.getReasonsOfKindsAside();
        manager.closeAudioDevice();
    }

    // Flushes what was buffered into the file before stderr points back at the original.
    std::fflush (stderr);
    dup2 (standardError, STDERR_FILENO);
    close (standardError);

    // Restores ALSA_CONFIG_PATH as it was, unsetting it when it had been unset or empty.
    if (previousConfig.isEmpty())
        unsetenv ("ALSA_CONFIG_PATH");
    else
        setenv ("ALSA_CONFIG_PATH", previousConfig.toRawUTF8(), 1);

    EXPECT_EQ (errors.getFile().loadFileAsString(), "");
    EXPECT_TRUE (typeNames.contains ("ALSA"));
    // JACK must be offered exactly when no reason says its server isn't running.
    EXPECT_NE (typeNames.contains ("JACK"), aside.contains ("No JACK server is running"))
        << "JACK is offered while its server runs, and said not to run otherwise";
}
