/*
 * Reads and writes each setting as one string value of a single properties file, which the
 * framework saves on every change. Because the file may be hand-edited, the getters check what
 * they read. Unknown resampler text means Lagrange, and a threshold that isn't a number means -60.
 * A relative or vanished folder means the caller's fallback. Recent projects drop relative paths
 * and duplicates and stop at maxRecentProjects.
 */
#include "editor/UserSettings.h"

namespace Vesk
{
namespace
{
    const juce::String resamplerKey { "resampler" };
    const juce::String lagrangeValue { "lagrange" };
    const juce::String highQualityValue { "highQuality" };
    const juce::String audioOutputKey { "audioOutput" };
    const juce::String silenceThresholdKey { "silenceThreshold" };
    const juce::String ditherKey { "dither" };
    const juce::String recentProjectsKey { "recentProjects" };

    // Each kind of dialog has its own key, so each remembers its folder apart from the others.
    juce::String keyFor (UserSettings::Folder folder)
    {
        switch (folder)
        {
            case UserSettings::Folder::samples: return "samplesFolder";
            case UserSettings::Folder::export_: return "exportFolder";
            case UserSettings::Folder::banks: return "banksFolder";
            case UserSettings::Folder::projects: return "projectsFolder";
        }

        return {};
    }

    juce::PropertiesFile::Options optionsIn (const juce::String& folderName)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Vesk Kelpo Bank Maker";
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = folderName;
        // Saved as soon as a value changes: no timer, so no message loop is needed for it.
        options.millisecondsBeforeSaving = 0;
        return options;
    }
}

UserSettings::UserSettings()
{
#if JUCE_LINUX || JUCE_BSD
    // Here the folder name is taken relative to the user's home folder, so the settings sit in a
    // hidden .config subfolder.
    properties.setStorageParameters (optionsIn (".config/vesk-kelpo-bank-maker"));
#else
    properties.setStorageParameters (optionsIn ({}));
#endif
}

// An absolute folder name stands in for the platform's own settings folder.
UserSettings::UserSettings (const juce::File& folder)
{
    properties.setStorageParameters (optionsIn (folder.getFullPathName()));
}

juce::PropertiesFile& UserSettings::file() const
{
    // ApplicationProperties opens the user file on first use, so setStorageParameters must run
    // first; both constructors call it.
    return *properties.getUserSettings();
}

Resampler UserSettings::getResampler() const
{
    // Only the exact high-quality text selects it, so a missing or misspelt value falls back to
    // Lagrange.
    return file().getValue (resamplerKey) == highQualityValue ? Resampler::highQuality : Resampler::lagrange;
}

bool UserSettings::setResampler (Resampler resampler)
{
    file().setValue (resamplerKey, resampler == Resampler::highQuality ? highQualityValue : lagrangeValue);
    // Saving happens inside setValue, so a file still needing a save right afterwards means the
    // write failed.
    return ! file().needsToBeSaved();
}

bool UserSettings::getDither() const
{
    // A missing key reads as false, which leaves dither off.
    return file().getBoolValue (ditherKey, false);
}

void UserSettings::setDither (bool shouldDither)
{
    file().setValue (ditherKey, shouldDither);
}

float UserSettings::getSilenceThreshold() const
{
    // Trimmed so that spaces around a hand-edited number pass the character check below. For
    // example, " -72 " reads as -72, and "-200" passes but is limited to -120.
    const auto stored = file().getValue (silenceThresholdKey).trim();

    // The framework reads any text as a number, "loud" as 0 dBFS: what isn't one means the default.
    if (! stored.containsAnyOf ("0123456789") || ! stored.containsOnly ("+-.0123456789eE"))
        return -60.0f;

    // A hand-edited file can't make everything silent or nothing.
    return juce::jlimit (-120.0f, 0.0f, stored.getFloatValue());
}

void UserSettings::setSilenceThreshold (float decibels)
{
    file().setValue (silenceThresholdKey, decibels);
}

juce::File UserSettings::getFolder (Folder folder, const juce::File& otherwise) const
{
    const auto path = file().getValue (keyFor (folder));

    // A dialog is never started in a folder that isn't there: a relative path or a deleted folder
    // gives otherwise.
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).isDirectory())
        return otherwise;

    return juce::File (path);
}

void UserSettings::setFolder (Folder folder, const juce::File& chosen)
{
    // A plain file or a missing folder is ignored, and the last good folder stays stored.
    if (chosen.isDirectory())
        file().setValue (keyFor (folder), chosen.getFullPathName());
}

juce::Array<juce::File> UserSettings::getRecentProjects() const
{
    juce::Array<juce::File> recent;

    // One path a line; a hand-edited line that isn't an absolute path is passed over.
    for (const auto& path : juce::StringArray::fromLines (file().getValue (recentProjectsKey)))
        if (juce::File::isAbsolutePath (path) && recent.size() < maxRecentProjects)
            recent.addIfNotAlreadyThere (juce::File (path));

    return recent;
}

void UserSettings::addRecentProject (const juce::File& project)
{
    auto recent = getRecentProjects();
    recent.removeFirstMatchingValue (project);
    recent.insert (0, project);
    recent.resize (juce::jmin (recent.size(), maxRecentProjects));

    juce::StringArray paths;

    for (const auto& file : recent)
        paths.add (file.getFullPathName());

    // One path a line, the form getRecentProjects splits back with fromLines.
    file().setValue (recentProjectsKey, paths.joinIntoString ("\n"));
}

std::unique_ptr<juce::XmlElement> UserSettings::getAudioOutput() const
{
    // The state is stored as XML text by setAudioOutput; without it this gives null, which callers
    // take as the default device.
    return file().getXmlValue (audioOutputKey);
}

void UserSettings::setAudioOutput (const juce::XmlElement& state)
{
    file().setValue (audioOutputKey, &state);
}

juce::File UserSettings::getFile() const
{
    return file().getFile();
}
} // namespace Vesk
