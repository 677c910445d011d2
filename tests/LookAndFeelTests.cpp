/*
 * Checks what the program's look-and-feel classes draw: each test paints a button, label, text
 * editor, tooltip or popup menu into an image and compares chosen pixels, pixel counts and the
 * bounds of drawn ink against fixed colours and positions. Tests whose drawing depends on keyboard
 * focus put a window on the desktop with ShownOnDesktop and wait with runUntil until focus has
 * arrived before painting. ShownMenu opens a real menu built by menuOfEveryKind and keeps a
 * snapshot of it. The tests then read its rows by MenuRow index, so the order of that enum and the
 * order in which the menu adds its items must stay the same.
 */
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

// The palette the looks are expected to draw. Most checks use exact equality, so a look's colour
// must match these ARGB values to the bit.
const juce::Colour ink { 0xff1f2328 };
const juce::Colour mutedGrey { 0xff656d76 };
const juce::Colour lineGrey { 0xffcfd7df };
const juce::Colour buttonFace { 0xfff5f8f9 };
const juce::Colour accent { 0xff00adef };
const juce::Colour white { 0xffffffff };

/** The pixel of the area with the lowest brightness. */
juce::Colour darkestPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting from white means an empty area, or one with nothing darker than white, returns
    // white. The strict comparison keeps the first of several equally dark pixels, scanning row by
    // row.
    auto darkest = juce::Colours::white;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto pixel = image.getPixelAt (x, y);
                pixel.getPerceivedBrightness() < darkest.getPerceivedBrightness())
                darkest = pixel;

    return darkest;
}

// Compares red, green and blue each within the tolerance and ignores alpha. This suits
// anti-aliased or blended pixels that land a step or two away from the exact value.
void expectCloseColours (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& context)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << context;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << context;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << context;
}

/** A menu as the program shows one, opened over a focused window (a menu closes at once in a program that has
    no focus) with its first item highlighted from the keyboard, and its window's pixels with its items' bounds. */
class ShownMenu
{
public:
    ShownMenu (const juce::PopupMenu& menu, KelpoLookAndFeel& look)
    {
        // A text editor fills the owner so that something in the program can hold keyboard focus.
        // The menu is opened only after isFocused has been set from a wait of up to 2 s; tests
        // assert it before trusting any pixels.
        owner.setSize (200, 40);
        owner.addAndMakeVisible (focusHolder);
        focusHolder.setBounds (0, 0, 200, 40);
        shown = std::make_unique<ShownOnDesktop> (owner);
        focusHolder.grabKeyboardFocus();
        isFocused = runUntil ([this] { return focusHolder.hasKeyboardFocus (false); }, 2000);

        auto& desktop = juce::Desktop::getInstance();
        // The desktop's components before the menu opens, so the menu's window can be recognised
        // as one that is not in this list.
        juce::Array<juce::Component*> before;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            before.add (desktop.getComponent (i));

        // Styling a copy leaves the caller's menu as it was.
        auto styled = menu;
        styled.setLookAndFeel (&look);
        styled.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&owner));

        runUntil (
            [&]
            {
                // If more than one new component appears, the last new one in desktop order is
                // taken.
                for (int i = 0; i < desktop.getNumComponents(); ++i)
                    if (! before.contains (desktop.getComponent (i)))
                        window = desktop.getComponent (i);

                return window != nullptr;
            },
            2000);

        // With no window after 2 s, image and items stay empty; tests check window first.
        if (window == nullptr)
            return;

        // From the keyboard: the menu's pointer tracking would take away any other highlight while the pointer
        // is elsewhere.
        window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        // The snapshot is taken straight after the key press, so it shows the first item
        // highlighted.
        image = window->createComponentSnapshot (window->getLocalBounds());

        // Tests expect one child per menu row, separator included, in menu order, and index these
        // bounds by MenuRow.
        for (auto* item : window->getChildren())
            items.add (item->getBounds());
    }

    // Dismisses every open menu and waits until the window is deleted, so that the next ShownMenu
    // does not find this one as a new desktop component.
    ~ShownMenu()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runUntil ([this] { return window == nullptr; }, 2000);
    }

    bool isFocused = false;
    // A SafePointer turns null when the menu deletes its window, which is what the destructor
    // waits for.
    juce::Component::SafePointer<juce::Component> window;
    juce::Image image;
    juce::Array<juce::Rectangle<int>> items;

private:
    // Members are destroyed in reverse order, so shown takes the owner off the desktop before
    // focusHolder and owner are destroyed.
    juce::Component owner;
    juce::TextEditor focusHolder;
    std::unique_ptr<ShownOnDesktop> shown;
};

/** A menu with each kind of item the program's menus hold: normal, disabled, ticked, a separator, one with a
    shortcut, and a submenu. */
juce::PopupMenu menuOfEveryKind()
{
    // Each added row lines up with a MenuRow value; keep both orders in step.
    juce::PopupMenu menu;
    menu.addItem (1, "Load file...");
    // The third argument false makes this item disabled.
    menu.addItem (2, "Reset trim", false);
    // Enabled and ticked.
    menu.addItem (3, "Left channel", true, true);
    menu.addSeparator();

    // The shortcut text is set as a plain description, not bound to a key.
    juce::PopupMenu::Item undo ("Undo");
    undo.setID (4);
    undo.shortcutKeyDescription = "Ctrl+Z";
    menu.addItem (undo);

    juce::PopupMenu thresholds;
    thresholds.addItem (5, "-60 dBFS");
    menu.addSubMenu ("Silence threshold", thresholds);
    return menu;
}

// Indices into ShownMenu::items. numMenuRows, six, is the number of rows the menu tests require
// before they read any row.
enum MenuRow
{
    // The first item, "Load file...", highlighted by the down-key press.
    highlightedRow,
    disabledRow,
    tickedRow,
    separatorRow,
    shortcutRow,
    submenuRow,
    numMenuRows
};
} // namespace

TEST (ButtonLook, APressedButtonIsDarkerAndNothingElseChangesIt)
{
    KelpoLookAndFeel look;
    juce::TextButton button ("Export");
    button.setLookAndFeel (&look);
    button.setSize (160, 35);

    // At a height of 35, row 17 is the middle. x 10 lies on the face and x 2 lies on the outline.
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
        // Each case sets both the state and the toggle, so nothing carries over from the previous
        // case.
        button.setState (c.state);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        const auto image = paintToImage (button);

        EXPECT_EQ (image.getPixelAt (10, 17), c.fill) << c.name;
        EXPECT_EQ (image.getPixelAt (150, 17), c.fill) << c.name;
        EXPECT_EQ (image.getPixelAt (2, 17), lineGrey) << c.name << ": outline";
        EXPECT_EQ (image.getPixelAt (80, 2), lineGrey) << c.name << ": outline";

        // For the cases drawn with the resting fill, the whole image must match, so hovering or
        // toggling may add no mark anywhere.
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
    // Inside the outline, where only the face and the text are drawn.
    const juce::Rectangle<int> textArea { 4, 4, 152, 27 };

    const auto enabled = paintToImage (button);
    EXPECT_EQ (darkestPixel (enabled, textArea), ink);

    button.setEnabled (false);
    const auto disabled = paintToImage (button);
    // Half-alpha ink over the face lands halfway between them; for red, (0xf5 + 0x1f) / 2 gives
    // 0x8a.
    expectCloseColours (darkestPixel (disabled, textArea), buttonFace.interpolatedWith (ink, 0.5f), 2,
                        "half-alpha ink on the face");

    // Bounds measured against the face colour, so only the text's extent is compared.
    EXPECT_EQ (inkBounds (disabled, textArea, buttonFace), inkBounds (enabled, textArea, buttonFace))
        << "same text, same place";
    button.setLookAndFeel (nullptr);
}

TEST (ButtonLook, IconButtonsDrawTheirIconInTheRightColour)
{
    TransportLookAndFeel transportLook;
    FolderLookAndFeel folderLook;
    // 21 of 35 pixels is the middle 60 %, from 7 to 28 on each axis.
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

    // The rows run in order on shared look objects, so "play, enabled again" catches a disabled
    // colour left over from the row before. The browse icon stays ink even when disabled.
    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setLookAndFeel (&c.look);
        button.setSize (35, 35);
        button.setEnabled (c.enabled);
        const auto image = paintToImage (button);

        // More than 60 pixels of the expected colour and none of the other colour tell the two
        // colourings apart.
        EXPECT_GT (countPixels (image, iconArea, c.colour), 60) << c.name;
        EXPECT_EQ (countPixels (image, iconArea, c.absent), 0) << c.name;
        // Searching one pixel wider means ink spilling past the middle 60 % gives bounds the area
        // does not contain.
        EXPECT_TRUE (iconArea.contains (inkBounds (image, iconArea.expanded (1), buttonFace)))
            << c.name << ": icon inside the middle 60 %";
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

    // The icon centres near (17, 17); (18, 17) lies inside the triangle and (8, 8) in the icon
    // area's corner, outside the disc.
    EXPECT_EQ (image.getPixelAt (17, 9), ink) << "the disc above the triangle";
    EXPECT_EQ (image.getPixelAt (10, 17), ink) << "the disc left of the triangle";
    EXPECT_EQ (image.getPixelAt (18, 17), buttonFace) << "the triangle shows the face";
    EXPECT_EQ (image.getPixelAt (8, 8), buttonFace) << "outside the disc";
    button.setLookAndFeel (nullptr);
}

TEST (ButtonLookOnScreen, AFocusedButtonsOutlineIsTheAccentColourAndOnlyWhileFocused)
{
    KelpoLookAndFeel exportLook;
    TransportLookAndFeel playLook;
    FolderLookAndFeel browseLook;

    const struct
    {
        const char* name;
        juce::LookAndFeel& look;
        int width;
    } buttons[] = {
        { "export", exportLook, 160 },
        { "play", playLook, 35 },
        { "browse", browseLook, 35 },
    };

    for (const auto& b : buttons)
    {
        // A fresh window per look, with a second button to take the focus away afterwards.
        juce::Component window;
        juce::TextButton button ("Export"), other ("Other");
        button.setLookAndFeel (&b.look);
        window.setSize (300, 80);
        window.addAndMakeVisible (button);
        window.addAndMakeVisible (other);
        button.setBounds (0, 0, b.width, 35);
        other.setBounds (200, 0, 80, 35);
        const ShownOnDesktop shown (window);
        const juce::Rectangle<int> whole { 0, 0, b.width, 35 };
        // The middle of each edge, 2 px in; for width 35 these are (2, 17), (32, 17), (17, 2) and
        // (17, 32).
        const juce::Point<int> outline[] = { { 2, 17 }, { b.width - 3, 17 }, { b.width / 2, 2 }, { b.width / 2, 32 } };

        button.grabKeyboardFocus();
        ASSERT_TRUE (runUntil ([&button] { return button.hasKeyboardFocus (false); }, 2000)) << b.name;
        const auto focused = paintToImage (button);

        for (const auto& p : outline)
            EXPECT_EQ (focused.getPixelAt (p.x, p.y), accent) << b.name << ": the ring at " << p.toString();

        EXPECT_EQ (focused.getPixelAt (5, 17), buttonFace) << b.name << ": the face inside the ring";

        // Once focus has moved away, no state, pressed or hovered included, may bring back any
        // accent pixel.
        other.grabKeyboardFocus();
        ASSERT_TRUE (runUntil ([&other] { return other.hasKeyboardFocus (false); }, 2000)) << b.name;

        for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
        {
            button.setState (state);
            const auto unfocused = paintToImage (button);
            EXPECT_EQ (countPixels (unfocused, whole, accent), 0) << b.name << ", state " << (int) state;
            EXPECT_EQ (unfocused.getPixelAt (2, 17), lineGrey) << b.name << ", state " << (int) state;
        }

        button.setLookAndFeel (nullptr);
    }
}

TEST (TooltipLook, ATooltipIsInkOnWhiteInAGreyOutlineAsTheMenusAre)
{
    // Over a dark background, so that a transparent or dark tooltip shows.
    KelpoLookAndFeel look;
    const auto text = juce::String ("Kept: 0.42 s of 1.20 s");
    // Only the width and height are used; the position inside the 800 × 600 parent does not matter
    // here.
    const auto bounds = look.getTooltipBounds (text, { 0, 0 }, { 0, 0, 800, 600 });
    // An RGB image has no alpha, so a transparent tooltip would show the black underneath.
    juce::Image image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        look.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    }

    EXPECT_EQ (image.getPixelAt (bounds.getWidth() / 2, 0), lineGrey) << "top edge of the outline";
    EXPECT_EQ (image.getPixelAt (3, bounds.getHeight() / 2), white) << "the background, left of the text";

    // Inset by 2 px to leave out the outline; the white background is what counts as empty.
    const auto textArea = inkBounds (image, image.getBounds().reduced (2), white);
    EXPECT_GT (textArea.getWidth(), bounds.getWidth() / 2) << "the text: " << textArea.toString();
    // Anti-aliased text is allowed 8 steps per channel.
    expectCloseColours (darkestPixel (image, textArea), ink, 8, "the text's colour");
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
    // 157 is three pixels in from the right edge of 160.
    EXPECT_EQ (image.getPixelAt (157, 17), lineGrey) << "right edge of the frame";

    const auto text = inkBounds (image, insideFrame, white);
    // Text starting 10 to 12 px from the left shows the indent.
    EXPECT_GE (text.getX(), 10) << text.toString();
    EXPECT_LE (text.getX(), 12) << text.toString();
    // The darkest pixel equals the label's own colour, not ink.
    EXPECT_EQ (darkestPixel (image, text), mutedGrey) << "the label's own text colour";

    field.setLookAndFeel (nullptr);
}

TEST (FieldLook, AFieldDrawsItsTextAtFourteenPointsWhateverFontTheLabelHolds)
{
    TextFieldLookAndFeel look;

    // A fresh label for each font, painted with its look set and then reset.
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

    // Very small, very large and another size of the embedded font must all paint the same image
    // as 14 points.
    for (const auto& font : { juce::Font (8.0f), juce::Font (40.0f), getEmbeddedFont().withPointHeight (10.0f) })
        EXPECT_TRUE (sameImages (paintWithFont (font), asBuilt))
            << "a label holding a font of height " << font.getHeight();

    // The same text drawn straight with the embedded font at 14 points is as tall.
    juce::Image reference (juce::Image::ARGB, 160, 35, true);
    {
        juce::Graphics g (reference);
        g.fillAll (white);
        g.setColour (ink);
        g.setFont (getEmbeddedFont().withPointHeight (14.0f));
        // Minimum scale 1.0 keeps the reference text from shrinking to fit; only the ink's size is
        // compared, not its position.
        g.drawFittedText ("Hg", 10, 0, 150, 35, juce::Justification::left, 1, 1.0f);
    }

    const auto drawn = inkBounds (asBuilt, insideFrame, white);
    const auto expected = inkBounds (reference, insideFrame, white);
    EXPECT_EQ (drawn.getHeight(), expected.getHeight()) << drawn.toString() << " against " << expected.toString();
    EXPECT_EQ (drawn.getWidth(), expected.getWidth()) << drawn.toString() << " against " << expected.toString();
}

TEST (FieldLookOnScreen, AnEditedFieldShowsTheEditorsFrameInTheAccentColourAndNoFill)
{
    TextFieldLookAndFeel look;
    juce::Component window;
    juce::Label field ("field", "BankName");
    juce::TextEditor elsewhere;
    field.setLookAndFeel (&look);
    // Editing on a single click, so the click below opens the editor.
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
    // Passing true also counts focus held by a child of the editor.
    ASSERT_TRUE (runUntil ([editor] { return editor->hasKeyboardFocus (true); }, 2000)) << "the editor takes the focus";

    const auto image = paintToImage (field);
    EXPECT_EQ (image.getPixelAt (2, 17), accent) << "frame of the focused editor";
    EXPECT_EQ (image.getPixelAt (80, 2), accent) << "frame of the focused editor";
    EXPECT_EQ (image.getPixelAt (150, 28), white) << "no background fill";
    // Not a single frame-grey pixel, so nothing of the label's frame shows under the editor.
    EXPECT_EQ (countPixels (image, { 0, 0, 160, 35 }, lineGrey), 0) << "the label no longer draws its own frame";

    // Closing the editor discards its text before the look is taken away.
    field.hideEditor (true);
    field.setLookAndFeel (nullptr);
}

TEST (FieldLookOnScreen, AnEditorsFrameFollowsFocusAndState)
{
    TextFieldLookAndFeel look;

    // A disabled editor's frame is expected to be white, the same as its background.
    const struct
    {
        const char* name;
        bool focused;
        bool readOnly;
        bool enabled;
        juce::Colour frame;
    } cases[] = {
        { "focused", true, false, true, accent },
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

        // Focusing the other editor gives the unfocused cases.
        auto& focusTarget = c.focused ? editor : other;
        focusTarget.grabKeyboardFocus();
        ASSERT_TRUE (runUntil ([&focusTarget] { return focusTarget.hasKeyboardFocus (true); }, 2000)) << c.name;

        const auto image = paintToImage (editor);
        EXPECT_EQ (image.getPixelAt (2, 17), c.frame) << c.name;
        EXPECT_EQ (image.getPixelAt (157, 17), c.frame) << c.name;

        editor.setLookAndFeel (nullptr);
    }
}

TEST (MenuLookOnScreen, AMenuIsWhiteWithAGreyOutlineAndSeparatorsAndTheAccentBehindItsHighlight)
{
    KelpoLookAndFeel look;
    const ShownMenu menu (menuOfEveryKind(), look);
    ASSERT_TRUE (menu.isFocused);
    ASSERT_NE (menu.window, nullptr) << "no menu window";
    // Six rows, one per MenuRow, or every index below would be wrong.
    ASSERT_EQ (menu.items.size(), (int) numMenuRows);

    const auto& image = menu.image;
    const auto w = image.getWidth();
    const auto h = image.getHeight();

    // The middle of each outermost edge of the menu window.
    const std::pair<int, int> outline[] = { { 0, h / 2 }, { w - 1, h / 2 }, { w / 2, 0 }, { w / 2, h - 1 } };

    for (const auto& [x, y] : outline)
        EXPECT_EQ (image.getPixelAt (x, y), lineGrey) << "the outline at " << x << ", " << y;

    EXPECT_EQ (image.getPixelAt (2, h / 2), white) << "between the outline and the items";
    // The disabled row is not highlighted, so its right end shows the plain background.
    EXPECT_EQ (image.getPixelAt (w - 3, menu.items[disabledRow].getCentreY()), white) << "right of the items";

    const auto highlight = menu.items[highlightedRow];
    // The highlight runs from x 6 to w − 7, inside the outline and the white margin.
    EXPECT_EQ (image.getPixelAt (6, highlight.getCentreY()), accent) << "left end of the highlight";
    EXPECT_EQ (image.getPixelAt (w - 7, highlight.getCentreY()), accent) << "right end of the highlight";
    EXPECT_EQ (image.getPixelAt (0, highlight.getCentreY()), lineGrey) << "the outline beside the highlight";
    EXPECT_GT (countPixels (image, highlight, white), 20) << "white text on the highlight";
    // No pixel on the highlight darker than the accent means no ink-coloured text on it.
    EXPECT_GE (darkestPixel (image, highlight).getPerceivedBrightness(), accent.getPerceivedBrightness())
        << "nothing darker than the accent on it";

    const auto separator = menu.items[separatorRow];
    // With 4 px of border on each side and a pixel to spare, a 200-wide menu needs at least 190
    // grey pixels in the trimmed row.
    EXPECT_GE (countPixels (image, separator.withTrimmedLeft (1).withTrimmedRight (1), lineGrey), w - 2 * 4 - 2)
        << "a grey line across the menu";

    // Normal text is ink; greyed text is clearly lighter, and never white.
    const auto normalText = darkestPixel (image, menu.items[shortcutRow].withWidth (w / 2));
    const auto greyedText = darkestPixel (image, menu.items[disabledRow]);
    EXPECT_EQ (normalText, ink);
    // Greyed text must be at least 0.3 brighter than ink, yet below 0.8 so it is not white.
    EXPECT_GT (greyedText.getPerceivedBrightness(), normalText.getPerceivedBrightness() + 0.3f)
        << greyedText.toString();
    EXPECT_LT (greyedText.getPerceivedBrightness(), 0.8f) << greyedText.toString();
}

TEST (MenuLookOnScreen, AMenuShowsTicksArrowsAndShortcutsAndItsTextInTheWindowsFont)
{
    KelpoLookAndFeel look;
    const ShownMenu menu (menuOfEveryKind(), look);
    ASSERT_TRUE (menu.isFocused);
    ASSERT_NE (menu.window, nullptr) << "no menu window";
    ASSERT_EQ (menu.items.size(), (int) numMenuRows);

    const auto& image = menu.image;
    const auto w = image.getWidth();

    // The marks' columns: a row's height at its left, two thirds of it at its right, inside the border.
    const auto markColumn = [&] (MenuRow row)
    {
        const auto r = menu.items[row];
        return r.withX (4).withWidth (r.getHeight());
    };

    // Two thirds of the row height, ending 4 px from the right; a row 24 high gives 16 px from w −
    // 20.
    const auto arrowColumn = [&] (MenuRow row)
    {
        const auto r = menu.items[row];
        return r.withX (w - 4 - r.getHeight() * 2 / 3).withWidth (r.getHeight() * 2 / 3);
    };

    EXPECT_EQ (darkestPixel (image, markColumn (tickedRow)), ink) << "the tick";
    // Empty bounds mean the column holds only white.
    EXPECT_TRUE (inkBounds (image, markColumn (shortcutRow), white).isEmpty()) << "no tick on an item without one";
    EXPECT_EQ (darkestPixel (image, arrowColumn (submenuRow)), ink) << "the submenu's arrow";
    EXPECT_TRUE (inkBounds (image, arrowColumn (shortcutRow), white).isEmpty())
        << "no arrow on an item without a submenu";

    // The shortcut, muted and right-aligned: further from the item's text than from the menu's right edge.
    const auto shortcutRowArea = menu.items[shortcutRow].reduced (4, 0);
    const auto rightHalf = shortcutRowArea.withLeft (w / 2);
    const auto shortcut = inkBounds (image, rightHalf, white);
    const auto text = inkBounds (image, shortcutRowArea.withRight (w / 2), white);
    EXPECT_EQ (darkestPixel (image, rightHalf), mutedGrey);
    // The gap to the right edge is smaller than the gap to the item's text, so the shortcut is
    // right-aligned.
    EXPECT_LT (w - shortcut.getRight(), shortcut.getX() - text.getRight())
        << shortcut.toString() << " after " << text.toString();

    // The item's text as the embedded font draws it at 14 points.
    juce::Image reference (juce::Image::ARGB, w, shortcutRowArea.getHeight(), true);
    {
        juce::Graphics g (reference);
        g.fillAll (white);
        g.setColour (ink);
        g.setFont (getEmbeddedFont().withPointHeight (14.0f));
        g.drawText ("Undo", reference.getBounds(), juce::Justification::centred);
    }

    // The reference is centred, so only its height and width are compared.
    const auto expected = inkBounds (reference, reference.getBounds(), white);
    EXPECT_EQ (text.getHeight(), expected.getHeight()) << text.toString() << " against " << expected.toString();
    EXPECT_EQ (text.getWidth(), expected.getWidth()) << text.toString() << " against " << expected.toString();
}
