#pragma once

#include "bank/reading/AudioDataLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace Vesk
{
/** The audio files a slot takes, an entry a format, as InputFormats.def lists them. What the loader
    registers and accepts, and every list of them that the program shows, come from here; the build
    makes the desktop entry's, the installer's and the manual pages' from the same file. */
class InputFormats
{
public:
    struct Format
    {
        juce::String name;            // in the program's messages and help: "AIF"
        juce::String fullName;        // in the manual pages and the package's description: "AIFF"
        juce::String titleName;       // in the file dialog's title: "Wave"
        juce::StringArray extensions; // lower case, without the dot
        juce::StringArray mimeTypes;
        std::unique_ptr<juce::AudioFormat> (*makeFormat)();
        /** The layout check its header must pass before the reader sees it, for a reader that believes its header. */
        std::optional<AudioDataLayout::Container> headerCheck;
    };

    static const std::vector<Format>& all();

    /** The format whose extensions hold the file's, in any letter case; nullptr for any other file. */
    static const Format* find (const juce::File&);

    /** Every extension of every format, lower case, without the dot. */
    static juce::StringArray extensions();

    /** The formats' names as a sentence lists them: "WAV, AIF or MP3". */
    static juce::String namesInWords();

    /** Every extension, with its dot, as a sentence lists them: ".wav, .aif, .aiff or .mp3". */
    static juce::String extensionsInWords();

    /** The formats' names for the file dialog's title: "Wave/AIF/MP3". */
    static juce::String titleNames();

    /** Each format's first extension, with its dot: ".wav/.aif/.mp3". */
    static juce::String firstExtensions();

    /** The file dialog's patterns for every extension, in every letter case: the desktop's own dialog
        matches them with the case as given, so "KICK.WAV" needs a "*.WAV" of its own. */
    static juce::String browsePatterns();
};
} // namespace Vesk
