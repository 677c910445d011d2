#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Vesk
{
/** The line above Export that says how things went: one line, red for failures and the muted text colour for
    everything else, the whole of it in the tooltip. A newer outcome replaces an older one; the outcomes of one
    action (a drop of several files, a bank reopened) are gathered: the first failure is shown, with how many
    more there are, and the tooltip lists them all. */
class StatusLine : public juce::Label
{
public:
    StatusLine();

    /** Replaces what the line says, and ends any gathering; the tooltip shows the details when there are any,
        else the text. */
    void show (const juce::String& text, bool isFailure, const juce::String& details = {});

    /** Like show, for a figure that changes by the second ("Exporting... 40%"): not announced to a screen
        reader each time. */
    void showProgress (const juce::String& text);

    /** Empties the line and starts gathering the outcomes of a new action. */
    void startGathering();

    /** Adds an outcome to those of the action being gathered. */
    void add (const juce::String& message, bool isFailure);

    void clear() { startGathering(); }

    /** Takes back an outcome that no longer holds (a warning the user's change has ended), whether it is gathered
        or the whole line; the others stay. */
    void withdraw (const juce::String& message);

    bool showsFailure() const noexcept { return failure; }

    /** True when the text fits the line as it is now without being squeezed. */
    bool fits (const juce::String& text) const;

    /** Told each time the line says something new, progress aside: its whole (the tooltip's text) when the line
        can't show it unsqueezed, or an empty text when it can. */
    std::function<void (const juce::String& whole, bool isFailure)> onOverflow;

private:
    void showGathered (bool isNew = true);
    void replaceWith (const juce::String& text, bool isFailure, const juce::String& details);
    void announce (const juce::String& text);
    void tellOverflow();

    juce::StringArray gatheredFailures;
    juce::StringArray gatheredOthers;
    bool failure = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLine)
};
} // namespace Vesk
