/*
 * A label that shows one outcome at a time, or a gathered summary of one action's outcomes. show
 * and startGathering replace the text and clear both gathered lists; add and withdraw change those
 * lists and redraw through showGathered, which puts failures first and lists all of them in the
 * tooltip. Each new text is announced to screen readers (progress is not), and onOverflow is given
 * the tooltip's text whenever the line can't show its text unsqueezed.
 */
#include "style/StatusLine.h"

#include "style/Palette.h"

namespace Vesk
{
StatusLine::StatusLine()
{
    setComponentID ("status");

    // A long outcome is squeezed to fit, and whole in the tooltip.
    setMinimumHorizontalScale (0.3f);
}

void StatusLine::show (const juce::String& text, bool isFailure, const juce::String& details)
{
    replaceWith (text, isFailure, details);
    announce (text);
    tellOverflow();
}

void StatusLine::showProgress (const juce::String& text)
{
    replaceWith (text, false, {});
}

void StatusLine::replaceWith (const juce::String& text, bool isFailure, const juce::String& details)
{
    gatheredFailures.clear();
    gatheredOthers.clear();

    // An empty text never counts as a failure, so clearing the line also clears the red.
    failure = isFailure && text.isNotEmpty();
    setColour (textColourId, failure ? juce::Colours::red : mutedTextColour);
    setText (text, juce::dontSendNotification);
    setTooltip (details.isNotEmpty() ? details : text);
}

void StatusLine::announce (const juce::String& text)
{
    // A screen reader says what the line says now, without the user going to look.
    if (text.isNotEmpty())
        juce::AccessibilityHandler::postAnnouncement (
            text, failure ? juce::AccessibilityHandler::AnnouncementPriority::high
                          : juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void StatusLine::startGathering()
{
    // Showing an empty text clears both lists and also tells onOverflow an empty text.
    show ({}, false);
}

void StatusLine::add (const juce::String& message, bool isFailure)
{
    if (message.isEmpty())
        return;

    (isFailure ? gatheredFailures : gatheredOthers).add (message);
    showGathered();
}

void StatusLine::withdraw (const juce::String& message)
{
    if (message.isEmpty())
        return;

    // Comparing counts before and after tells whether the message was gathered; removeString takes
    // out every copy of it.
    const auto gathered = gatheredFailures.size() + gatheredOthers.size();
    gatheredFailures.removeString (message);
    gatheredOthers.removeString (message);

    if (gatheredFailures.size() + gatheredOthers.size() != gathered)
    {
        if (gatheredFailures.isEmpty() && gatheredOthers.isEmpty())
            show ({}, false);
        else
            showGathered (false);
    }
    else if (getText() == message)
    {
        // A message shown alone with show, not gathered, is withdrawn by emptying the line.
        show ({}, false);
    }
}

void StatusLine::showGathered (bool isNew)
{
    // Failures first: they are what the user must act on.
    juce::StringArray all (gatheredFailures);
    all.addArray (gatheredOthers);

    // Failures ["A"] and others ["B", "C"] give "A and 2 more" in red, with "A", "B" and "C" on
    // separate lines in the tooltip.
    auto text = all[0];

    if (all.size() > 1)
        text << " and " << (all.size() - 1) << " more";

    failure = ! gatheredFailures.isEmpty();
    setColour (textColourId, failure ? juce::Colours::red : mutedTextColour);
    setText (text, juce::dontSendNotification);
    setTooltip (all.joinIntoString ("\n"));

    // What is left once an outcome is taken back was said already.
    if (isNew)
        announce (text);

    tellOverflow();
}

bool StatusLine::fits (const juce::String& text) const
{
    // The room is the label's width less its border, the width its text is drawn in.
    const auto room = getBorderSize().subtractedFrom (getLocalBounds()).getWidth();
    return getFont().getStringWidthFloat (text) <= (float) room;
}

void StatusLine::tellOverflow()
{
    if (onOverflow != nullptr)
        onOverflow (fits (getText()) ? juce::String() : getTooltip(), failure);
}
} // namespace Vesk
