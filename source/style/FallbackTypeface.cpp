/*
 * Draws text with the program's typeface and hands each character it lacks to a system typeface
 * found by SystemFontFallback. sourceOf decides this character by character. getGlyphPositions
 * lays text out in runs that share one source and packs a system typeface's number above glyphBits
 * in each of its glyph numbers. systemGlyphOf unpacks that number again when an outline or edge
 * table is asked for. Line metrics always come from the program's typeface, and text it covers
 * entirely goes straight to it.
 */
#include "style/FallbackTypeface.h"

#include "style/SystemFontFallback.h"

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryTypeface, FontCoverage coverage)
    : juce::Typeface (primaryTypeface->getName(), primaryTypeface->getStyle()),
      primary (std::move (primaryTypeface)),
      primaryCoverage (std::move (coverage))
{
}

bool FallbackTypeface::drawsFromSystem (juce::juce_wchar character)
{
    return sourceOf (character) != 0;
}

int FallbackTypeface::sourceOf (juce::juce_wchar character)
{
    // Control characters are laid out, not drawn; an empty coverage (data the map couldn't be read from)
    // trusts the program's typeface with everything.
    if (character < 0x20 || primaryCoverage.isEmpty() || primaryCoverage.covers (character))
        return 0;

    // A zero from findFaceFor leaves the character with the program's typeface.
    return SystemFontFallback::getInstance()->findFaceFor (character);
}

bool FallbackTypeface::needsSystemFaces (const juce::String& text)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (sourceOf (t.getAndAdvance()) != 0)
            return true;

    return false;
}

FallbackTypeface::SystemGlyph FallbackTypeface::systemGlyphOf (int glyphNumber) const
{
    // Glyph numbers of the program's typeface stay below 1 << glyphBits, so they shift to 0; (3 <<
    // 21) | 40 gives source 3 and glyph 40.
    const auto source = glyphNumber >> glyphBits;

    if (source == 0)
        return {};

    auto typeface = SystemFontFallback::getInstance()->getFace (source);

    // An empty result sends the caller on to the program's typeface.
    if (typeface == nullptr)
        return {};

    // The same point size: each typeface's height (ascent and descent) is a different part of its em.
    const auto scale = primary->getHeightToPointsFactor() / typeface->getHeightToPointsFactor();
    return { typeface, glyphNumber & ((1 << glyphBits) - 1), scale };
}

float FallbackTypeface::getAscent() const
{
    return primary->getAscent();
}

float FallbackTypeface::getDescent() const
{
    return primary->getDescent();
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return primary->getHeightToPointsFactor();
}

bool FallbackTypeface::isHinted() const
{
    return primary->isHinted();
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    if (! needsSystemFaces (text))
        return primary->getStringWidth (text);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    // The offsets hold one more entry than the glyphs, and the last one is where the last glyph
    // ends.
    return offsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    if (! needsSystemFaces (text))
    {
        primary->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // Runs of characters drawn by one typeface are laid out by it, so that its own kerning holds within them.
    xOffsets.add (0.0f);
    // x is where the current run starts; a run's own offsets begin at 0, so each is scaled and
    // then moved along by x.
    auto x = 0.0f;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto source = sourceOf (*t);
        const auto start = t;

        // The first character always matches its own source, so every pass takes at least one
        // character and the loop ends.
        while (! t.isEmpty() && sourceOf (*t) == source)
            ++t;

        const juce::String run { start, t };
        auto typeface = source == 0 ? primary : SystemFontFallback::getInstance()->getFace (source);
        // A system glyph's advance is scaled like its outline: with height-to-points factors of
        // 0.8 here and 0.5 there, a 10-unit advance becomes 16.
        const auto scale = source == 0 ? 1.0f
                                       : primary->getHeightToPointsFactor() / typeface->getHeightToPointsFactor();

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        typeface->getGlyphPositions (run, runGlyphs, runOffsets);

        for (auto i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (source == 0 ? runGlyphs[i] : (source << glyphBits) | runGlyphs[i]);
            xOffsets.add (x + runOffsets[i + 1] * scale);
        }

        // The run's last offset is its width, which moves x to where the next run starts.
        x += runOffsets[runGlyphs.size()] * scale;
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    const auto system = systemGlyphOf (glyphNumber);

    if (system.typeface == nullptr)
        return primary->getOutlineForGlyph (glyphNumber, path);

    if (! system.typeface->getOutlineForGlyph (system.glyph, path))
        return false;

    // Scaled by the ratio systemGlyphOf worked out, so that the system glyph has the program's
    // point size.
    path.applyTransform (juce::AffineTransform::scale (system.scale));
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    const auto system = systemGlyphOf (glyphNumber);

    if (system.typeface == nullptr)
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    // The scale comes before the caller's transform, and the font height is scaled with it, so the
    // system typeface renders at the matching size.
    return system.typeface->getEdgeTableForGlyph (
        system.glyph, juce::AffineTransform::scale (system.scale).followedBy (transform), fontHeight * system.scale);
}
