#include "style/EmbeddedFont.h"

#include <BinaryData.h>

juce::Typeface::Ptr createEmbeddedTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeSemiBold_ttf,
                                                    (size_t) BinaryData::ManropeSemiBold_ttfSize);
}

const juce::Font& getEmbeddedFont()
{
    // A function-local static: its first initialisation is thread-safe.
    static const juce::Font font { createEmbeddedTypeface() };
    return font;
}
