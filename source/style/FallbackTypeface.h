#pragma once

#include "style/FontCoverage.h"

#include <juce_graphics/juce_graphics.h>

/** The program's typeface, with each character it lacks drawn by a system typeface that has it
    (SystemFontFallback), at the same size: a Japanese, Korean, Arabic or Greek name draws instead of boxes.

    Text the program's typeface covers is its alone, glyph for glyph and pixel for pixel; its metrics are the
    line's. A system typeface's glyphs are scaled to the same point size and sit on the same baseline. */
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, FontCoverage primaryCoverage);

    /** True when this character is drawn by a system typeface (one was found that has it). */
    bool drawsFromSystem (juce::juce_wchar character);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;
    bool isHinted() const override;

private:
    // 0 for the program's typeface, else SystemFontFallback's number of the typeface that draws it.
    int sourceOf (juce::juce_wchar character);
    bool needsSystemFaces (const juce::String& text);

    // A system typeface's glyph number carries its typeface's number above the bits that hold any glyph number
    // of the program's typeface (a code point on Linux, below 65536 elsewhere).
    static constexpr int glyphBits = 21;

    struct SystemGlyph
    {
        juce::Typeface::Ptr typeface;
        int glyph = 0;
        float scale = 1.0f;
    };

    SystemGlyph systemGlyphOf (int glyphNumber) const;

    juce::Typeface::Ptr primary;
    const FontCoverage primaryCoverage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
