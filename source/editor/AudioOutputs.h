#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <vector>

namespace Vesk
{
/** The kinds of audio output the device manager offers, and what to say when there is none.

    A kind that needs something running before it has an output (JACK, its server) stays out of the manager,
    and so out of "Audio output...", until a scan finds an output of it, and leaves again when its outputs go.
    The framework's types may scan only once, so a kind without outputs is scanned through a new type each
    time. Everything here runs on the message thread. */
class AudioOutputs
{
public:
    struct Kind
    {
        /** The name of the type that make() makes: "JACK". */
        juce::String typeName;

        std::function<std::unique_ptr<juce::AudioIODeviceType>()> make;

        /** In the manager even without an output: the manager needs a type to fall back on. */
        bool alwaysOffered = false;

        /** Why the kind has no output: "No sound card was found". */
        juce::String noOutputReason;

        /** A remembered output of this kind, when the kind has none: "JACK isn't running". */
        juce::String rememberedMissing;
    };

    explicit AudioOutputs (juce::AudioDeviceManager&);

    /** The machine's kinds: ALSA, always offered, and JACK where its library is installed (which is made to
        keep its messages off the standard error). Empty where the framework's own types serve. */
    static std::vector<Kind> ofTheMachine();

    /** Gives the manager its types, before its first use; one kind at least is always offered. Without
        this the manager makes the framework's types, all of them always offered. */
    void offer (std::vector<Kind>);

    /** Scans every type again, so that kinds come and go. When the first output appears, or the open one goes,
        opens the remembered output, or the default one. True when the offered types changed. */
    bool rescan (const juce::XmlElement* remembered);

    /** True while an offered type has an output. */
    bool hasAnyOutput();

    /** Why no type has an output, each kind's reason in one sentence; empty while one has. */
    juce::String whyNoOutput();

    /** The reasons of the kinds kept out of the manager for want of an output. */
    juce::StringArray getReasonsOfKindsAside() const;

    /** What to say of a remembered output that isn't the one open: "JACK isn't running: using ALSA default",
        or "No audio output: ..."; empty when it is open, or when nothing was remembered. */
    juce::String describeMissing (const juce::XmlElement* remembered);

    juce::AudioDeviceManager& getDeviceManager() noexcept { return manager; }

    static constexpr int numOutputChannels = 2;

private:
    struct Entry
    {
        Kind kind;
        juce::AudioIODeviceType* offered = nullptr; // owned by the manager
    };

    bool takeAsideIfGone (Entry&);
    bool offerIfFound (Entry&);
    void remove (juce::AudioIODeviceType&);
    void openIfNone (const juce::XmlElement* remembered);
    juce::AudioIODeviceType* findOffered (const juce::String& typeName);
    static bool hasOutputs (juce::AudioIODeviceType&);

    juce::AudioDeviceManager& manager;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (AudioOutputs)
};
} // namespace Vesk
