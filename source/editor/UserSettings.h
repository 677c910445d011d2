#pragma once

#include "bank/conversion/Resampler.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Vesk
{
/** What the window program remembers between runs, in the user's settings file (the framework's
    ApplicationProperties). Window-free; every change is written at once. */
class UserSettings
{
public:
    /** The user's own settings file. */
    UserSettings();

    /** A settings file in the given folder instead, e.g. a temporary one in a test. */
    explicit UserSettings (const juce::File& folder);

    /** The export's resampler; the Lagrange interpolator until the user chooses otherwise. */
    Resampler getResampler() const;

    /** Remembers the choice; false when the file could not be written (the choice still holds until exit). */
    bool setResampler (Resampler);

    /** Whether the export dithers to 16 bits; off until the user chooses otherwise. */
    bool getDither() const;
    void setDither (bool);

    /** What "Trim silence" takes for silence: below this level, in dBFS; -60 until the user chooses otherwise. */
    float getSilenceThreshold() const;
    void setSilenceThreshold (float decibels);

    /** The folders the file dialogs started in last, one for each kind of dialog. */
    enum class Folder
    {
        samples,
        export_,
        banks,
        projects
    };

    /** The folder the dialog was last left in, or the given one when there is none or it is gone. */
    juce::File getFolder (Folder, const juce::File& otherwise) const;
    void setFolder (Folder, const juce::File&);

    /** The project files saved or opened last, the latest first: at most maxRecentProjects, none twice. */
    juce::Array<juce::File> getRecentProjects() const;
    void addRecentProject (const juce::File&);

    static constexpr int maxRecentProjects = 8;

    /** The audio output the user chose (the framework's AudioDeviceManager state), or null for the default. */
    std::unique_ptr<juce::XmlElement> getAudioOutput() const;
    void setAudioOutput (const juce::XmlElement&);

    /** Where the settings are kept. */
    juce::File getFile() const;

private:
    juce::PropertiesFile& file() const;

    mutable juce::ApplicationProperties properties;
};
} // namespace Vesk
