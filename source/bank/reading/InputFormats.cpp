/*
 * Builds the list of input formats from InputFormats.def, one entry per macro line, and derives
 * every other view from it: the lookup by file, the extension list, and the strings for messages,
 * the dialog's title and its patterns. Each entry makes its juce::AudioFormat only when makeFormat
 * is called. Every helper walks the formats in the order of the .def file.
 */
#include "bank/reading/InputFormats.h"

#include "bank/reading/Mpg123AudioFormat.h"

namespace Vesk
{
namespace
{
    // "a, b or c", as a sentence lists them.
    juce::String inWords (const juce::StringArray& items)
    {
        // With fewer than two items there is no "or": no items give an empty string, and {"WAV"}
        // gives "WAV".
        if (items.size() < 2)
            return items.joinIntoString ({});

        // {"WAV", "AIF", "MP3"} joins the first two as "WAV, AIF" and then appends " or MP3".
        return items.joinIntoString (", ", 0, items.size() - 1) + " or " + items[items.size() - 1];
    }

    template <typename Field>
    juce::StringArray fieldOfEach (Field field)
    {
        juce::StringArray values;

        for (const auto& format : InputFormats::all())
            values.add (field (format));

        return values;
    }
}

const std::vector<InputFormats::Format>& InputFormats::all()
{
    // The static local is built on the first call and shared after that; fromTokens splits each
    // macro's extensions and MIME types at whitespace.
    static const std::vector<Format> formats {
#define KELPO_INPUT_FORMAT(name, fullName, titleName, extensions, mimeTypes, FormatClass, headerCheck)                 \
 { name,                                                                                                               \
   fullName,                                                                                                           \
   titleName,                                                                                                          \
   juce::StringArray::fromTokens (extensions, false),                                                                  \
   juce::StringArray::fromTokens (mimeTypes, false),                                                                   \
   []() -> std::unique_ptr<juce::AudioFormat> { return std::make_unique<FormatClass>(); },                             \
   headerCheck },
#include "bank/reading/InputFormats.def"
#undef KELPO_INPUT_FORMAT
    };

    return formats;
}

const InputFormats::Format* InputFormats::find (const juce::File& file)
{
    // hasFileExtension takes the extensions as one semicolon-separated list and matches them
    // regardless of case; the first format in list order that matches wins.
    for (const auto& format : all())
        if (file.hasFileExtension (format.extensions.joinIntoString (";")))
            return &format;

    return nullptr;
}

juce::StringArray InputFormats::extensions()
{
    juce::StringArray extensions;

    for (const auto& format : all())
        extensions.addArray (format.extensions);

    return extensions;
}

juce::String InputFormats::namesInWords()
{
    return inWords (fieldOfEach ([] (const Format& format) { return format.name; }));
}

juce::String InputFormats::extensionsInWords()
{
    auto dotted = extensions();

    // Adds the dots to a copy, so that extensions() itself keeps returning them without dots.
    for (auto& extension : dotted)
        extension = "." + extension;

    return inWords (dotted);
}

juce::String InputFormats::titleNames()
{
    return fieldOfEach ([] (const Format& format) { return format.titleName; }).joinIntoString ("/");
}

juce::String InputFormats::firstExtensions()
{
    return fieldOfEach ([] (const Format& format) { return "." + format.extensions[0]; }).joinIntoString ("/");
}

juce::String InputFormats::browsePatterns()
{
    juce::StringArray patterns;

    for (const auto& extension : extensions())
    {
        // Each bit of the mask makes one letter upper case, so "wav" gives 8 patterns, from
        // "*.wav" through "*.WAV". For "mp3" the bit for "3" changes nothing, so
        // addIfNotAlreadyThere keeps only 4 distinct patterns.
        for (int mask = 0; mask < (1 << extension.length()); ++mask)
        {
            juce::String pattern ("*.");

            for (int i = 0; i < extension.length(); ++i)
            {
                const juce::String letter = extension.substring (i, i + 1);
                pattern << ((mask >> i) & 1 ? letter.toUpperCase() : letter);
            }

            patterns.addIfNotAlreadyThere (pattern);
        }
    }

    return patterns.joinIntoString (";");
}
} // namespace Vesk
