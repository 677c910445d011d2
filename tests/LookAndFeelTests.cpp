#include "UiTestFixtures.h"

#include "style/EmbeddedFont.h"
#include "style/FolderLookAndFeel.h"
#include "style/KelpoLookAndFeel.h"
#include "style/TextFieldLookAndFeel.h"
#include "style/TransportLookAndFeel.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
// Inside a 160 × 35 field's frame, clear of its rounded corners.
const juce::Rectangle<int> insideFrame { 6, 5, 148, 25 };

const juce::Colour ink { 0xff1f2328 };
const juce::Colour mutedGrey { 0xff656d76 };
const juce::Colour lineGrey { 0xffcfd7df };
const juce::Colour buttonFace { 0xfff5f8f9 };
const juce::Colour white { 0xffffffff };

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** The pixel of the area with the lowest brightness. */
juce::Colour darkestPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    auto darkest = juce::Colours::white;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getPerceivedBrightness() < darkest.getPerceivedBrightness())
                darkest = pixel;

    return darkest;
}

void expectCloseColours (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& context)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << context;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << context;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << context;
}
} // namespace

TEST (ButtonLook, APressedButtonIsDarkerAndNothingElseChangesIt)
{
    KelpoLookAndFeel look;
    juce::TextButton button ("Export");
    button.setLookAndFeel (&look);
    button.setSize (160, 35);

    const auto normal = paintToImage (button);
    ASSERT_EQ (normal.getPixelAt (10, 17), buttonFace);
    ASSERT_EQ (normal.getPixelAt (2, 17), lineGrey) << "outline";

    const struct
    {
        const char* name;
        juce::Button::ButtonState state;
        bool toggled;
        juce::Colour fill;
    } cases[] = {
        { "hovered", juce::Button::buttonOver, false, buttonFace },
        { "toggled on", juce::Button::buttonNormal, true, buttonFace },
        { "toggled on and hovered", juce::Button::buttonOver, true, buttonFace },
        // 0xf5, 0xf8, 0xf9 each times 1 / 1.1, truncated.
        { "pressed", juce::Button::buttonDown, false, juce::Colour (0xffdee1e2) },
        { "toggled on and pressed", juce::Button::buttonDown, true, juce::Colour (0xffdee1e2) },
    };

    for (const auto& c : cases)
    {
        button.setState (c.state);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        const auto image = paintToImage (button);

        EXPECT_EQ (image.getPixelAt (10, 17), c.fill) << c.name;
        EXPECT_EQ (image.getPixelAt (150, 17), c.fill) << c.name;
        EXPECT_EQ (image.getPixelAt (2, 17), lineGrey) << c.name << ": outline";
        EXPECT_EQ (image.getPixelAt (80, 2), lineGrey) << c.name << ": outline";

        if (c.fill == buttonFace)
        {
            EXPECT_TRUE (sameImages (image, normal)) << c.name << " looks like a button at rest";
        }
    }

    button.setLookAndFeel (nullptr);
}

TEST (ButtonLook, ADisabledButtonDrawsItsTextAtHalfAlpha)
{
    KelpoLookAndFeel look;
    juce::TextButton button ("Export");
    button.setLookAndFeel (&look);
    button.setSize (160, 35);
    const juce::Rectangle<int> textArea { 4, 4, 152, 27 };

    const auto enabled = paintToImage (button);
    EXPECT_EQ (darkestPixel (enabled, textArea), ink);

    button.setEnabled (false);
    const auto disabled = paintToImage (button);
    expectCloseColours (darkestPixel (disabled, textArea), buttonFace.interpolatedWith (ink, 0.5f), 2, "half-alpha ink on the face");

    EXPECT_EQ (inkBounds (disabled, textArea, buttonFace), inkBounds (enabled, textArea, buttonFace)) << "same text, same place";
    button.setLookAndFeel (nullptr);
}

TEST (ButtonLook, IconButtonsDrawTheirIconInTheRightColour)
{
    TransportLookAndFeel transportLook;
    FolderLookAndFeel folderLook;
    const juce::Rectangle<int> iconArea { 7, 7, 21, 21 };

    // One look per kind for all rows: the icon is parsed once and recoloured at each paint.
    const struct
    {
        const char* name;
        juce::LookAndFeel& look;
        bool enabled;
        juce::Colour colour;
        juce::Colour absent;
    } cases[] = {
        { "play, enabled", transportLook, true, ink, lineGrey },
        { "play, disabled", transportLook, false, lineGrey, ink },
        { "play, enabled again", transportLook, true, ink, lineGrey },
        { "browse, enabled", folderLook, true, ink, lineGrey },
        { "browse, disabled", folderLook, false, ink, lineGrey },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setLookAndFeel (&c.look);
        button.setSize (35, 35);
        button.setEnabled (c.enabled);
        const auto image = paintToImage (button);

        EXPECT_GT (countPixels (image, iconArea, c.colour), 60) << c.name;
        EXPECT_EQ (countPixels (image, iconArea, c.absent), 0) << c.name;
        EXPECT_TRUE (iconArea.contains (inkBounds (image, iconArea.expanded (1), buttonFace))) << c.name << ": icon inside the middle 60 %";
        EXPECT_EQ (image.getPixelAt (17, 2), lineGrey) << c.name << ": the tile's outline";

        button.setLookAndFeel (nullptr);
    }
}

TEST (ButtonLook, ThePlayIconIsADiscWithATriangleCutOut)
{
    TransportLookAndFeel look;
    juce::TextButton button;
    button.setLookAndFeel (&look);
    button.setSize (35, 35);
    const auto image = paintToImage (button);

    EXPECT_EQ (image.getPixelAt (17, 9), ink) << "the disc above the triangle";
    EXPECT_EQ (image.getPixelAt (10, 17), ink) << "the disc left of the triangle";
    EXPECT_EQ (image.getPixelAt (18, 17), buttonFace) << "the triangle shows the face";
    EXPECT_EQ (image.getPixelAt (8, 8), buttonFace) << "outside the disc";
    button.setLookAndFeel (nullptr);
}

TEST (FieldLook, AFieldShowsItsTextIndentedInARoundedFrame)
{
    TextFieldLookAndFeel look;
    juce::Label field ("field", "Hello");
    field.setLookAndFeel (&look);
    field.setJustificationType (juce::Justification::left);
    field.setColour (juce::Label::textColourId, mutedGrey);
    field.setSize (160, 35);

    const auto image = paintToImage (field);
    EXPECT_EQ (image.getPixelAt (2, 17), lineGrey) << "left edge of the frame";
    EXPECT_EQ (image.getPixelAt (80, 2), lineGrey) << "top edge of the frame";
    EXPECT_EQ (image.getPixelAt (157, 17), lineGrey) << "right edge of the frame";

    const auto text = inkBounds (image, insideFrame, white);
    EXPECT_GE (text.getX(), 10) << text.toString();
    EXPECT_LE (text.getX(), 12) << text.toString();
    EXPECT_EQ (darkestPixel (image, text), mutedGrey) << "the label's own text colour";

    field.setLookAndFeel (nullptr);
}

TEST (FieldLook, AFieldDrawsItsTextAtFourteenPointsWhateverFontTheLabelHolds)
{
    TextFieldLookAndFeel look;

    const auto paintWithFont = [&] (const juce::Font& font)
    {
        juce::Label field ("field", "Hg");
        field.setLookAndFeel (&look);
        field.setFont (font);
        field.setSize (160, 35);
        auto image = paintToImage (field);
        field.setLookAndFeel (nullptr);
        return image;
    };

    const auto asBuilt = paintWithFont (getEmbeddedFont().withPointHeight (14.0f));

    for (const auto& font : { juce::Font (8.0f), juce::Font (40.0f), getEmbeddedFont().withPointHeight (10.0f) })
        EXPECT_TRUE (sameImages (paintWithFont (font), asBuilt)) << "a label holding a font of height " << font.getHeight();

    // The same text drawn straight with the embedded font at 14 points is as tall.
    juce::Image reference (juce::Image::ARGB, 160, 35, true);
    {
        juce::Graphics g (reference);
        g.fillAll (white);
        g.setColour (ink);
        g.setFont (getEmbeddedFont().withPointHeight (14.0f));
        g.drawFittedText ("Hg", 10, 0, 150, 35, juce::Justification::left, 1, 1.0f);
    }

    const auto drawn = inkBounds (asBuilt, insideFrame, white);
    const auto expected = inkBounds (reference, insideFrame, white);
    EXPECT_EQ (drawn.getHeight(), expected.getHeight()) << drawn.toString() << " against " << expected.toString();
    EXPECT_EQ (drawn.getWidth(), expected.getWidth()) << drawn.toString() << " against " << expected.toString();
}

TEST (FieldLookOnScreen, AnEditedFieldShowsTheEditorsFrameMutedWhileFocusedAndNoFill)
{
    TextFieldLookAndFeel look;
    juce::Component window;
    juce::Label field ("field", "BankName");
    juce::TextEditor elsewhere;
    field.setLookAndFeel (&look);
    field.setEditable (true, false, false);
    window.setSize (300, 80);
    window.addAndMakeVisible (field);
    window.addAndMakeVisible (elsewhere);
    field.setBounds (0, 0, 160, 35);
    elsewhere.setBounds (170, 0, 100, 35);
    const ShownOnDesktop shown (window);

    click (field);
    auto* editor = field.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (runUntil ([editor] { return editor->hasKeyboardFocus (true); }, 2000)) << "the editor takes the focus";

    const auto image = paintToImage (field);
    EXPECT_EQ (image.getPixelAt (2, 17), mutedGrey) << "frame of the focused editor";
    EXPECT_EQ (image.getPixelAt (80, 2), mutedGrey) << "frame of the focused editor";
    EXPECT_EQ (image.getPixelAt (150, 28), white) << "no background fill";
    EXPECT_EQ (countPixels (image, { 0, 0, 160, 35 }, lineGrey), 0) << "the label no longer draws its own frame";

    field.hideEditor (true);
    field.setLookAndFeel (nullptr);
}

TEST (FieldLookOnScreen, AnEditorsFrameFollowsFocusAndState)
{
    TextFieldLookAndFeel look;

    const struct
    {
        const char* name;
        bool focused;
        bool readOnly;
        bool enabled;
        juce::Colour frame;
    } cases[] = {
        { "focused", true, false, true, mutedGrey },
        { "not focused", false, false, true, lineGrey },
        { "focused but read-only", true, true, true, lineGrey },
        { "disabled", false, false, false, white },
    };

    for (const auto& c : cases)
    {
        juce::Component window;
        juce::TextEditor editor, other;
        editor.setLookAndFeel (&look);
        window.setSize (300, 80);
        window.addAndMakeVisible (editor);
        window.addAndMakeVisible (other);
        editor.setBounds (0, 0, 160, 35);
        other.setBounds (170, 0, 100, 35);
        editor.setReadOnly (c.readOnly);
        editor.setEnabled (c.enabled);
        const ShownOnDesktop shown (window);

        auto& focusTarget = c.focused ? editor : other;
        focusTarget.grabKeyboardFocus();
        ASSERT_TRUE (runUntil ([&focusTarget] { return focusTarget.hasKeyboardFocus (true); }, 2000)) << c.name;

        const auto image = paintToImage (editor);
        EXPECT_EQ (image.getPixelAt (2, 17), c.frame) << c.name;
        EXPECT_EQ (image.getPixelAt (157, 17), c.frame) << c.name;

        editor.setLookAndFeel (nullptr);
    }
}
