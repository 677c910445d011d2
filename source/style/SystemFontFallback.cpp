#include "style/SystemFontFallback.h"

#if JUCE_LINUX || JUCE_BSD
 #include <fontconfig/fontconfig.h>
#endif

JUCE_IMPLEMENT_SINGLETON (SystemFontFallback)

SystemFontFallback::~SystemFontFallback()
{
    clearSingletonInstance();
}

int SystemFontFallback::findFaceFor (juce::juce_wchar character)
{
    const juce::ScopedLock scope { lock };

    if (const auto known = foundFor.find (character); known != foundFor.end())
        return known->second;

    auto number = 0;

    // A typeface kept already keeps a name of one script in one look.
    for (size_t i = 0; i < faces.size() && number == 0; ++i)
        if (faces[i].covers (character))
            number = (int) i + 1;

    if (number == 0 && (int) faces.size() < maxFaces)
    {
        if (auto face = findOnSystem (character))
        {
            faces.push_back (std::move (*face));
            number = (int) faces.size();
        }
    }

    foundFor[character] = number;
    return number;
}

juce::Typeface::Ptr SystemFontFallback::getFace (int number) const
{
    const juce::ScopedLock scope { lock };
    return juce::isPositiveAndNotGreaterThan (number, (int) faces.size()) && number > 0
             ? faces[(size_t) number - 1].typeface
             : nullptr;
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
juce::String patternString (FcPattern* pattern, const char* object, int index)
{
    FcChar8* value = nullptr;

    if (FcPatternGetString (pattern, object, index, &value) != FcResultMatch || value == nullptr)
        return {};

    return juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (value)));
}

// The framework finds system typefaces by family and style among the .ttf and .otf files of the font folders it
// scanned at its start; a font fontconfig knows from elsewhere (the user's own folder) is scanned first, and a font
// collection (.ttc, as most CJK fonts come) is opened from memory, its first face.
juce::Typeface::Ptr typefaceFor (FcPattern* font)
{
    const auto style = patternString (font, FC_STYLE, 0);
    const auto file = juce::File (patternString (font, FC_FILE, 0));

    const auto byFamily = [&]() -> juce::Typeface::Ptr
    {
        // A family can have several names (its own language's among them); the framework knows one of them.
        for (auto index = 0;; ++index)
        {
            const auto family = patternString (font, FC_FAMILY, index);

            if (family.isEmpty())
                return nullptr;

            auto typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (family, style, 10.0f));

            if (typeface != nullptr && typeface->getName() == family)
                return typeface;
        }
    };

    if (auto typeface = byFamily())
        return typeface;

    if (! file.existsAsFile())
        return nullptr;

    if (file.hasFileExtension ("ttf;otf"))
    {
        juce::Typeface::scanFolderForFonts (file.getParentDirectory());
        return byFamily();
    }

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return nullptr;

    auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    return typeface != nullptr && typeface->getName().isNotEmpty() ? typeface : nullptr;
}
}

std::optional<SystemFontFallback::Face> SystemFontFallback::findOnSystem (juce::juce_wchar character)
{
    const std::unique_ptr<FcPattern, decltype (&FcPatternDestroy)> pattern { FcPatternCreate(), FcPatternDestroy };
    const std::unique_ptr<FcCharSet, decltype (&FcCharSetDestroy)> wanted { FcCharSetCreate(), FcCharSetDestroy };

    if (pattern == nullptr || wanted == nullptr)
        return std::nullopt;

    // A sans-serif as heavy as the program's own typeface, if there is one.
    FcCharSetAddChar (wanted.get(), (FcChar32) character);
    FcPatternAddCharSet (pattern.get(), FC_CHARSET, wanted.get());
    FcPatternAddString (pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
    FcPatternAddInteger (pattern.get(), FC_WEIGHT, FC_WEIGHT_DEMIBOLD);
    FcPatternAddBool (pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute (nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute (pattern.get());

    auto result = FcResultNoMatch;
    const std::unique_ptr<FcFontSet, decltype (&FcFontSetDestroy)> fonts {
        FcFontSort (nullptr, pattern.get(), FcTrue, nullptr, &result), FcFontSetDestroy
    };

    if (fonts == nullptr)
        return std::nullopt;

    // In the order of preference: the first that has the character and that the framework can open.
    for (auto i = 0; i < fonts->nfont; ++i)
    {
        auto* font = fonts->fonts[i];
        FcCharSet* has = nullptr;

        if (FcPatternGetCharSet (font, FC_CHARSET, 0, &has) != FcResultMatch
            || ! FcCharSetHasChar (has, (FcChar32) character))
            continue;

        if (auto typeface = typefaceFor (font))
        {
            const std::shared_ptr<FcCharSet> characters { FcCharSetCopy (has), FcCharSetDestroy };
            return Face { typeface, [characters] (juce::juce_wchar c)
                          { return FcCharSetHasChar (characters.get(), (FcChar32) c) != FcFalse; } };
        }
    }

    return std::nullopt;
}

#elif JUCE_WINDOWS

std::optional<SystemFontFallback::Face> SystemFontFallback::findOnSystem (juce::juce_wchar character)
{
    // The typefaces Windows itself falls back to for its user interface, by script; each is asked for the glyph.
    static const char* const families[] = { "Segoe UI",
                                            "Yu Gothic UI",
                                            "Malgun Gothic",
                                            "Microsoft YaHei UI",
                                            "Microsoft JhengHei UI",
                                            "Nirmala UI",
                                            "Leelawadee UI",
                                            "Ebrima",
                                            "Gadugi",
                                            "Myanmar Text",
                                            "Javanese Text",
                                            "Segoe UI Historic",
                                            "Segoe UI Symbol",
                                            "Segoe UI Emoji" };

    for (const auto* family : families)
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (family, 10.0f, juce::Font::plain));

        if (typeface == nullptr)
            continue;

        const auto covers = [typeface] (juce::juce_wchar c)
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

            // Glyph 0 is a font's missing glyph; the framework's GDI typeface marks a missing one 0xffff.
            return glyphs.size() == 1 && glyphs[0] > 0 && glyphs[0] != 0xffff;
        };

        if (covers (character))
            return Face { typeface, covers };
    }

    return std::nullopt;
}

#else

std::optional<SystemFontFallback::Face> SystemFontFallback::findOnSystem (juce::juce_wchar)
{
    return std::nullopt;
}

#endif
