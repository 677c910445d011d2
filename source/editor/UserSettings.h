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

    /** Where the settings are kept. */
    juce::File getFile() const;

private:
    juce::PropertiesFile& file() const;

    mutable juce::ApplicationProperties properties;
};
} // namespace Vesk
