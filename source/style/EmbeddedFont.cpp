#include "style/EmbeddedFont.h"

#include "style/FallbackTypeface.h"

#include <BinaryData.h>

juce::Typeface::Ptr createEmbeddedTypeface()
{
    // Its characters are Latin and Cyrillic; the others are drawn from the system's typefaces.
    static const auto coverage = FontCoverage::fromFontData (BinaryData::ManropeSemiBold_ttf,
                                                             (size_t) BinaryData::ManropeSemiBold_ttfSize);

    return new FallbackTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeSemiBold_ttf,
                                                                          (size_t) BinaryData::ManropeSemiBold_ttfSize),
                                 coverage);
}

const juce::Font& getEmbeddedFont()
{
    // A function-local static: its first initialisation is thread-safe.
    static const juce::Font font { createEmbeddedTypeface() };
    return font;
}
