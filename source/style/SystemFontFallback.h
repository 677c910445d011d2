#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

/** System typefaces for the characters the program's own typeface lacks (Japanese, Korean, Arabic, Greek...).

    Each is found through the platform's own font fallback (fontconfig on Linux; on Windows the system's
    typefaces for each script), once per character, and kept for the rest of the run: a name of several
    characters of one script is drawn with the one typeface that the first of them found. */
class SystemFontFallback : public juce::DeletedAtShutdown
{
public:
    SystemFontFallback() = default;
    ~SystemFontFallback() override;

    /** The number (from 1) of a kept typeface that has this character; 0 when no typeface on the system has it. */
    int findFaceFor (juce::juce_wchar character);

    /** A typeface findFaceFor has numbered. */
    juce::Typeface::Ptr getFace (int number) const;

    /** The most typefaces kept; a character none of them has is drawn as the program's typeface draws it. */
    static constexpr int maxFaces = 255;

    JUCE_DECLARE_SINGLETON (SystemFontFallback, false)

private:
    struct Face
    {
        juce::Typeface::Ptr typeface;
        std::function<bool (juce::juce_wchar)> covers;
    };

    static std::optional<Face> findOnSystem (juce::juce_wchar character);

    juce::CriticalSection lock;
    std::vector<Face> faces;
    std::map<juce::juce_wchar, int> foundFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemFontFallback)
};
