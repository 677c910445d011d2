/*
 * Shows a long message whole in a wrapped, rounded box along the component's bottom edge, and
 * hides it on a click, on an empty message, or when any command of the linked command manager
 * runs. show stores the text and failure flag and makes the banner visible; layoutFor wraps that
 * text, and getBoxBounds takes its height from the layout, so paint and hitTest agree on the one
 * box. The command listener is moved from manager to manager and is removed in the destructor.
 */
#include "style/MessageBanner.h"

#include "style/EmbeddedFont.h"
#include "style/Palette.h"

namespace Vesk
{
MessageBanner::MessageBanner()
{
    setComponentID ("banner");
    setVisible (false);
}

MessageBanner::~MessageBanner()
{
    if (commands != nullptr)
        commands->removeListener (this);
}

void MessageBanner::dismissOnCommandsOf (juce::ApplicationCommandManager& manager)
{
    // Leave the previous manager first, so the banner listens to one manager only and the
    // destructor's removal covers it.
    if (commands != nullptr)
        commands->removeListener (this);

    commands = &manager;
    commands->addListener (this);
}

void MessageBanner::show (const juce::String& newText, bool isFailure)
{
    // An empty message hides the banner rather than drawing an empty box.
    if (newText.isEmpty())
    {
        dismiss();
        return;
    }

    text = newText;
    failure = isFailure;
    setVisible (true);
    repaint();

    // A screen reader has heard it from the status line already; the banner is its long form.
    setTitle (text);
}

void MessageBanner::dismiss()
{
    text.clear();
    setVisible (false);
}

juce::TextLayout MessageBanner::layoutFor (int width) const
{
    juce::AttributedString attributed;
    attributed.append (text, getEmbeddedFont().withPointHeight (14.0f), failure ? failureColour : inkColour);
    attributed.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // The wrap width is the width less both margins, kept at least 1: a 10-pixel banner wraps at
    // 1, not at -6.
    layout.createLayout (attributed, (float) juce::jmax (1, width - 2 * margin));
    return layout;
}

juce::Rectangle<int> MessageBanner::getBoxBounds() const
{
    const auto textHeight = (int) std::ceil (layoutFor (getWidth()).getHeight());
    // A box never outgrows the component: text 37.4 high rounds up to 38, plus 16 of margin is 54,
    // cut to 40 in a 40-pixel banner.
    const auto height = juce::jmin (getHeight(), textHeight + 2 * margin);
    return getLocalBounds().removeFromBottom (height);
}

void MessageBanner::paint (juce::Graphics& g)
{
    const auto box = getBoxBounds();
    const auto outline = box.toFloat().reduced (1.0f);

    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (outline, 8.0f);
    g.setColour (failure ? failureColour : lineColour);
    g.drawRoundedRectangle (outline, 8.0f, 2.0f);

    layoutFor (getWidth()).draw (g, box.reduced (margin).toFloat());
}

bool MessageBanner::hitTest (int x, int y)
{
    return getBoxBounds().contains (x, y);
}

void MessageBanner::mouseDown (const juce::MouseEvent&)
{
    dismiss();
}
} // namespace Vesk
