#include "UiTestFixtures.h"

#include "style/EmbeddedFont.h"
#include "style/FallbackTypeface.h"
#include "style/FontCoverage.h"
#include "style/KelpoLookAndFeel.h"
#include "style/SystemFontFallback.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
// A font file of one character map, as the cmap table's subtable of this format holds it.
class FontWithMap
{
public:
    FontWithMap (int platform, int encoding, const std::vector<int>& subtable)
    {
        // The offset table and one table record, for 'cmap' at offset 28.
        add32 (0x00010000);
        add16 (1);
        add16 (16);
        add16 (0);
        add16 (0);
        add32 (0x636d6170);
        add32 (0);
        add32 (28);
        add32 (0);

        // The cmap header with its one encoding record.
        add16 (0);
        add16 (1);
        add16 (platform);
        add16 (encoding);
        add32 (12);

        for (const auto value : subtable)
            add16 (value);
    }

    FontCoverage coverage (size_t length) const
    {
        return FontCoverage::fromFontData (bytes.getData(), juce::jmin (length, bytes.getSize()));
    }

    FontCoverage coverage() const { return coverage (bytes.getSize()); }
    size_t size() const { return bytes.getSize(); }

private:
    void add16 (int value)
    {
        const juce::uint8 two[] = { (juce::uint8) (value >> 8), (juce::uint8) value };
        bytes.append (two, 2);
    }

    void add32 (juce::uint32 value)
    {
        add16 ((int) (value >> 16));
        add16 ((int) (value & 0xffff));
    }

    juce::MemoryBlock bytes;
};

// Format 4: A-C through a delta; U+03B0-U+03B2 through a delta that sends U+03B1 to the missing glyph;
// U+0400-U+0402 through the glyph array, where U+0401 has glyph 0; and the closing segment.
const std::vector<int> segmentMap = {
    4,      0,      0,     8,      0, 0, 0, // format, length, language, segments × 2, search fields
    0x43,   0x3b2,  0x402, 0xffff,          // end codes
    0,                                      // padding
    0x41,   0x3b0,  0x400, 0xffff,          // start codes
    0xffc0, 0xfc4f, 0,     1,               // deltas
    0,      0,      4,     0,               // range offsets: the third points past the fourth, at the array
    5,      0,      7,                      // glyph array
};

// Format 12: three emoji from glyph 10, and U+20000 at glyph 0; each number in two halves.
const std::vector<int> groupMap = {
    12, 0,      0, 0,      0, 0,  0, 2, // format, reserved, length, language, two groups
    1,  0xf600, 1, 0xf602, 0, 10,       // U+1F600-U+1F602 from glyph 10
    2,  0,      2, 0,      0, 0,        // U+20000 at glyph 0
};

juce::MemoryBlock embeddedFontData()
{
    juce::MemoryBlock data;
    juce::File (KELPO_TEST_SOURCE_DIR)
        .getSiblingFile ("resources")
        .getChildFile ("Manrope-SemiBold.ttf")
        .loadFileAsData (data);
    return data;
}

// The embedded typeface as the framework draws it by itself: a character it lacks is its missing-glyph box.
juce::Typeface::Ptr embeddedTypefaceAlone()
{
    const auto data = embeddedFontData();
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

juce::Image drawn (const juce::String& text, const juce::Font& font)
{
    juce::Image image (juce::Image::RGB, 240, 40, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawSingleLineText (text, 4, 28);
    return image;
}

} // namespace

TEST (FontCoverage, ReadsTheCharacterMapLeavingOutWhatMapsToTheMissingGlyph)
{
    const FontWithMap segments { 3, 1, segmentMap };
    const FontWithMap groups { 3, 10, groupMap };

    const struct
    {
        const FontWithMap& font;
        juce::juce_wchar character;
        bool covered;
    } cases[] = {
        { segments, 0x41, true },   { segments, 0x43, true },    { segments, 0x44, false }, { segments, 0x3b0, true },
        { segments, 0x3b1, false }, { segments, 0x3b2, true },   { segments, 0x400, true }, { segments, 0x401, false },
        { segments, 0x402, true },  { segments, 0xffff, false }, { groups, 0x1f600, true }, { groups, 0x1f602, true },
        { groups, 0x1f603, false }, { groups, 0x20000, false },  { groups, 0x41, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.font.coverage().covers (c.character), c.covered) << std::hex << "U+" << (int) c.character;
}

TEST (FontCoverage, DataThatIsNoFontOrIsCutShortCoversNothingItDoesNotHold)
{
    EXPECT_TRUE (FontCoverage::fromFontData ("not a font at all", 17).isEmpty());

    // Cut anywhere, a map claims no character it doesn't hold, and reads nothing past the end.
    const FontWithMap segments { 3, 1, segmentMap };

    for (size_t length = 0; length < segments.size(); ++length)
    {
        const auto cut = segments.coverage (length);

        for (const juce::juce_wchar lacking : { 0x44, 0x3b1, 0x401, 0xffff })
            EXPECT_FALSE (cut.covers (lacking)) << length << " bytes, U+" << std::hex << (int) lacking;
    }
}

TEST (FontCoverage, TheEmbeddedTypefaceHasLatinAndCyrillicButNoCjkOrArabic)
{
    const auto data = embeddedFontData();
    ASSERT_GT (data.getSize(), 0u);
    const auto coverage = FontCoverage::fromFontData (data.getData(), data.getSize());

    for (const juce::juce_wchar covered : { 0x41, 0x7a, 0x30, 0xe9, 0x416, 0x44f })
        EXPECT_TRUE (coverage.covers (covered)) << std::hex << "U+" << (int) covered;

    for (const juce::juce_wchar lacking : { 0x30ad, 0xd0a5, 0x0637, 0x4e00, 0xe000 })
        EXPECT_FALSE (coverage.covers (lacking)) << std::hex << "U+" << (int) lacking;
}

TEST (ScriptFallback, LatinAndCyrillicDrawAsTheEmbeddedTypefaceAlone)
{
    const auto alone = juce::Font (embeddedTypefaceAlone()).withPointHeight (14.0f);
    const auto font = getEmbeddedFont().withPointHeight (14.0f);

    for (const auto& text : { juce::String ("Kick 01_final (v2).wav"), juce::String::fromUTF8 ("Бочка - Snare #3 é") })
    {
        EXPECT_TRUE (sameImages (drawn (text, font), drawn (text, alone))) << text;
        EXPECT_EQ (font.getStringWidthFloat (text), alone.getStringWidthFloat (text)) << text;
    }
}

TEST (ScriptFallback, NamesInOtherScriptsDrawTheirLettersNotTheMissingGlyph)
{
    const struct
    {
        const char* script;
        const char* name;
    } cases[] = {
        { "Japanese", "キック" },
        { "Korean", "킥드럼" },
        { "Arabic", "طبل" },
        { "Greek", "Τύμπανο" },
    };

    // What the embedded typeface alone draws for a character it lacks (one of its private use area).
    const auto box = drawn (juce::String::charToString (0xe000),
                            juce::Font (embeddedTypefaceAlone()).withPointHeight (14.0f));
    const auto font = getEmbeddedFont().withPointHeight (14.0f);
    const auto capitalHeight = inkBounds (drawn ("H", font), { 240, 40 }, juce::Colours::white).getHeight();
    juce::StringArray missingFonts;

    for (const auto& c : cases)
    {
        const auto name = juce::String::fromUTF8 (c.name);

        if (SystemFontFallback::getInstance()->findFaceFor (name[0]) == 0)
        {
            missingFonts.add (c.script);
            continue;
        }

        for (auto i = 0; i < name.length(); ++i)
        {
            const auto letter = name.substring (i, i + 1);
            const auto image = drawn (letter, font);
            const auto ink = inkBounds (image, image.getBounds(), juce::Colours::white);

            EXPECT_FALSE (sameImages (image, box)) << c.script << " letter " << i << " is a box";

            // At the same size as the embedded typeface's letters, on its baseline (y = 28).
            EXPECT_GT (ink.getHeight(), capitalHeight / 3) << c.script << " letter " << i;
            EXPECT_LT (ink.getHeight(), capitalHeight * 2) << c.script << " letter " << i;
            EXPECT_LT (ink.getY(), 28) << c.script << " letter " << i;
        }

        // Laid out as one line: each letter takes room of its own.
        EXPECT_GT (font.getStringWidthFloat (name), font.getStringWidthFloat (name.substring (1)));
    }

    if (! missingFonts.isEmpty())
        GTEST_SKIP() << "No font on this system has " << missingFonts.joinIntoString (", ")
                     << " (scripts/install-deps installs fonts-wqy-microhei and fonts-dejavu-core)";
}

TEST (ScriptFallback, TheProgramsTextFallsBackWhereverItIsDrawn)
{
    // The slots, the fields, the status line and the banner draw with the embedded font; the built-in file
    // browser and the tooltips with the look-and-feel's default typeface.
    KelpoLookAndFeel look;

    EXPECT_NE (dynamic_cast<FallbackTypeface*> (getEmbeddedFont().getTypefacePtr().get()), nullptr);
    EXPECT_NE (dynamic_cast<FallbackTypeface*> (getEmbeddedFont().withPointHeight (9.0f).getTypefacePtr().get()),
               nullptr);
    EXPECT_NE (dynamic_cast<FallbackTypeface*> (look.getTypefaceForFont (juce::Font (13.0f)).get()), nullptr);
}
