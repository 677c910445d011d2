#pragma once

#include "card/CardWindow.h"

namespace Vesk
{
/** The card window, noting when the card's rows were first painted with the card read into them. Drawing
    nothing of its own, it looks as the card window does. */
class TimedCardWindow : public CardWindow
{
public:
    using CardWindow::CardWindow;

    /** When the first paint that drew the rows after the first read ended (the hi-res millisecond counter), or
        0 until then. */
    double getRowsPaintedAt() const noexcept { return rowsPaintedAt; }

    /** When the message that made that paint had returned, so that the frame had been handed to the display
        server; 0 until then. */
    double getRowsShownAt() const noexcept { return rowsShownAt; }

    void paintOverChildren (juce::Graphics& g) override
    {
        CardWindow::paintOverChildren (g);

        if (rowsPaintedAt > 0.0 || getView().getResult() == nullptr)
            return;

        // Every paint of the window ends here, with the region it painted; it counts once it took in the rows.
        const auto* rows = getView().findChildWithID ("banks");

        if (rows == nullptr || ! g.getClipBounds().intersects (getLocalArea (rows, rows->getLocalBounds())))
            return;

        rowsPaintedAt = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::callAsync (
            [safe = SafePointer<TimedCardWindow> (this)]
            {
                if (safe != nullptr)
                    safe->rowsShownAt = juce::Time::getMillisecondCounterHiRes();
            });
    }

private:
    double rowsPaintedAt = 0.0, rowsShownAt = 0.0;
};
} // namespace Vesk
