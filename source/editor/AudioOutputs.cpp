/*
 * Keeps an audio device manager's types in step with the kinds of output the machine has, and
 * explains their absence. offer() registers each kind: an always offered kind's type goes into the
 * manager at once, any other only once a fresh scan finds outputs of it. rescan() scans every type
 * again, takes aside kinds whose outputs went, offers kinds that found some, and opens an output
 * when the first one appears or the open one is lost. Each entry pairs a kind with the type it has
 * in the manager; whyNoOutput, getReasonsOfKindsAside and describeMissing read those pairs to
 * build their sentences. On Linux, ALSA's error handler is silenced again after each type is
 * dropped, and JACK's library is loaded with its printers muted.
 */
#include "editor/AudioOutputs.h"

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <utility>

namespace Vesk
{
namespace
{
#if JUCE_LINUX
    // Has the shape of ALSA's error handler and drops every message.
    void quietAlsaMessage (const char*, int, const char*, int, const char*, ...)
    {
    }

    /** ALSA has one error handler: the framework's ALSA type silences it when made and lets it print again when
    it goes, though another one may still be in use. */
    void keepAlsaQuiet()
    {
        // Called after each type is removed or discarded, because destroying the framework's ALSA
        // type lets the handler print again.
        snd_lib_error_set_handler (quietAlsaMessage);
    }

 #if JUCE_JACK
    /** Loads JACK's client library under the name the framework looks for, so that both hold the one library, and
    keeps its messages to itself: without a server it tells the standard error so at every scan. */
    bool loadQuietJackLibrary()
    {
        // The versioned name is tried first and the bare name only when it fails to load.
        auto* library = dlopen ("libjack.so.0", RTLD_LAZY);

        if (library == nullptr)
            library = dlopen ("libjack.so", RTLD_LAZY);

        // Without the library, no JACK kind is listed at all.
        if (library == nullptr)
            return false;

        using Printer = void (*) (const char*);
        using SetPrinter = void (*) (Printer);

        // Each setter is looked up by name and skipped if absent; the capture-less lambda converts
        // to the plain function pointer the setter takes.
        for (const auto* setterName : { "jack_set_error_function", "jack_set_info_function" })
            if (auto* setPrinter = reinterpret_cast<SetPrinter> (dlsym (library, setterName)))
                setPrinter ([] (const char*) {});

        return true;
    }
 #endif
#else
    void keepAlsaQuiet()
    {
    }
#endif

    // Lowers only the first character, so "No JACK server is running" becomes "no JACK server is
    // running"; an empty string stays empty.
    juce::String withLowerInitial (const juce::String& sentence)
    {
        return sentence.substring (0, 1).toLowerCase() + sentence.substring (1);
    }

    /** "A", "A, and b": reasons as one sentence. */
    juce::String inOneSentence (const juce::StringArray& reasons)
    {
        juce::String sentence;

        // Three reasons A, B, C give "A, b, and c"; two give "A, and b"; one is returned as it is;
        // none gives an empty string.
        for (int i = 0; i < reasons.size(); ++i)
            sentence << (i == 0 ? reasons[i]
                                : (i == reasons.size() - 1 ? ", and " : ", ") + withLowerInitial (reasons[i]));

        return sentence;
    }

    juce::String nameOf (const juce::AudioIODevice& device)
    {
        // The ALSA default device gets a short name; any other becomes "Name (Type)".
        if (device.getTypeName() == "ALSA" && device.getName() == "Default ALSA Output")
            return "ALSA default";

        return device.getName() + " (" + device.getTypeName() + ")";
    }
} // namespace

AudioOutputs::AudioOutputs (juce::AudioDeviceManager& deviceManager)
    : manager (deviceManager)
{
}

// On platforms other than Linux the list stays empty, so offer() adds nothing.
std::vector<AudioOutputs::Kind> AudioOutputs::ofTheMachine()
{
    std::vector<Kind> kinds;

#if JUCE_LINUX
    // ALSA is always offered and has the same sentence for both cases.
    kinds.push_back ({ "ALSA",
                       [] {
                           return std::unique_ptr<juce::AudioIODeviceType> (
                               juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
                       },
                       true, "No sound card was found", "No sound card was found" });

 #if JUCE_JACK
    // JACK is listed only when its library loaded, and is not always offered, so it waits for a
    // scan that finds a server.
    if (loadQuietJackLibrary())
        kinds.push_back ({ "JACK",
                           [] {
                               return std::unique_ptr<juce::AudioIODeviceType> (
                                   juce::AudioIODeviceType::createAudioIODeviceType_JACK());
                           },
                           false, "No JACK server is running", "JACK isn't running" });
 #endif
#endif

    return kinds;
}

void AudioOutputs::offer (std::vector<Kind> kinds)
{
    // A non-empty list needs a kind the manager can always fall back on.
    jassert (kinds.empty()
             || std::any_of (kinds.begin(), kinds.end(), [] (const Kind& kind) { return kind.alwaysOffered; }));

    for (auto& kind : kinds)
    {
        // Entries keep the kinds' order; the type pointer stays null until a type is added.
        auto& entry = entries.emplace_back (Entry { std::move (kind), nullptr });

        // A kind that is not always offered enters only if a scan now finds outputs; an always
        // offered one enters unscanned even with none.
        if (! entry.kind.alwaysOffered)
            offerIfFound (entry);
        else if (auto type = entry.kind.make())
        {
            // The manager scans it at its first use.
            entry.offered = type.get();
            manager.addAudioDeviceType (std::move (type));
        }
    }
}

bool AudioOutputs::rescan (const juce::XmlElement* remembered)
{
    // Both are taken before any scanning, so the test after the loop can tell what this rescan
    // changed.
    const auto hadOutput = hasAnyOutput();
    const auto* deviceBefore = manager.getCurrentAudioDevice();

    // A type that can scan again (JACK's can) sees its outputs come and go in place.
    for (auto* type : manager.getAvailableDeviceTypes())
        type->scanForDevices();

    auto changed = false;

    for (auto& entry : entries)
    {
        // offerIfFound comes first in the or-chain so it runs for every entry; a kind taken aside
        // here may come back in the same pass if its fresh type finds outputs.
        const auto tookAside = takeAsideIfGone (entry);
        changed = offerIfFound (entry) || tookAside || changed;
    }

    // An output that appeared, or one in place of the output that went; "none" chosen by the user stays.
    if (! hadOutput || (deviceBefore != nullptr && manager.getCurrentAudioDevice() == nullptr))
        openIfNone (remembered);

    return changed;
}

// Acts only on a kind that is not always offered, that has a type, and whose type now lists no
// outputs.
bool AudioOutputs::takeAsideIfGone (Entry& entry)
{
    if (entry.offered == nullptr || entry.kind.alwaysOffered || hasOutputs (*entry.offered))
        return false;

    // An open device of that type is closed before its type leaves the manager.
    if (auto* device = manager.getCurrentAudioDevice();
        device != nullptr && device->getTypeName() == entry.offered->getTypeName())
        manager.closeAudioDevice();

    // The entry is cleared first, and the old pointer is handed to remove.
    remove (*std::exchange (entry.offered, nullptr));
    return true;
}

bool AudioOutputs::offerIfFound (Entry& entry)
{
    // A type that already has outputs is kept; one without (an always offered type, or none yet)
    // is replaced by a freshly made type, since a type may scan only once.
    if (entry.offered != nullptr && hasOutputs (*entry.offered))
        return false;

    auto fresh = entry.kind.make();

    // A kind whose make returns null is left as it was.
    if (fresh == nullptr)
        return false;

    fresh->scanForDevices();

    // The unused type is destroyed, and an ALSA one lets its handler print again, so it is
    // silenced anew.
    if (! hasOutputs (*fresh))
    {
        fresh.reset();
        keepAlsaQuiet();
        return false;
    }

    // An always offered kind's type without outputs gives way to the one that found them.
    if (entry.offered != nullptr)
        remove (*entry.offered);

    entry.offered = fresh.get();
    manager.addAudioDeviceType (std::move (fresh));
    return true;
}

void AudioOutputs::remove (juce::AudioIODeviceType& type)
{
    manager.removeAudioDeviceType (&type);
    keepAlsaQuiet();
}

void AudioOutputs::openIfNone (const juce::XmlElement* remembered)
{
    if (manager.getCurrentAudioDevice() != nullptr || ! hasAnyOutput())
        return;

    // Zero inputs, two outputs, the remembered state, and the default device when that state
    // cannot be opened.
    manager.initialise (0, numOutputChannels, remembered, true);

    // If the remembered state still left nothing open, the defaults are tried without it.
    if (manager.getCurrentAudioDevice() == nullptr && remembered != nullptr)
        manager.initialiseWithDefaultDevices (0, numOutputChannels);
}

bool AudioOutputs::hasOutputs (juce::AudioIODeviceType& type)
{
    // Device names listed for output (false asks for outputs, not inputs).
    return ! type.getDeviceNames (false).isEmpty();
}

bool AudioOutputs::hasAnyOutput()
{
    const auto& types = manager.getAvailableDeviceTypes();
    return std::any_of (types.begin(), types.end(), [] (auto* type) { return hasOutputs (*type); });
}

juce::AudioIODeviceType* AudioOutputs::findOffered (const juce::String& typeName)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return type;

    return nullptr;
}

// Each entry's reason, plus one line per manager type no entry owns; for ALSA and JACK: "No sound
// card was found, and no JACK server is running."
juce::String AudioOutputs::whyNoOutput()
{
    if (hasAnyOutput())
        return {};

    juce::StringArray reasons;

    for (const auto& entry : entries)
        reasons.add (entry.kind.noOutputReason);

    for (auto* type : manager.getAvailableDeviceTypes())
        if (std::none_of (entries.begin(), entries.end(),
                          [type] (const Entry& entry) { return entry.offered == type; }))
            reasons.add ("No " + type->getTypeName() + " output was found");

    return inOneSentence (reasons) + ".";
}

juce::StringArray AudioOutputs::getReasonsOfKindsAside() const
{
    juce::StringArray reasons;

    // Only kinds with no type in the manager count; an always offered kind whose type was added is
    // never listed.
    for (const auto& entry : entries)
        if (entry.offered == nullptr)
            reasons.add (entry.kind.noOutputReason);

    return reasons;
}

juce::String AudioOutputs::describeMissing (const juce::XmlElement* remembered)
{
    if (remembered == nullptr)
        return {};

    const auto typeName = remembered->getStringAttribute ("deviceType");
    const auto outputName = remembered->getStringAttribute ("audioOutputDeviceName");
    auto* device = manager.getCurrentAudioDevice();

    // The remembered type is open, with either no remembered output name or a matching one, so
    // there is nothing to report.
    if (device != nullptr && device->getTypeName() == typeName
        && (outputName.isEmpty() || device->getName() == outputName))
        return {};

    auto* type = findOffered (typeName);
    const auto entry = std::find_if (entries.begin(), entries.end(),
                                     [&typeName] (const Entry& e) { return e.kind.typeName == typeName; });
    juce::String missing;

    // A known kind without outputs gives its own sentence, like "JACK isn't running"; an offered
    // type with a named output gives "X isn't connected"; otherwise "Name (Type) isn't there" or
    // "Type isn't there".
    if (entry != entries.end() && (type == nullptr || ! hasOutputs (*type)))
        missing = entry->kind.rememberedMissing;
    else if (type != nullptr && outputName.isNotEmpty())
        missing = outputName + " isn't connected";
    else
        missing = (outputName.isNotEmpty() ? outputName + " (" + typeName + ")" : typeName) + " isn't there";

    // Another device is open, e.g. "JACK isn't running: using ALSA default".
    if (device != nullptr)
        return missing + ": using " + nameOf (*device);

    juce::StringArray reasons { missing };

    // With nothing open, every other kind without outputs adds its reason: "No audio output: JACK
    // isn't running, and no sound card was found".
    for (auto other = entries.begin(); other != entries.end(); ++other)
        if (other != entry && (other->offered == nullptr || ! hasOutputs (*other->offered)))
            reasons.add (other->kind.noOutputReason);

    return "No audio output: " + inOneSentence (reasons);
}
} // namespace Vesk
