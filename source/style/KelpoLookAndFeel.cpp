#include "style/KelpoLookAndFeel.h"

#include "style/EmbeddedFont.h"
#include "style/Palette.h"

namespace
{
// The space between a menu's outline and its items, on every side.
constexpr int menuBorder = 4;

// Greyed as a disabled button's text is, a little lighter: it must not be mistaken for a shortcut's muted grey.
juce::Colour greyedTextColour()
{
    return inkColour.withAlpha (0.4f);
}

// A row's tick has a square at its left, its submenu arrow two thirds of that at its right.
int menuTickColumnWidth (int itemHeight)
{
    return itemHeight;
}

int menuArrowColumnWidth (int itemHeight)
{
    return itemHeight * 2 / 3;
}

// A submenu's arrow: a chevron pointing right, in the middle of its column.
void drawSubMenuArrow (juce::Graphics& g, juce::Rectangle<float> arrowArea)
{
    const auto half = juce::jmin (arrowArea.getWidth(), arrowArea.getHeight()) / 6.0f;
    const auto centre = arrowArea.getCentre();

    juce::Path chevron;
    chevron.startNewSubPath (centre.x - half * 0.5f, centre.y - half);
    chevron.lineTo (centre.x + half * 0.5f, centre.y);
    chevron.lineTo (centre.x - half * 0.5f, centre.y + half);
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// A row's icon, or its tick (an empty path when it has none), in the square at its left.
void drawMark (juce::Graphics& g, juce::Rectangle<float> markArea, const juce::Drawable* icon, const juce::Path& tick)
{
    if (icon != nullptr)
        icon->drawWithin (g, markArea.reduced (markArea.getWidth() / 5.0f),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    else if (! tick.isEmpty())
        g.fillPath (tick, tick.getTransformToScaleToFit (markArea.reduced (markArea.getWidth() * 0.3f), true));
}

// The shortcut at the row's right end; the row keeps what is left of it for the text.
void drawShortcut (juce::Graphics& g, juce::Rectangle<int>& row, const juce::Font& font, const juce::String& keys)
{
    g.drawText (keys, row.removeFromRight (font.getStringWidth (keys)), juce::Justification::centredRight, true);

    // The framework sized the item for its text, three spaces and the shortcut.
    row.removeFromRight (font.getStringWidth ("   "));
}
}

KelpoLookAndFeel::KelpoLookAndFeel()
{
    setDefaultSansSerifTypeface (createEmbeddedTypeface());
    setOwnColours();
}

void KelpoLookAndFeel::useLightScheme()
{
    setColourScheme (getLightColourScheme());
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colours::white);
    setColour (juce::ComboBox::outlineColourId, lineColour);
    setColour (juce::ListBox::outlineColourId, lineColour);
    setOwnColours();
}

void KelpoLookAndFeel::setOwnColours()
{
    setColour (juce::Label::textColourId, mutedTextColour);
    setColour (juce::Label::textWhenEditingColourId, inkColour);
    setColour (juce::TextButton::buttonColourId, buttonFaceColour);
    setColour (juce::TextButton::buttonOnColourId, lineColour);
    setColour (juce::TextButton::textColourOffId, inkColour);
    setColour (juce::TextButton::textColourOnId, inkColour);

    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    setColour (juce::PopupMenu::textColourId, inkColour);
    setColour (juce::PopupMenu::headerTextColourId, mutedTextColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accentColour);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);

    // Tooltips look like the menus: ink on white, in the line colour's outline.
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colours::white);
    setColour (juce::TooltipWindow::outlineColourId, lineColour);
    setColour (juce::TooltipWindow::textColourId, inkColour);
}

void KelpoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                             bool shouldDrawButtonAsDown)
{
    const juce::Rectangle<float> frame { 2.0f, 2.0f, (float) (button.getWidth() - 4),
                                         (float) (button.getHeight() - 4) };

    auto fill = button.findColour (juce::TextButton::buttonColourId);

    if (shouldDrawButtonAsDown)
        fill = fill.darker (0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (frame, 8.0f);

    // The focus ring takes the outline's place, so that the button keeps its size and shape.
    g.setColour (button.hasKeyboardFocus (false) ? accentColour
                                                 : button.findColour (juce::TextButton::buttonOnColourId));
    g.drawRoundedRectangle (frame, 8.0f, 2.0f);
}

void KelpoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getEmbeddedFont().withPointHeight (14.0f));
    g.setColour (
        button.findColour (juce::TextButton::textColourOnId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // Buttons under 5 pixels high have no room for text (and would divide by zero below).
    const auto yIndent = juce::roundToInt (button.getHeight() * 0.1);

    if (yIndent <= 0)
        return;

    const auto cornerSize = juce::jmin (button.getWidth(), button.getHeight()) / 2;
    const auto leftIndent = cornerSize / (button.isConnectedOnLeft() ? yIndent * 2 : yIndent);
    const auto rightIndent = cornerSize / (button.isConnectedOnRight() ? yIndent * 2 : yIndent);
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2, 0.5f);
}

void KelpoLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (lineColour);
    g.drawRect (0, 0, width, height, 1);
}

void KelpoLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Items span the whole window, over the outline at its sides.
    auto row = area.reduced (menuBorder, 0);

    if (isSeparator)
    {
        g.setColour (lineColour);
        g.fillRect (row.withHeight (1).withY (area.getCentreY()));
        return;
    }

    const auto highlighted = isHighlighted && isActive;

    if (highlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (row.toFloat(), 4.0f);
    }

    const auto colour = highlighted           ? findColour (juce::PopupMenu::highlightedTextColourId)
                      : ! isActive            ? greyedTextColour()
                      : textColour != nullptr ? *textColour
                                              : findColour (juce::PopupMenu::textColourId);

    auto font = getPopupMenuFont();
    font.setHeight (juce::jmin (font.getHeight(), (float) row.getHeight() / 1.3f));
    g.setFont (font);
    g.setColour (colour);

    const auto markArea = row.removeFromLeft (menuTickColumnWidth (row.getHeight())).toFloat();
    drawMark (g, markArea, icon, isTicked && icon == nullptr ? getTickShape (1.0f) : juce::Path());

    const auto arrowArea = row.removeFromRight (menuArrowColumnWidth (row.getHeight())).toFloat();

    if (hasSubMenu)
        drawSubMenuArrow (g, arrowArea);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (highlighted ? colour : isActive ? mutedTextColour : greyedTextColour());
        drawShortcut (g, row, font, shortcutKeyText);
        g.setColour (colour);
    }

    g.drawFittedText (text, row, juce::Justification::centredLeft, 1);
}

void KelpoLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& sectionName)
{
    g.setFont (getEmbeddedFont().withPointHeight (10.0f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area.reduced (menuBorder + 8, 0).withTrimmedBottom (area.getHeight() / 5),
                      juce::Justification::bottomLeft, 1);
}

juce::Font KelpoLookAndFeel::getPopupMenuFont()
{
    return getEmbeddedFont().withPointHeight (14.0f);
}

void KelpoLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                  int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    auto font = getPopupMenuFont();
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (font.getHeight() * 1.5f);
    font.setHeight (juce::jmin (font.getHeight(), (float) idealHeight / 1.3f));

    // The text comes with the shortcut's, three spaces apart, as it is drawn; a little room keeps the longest
    // item's text off the submenu arrow.
    idealWidth = menuTickColumnWidth (idealHeight) + font.getStringWidth (text) + 8
               + menuArrowColumnWidth (idealHeight);
}

int KelpoLookAndFeel::getPopupMenuBorderSize()
{
    return menuBorder;
}
