#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps windows repainting under Wine.

    On Windows the framework flushes a window's pending repaints when the display reports a vertical
    blank, and Wine never reports one: after its first frame a window would stay as it was. Under Wine a
    60 Hz timer flushes them instead. On real Windows and on other systems nothing is started.
*/
class WineRepaintWorkaround : private juce::Timer,
                              public juce::DeletedAtShutdown
{
public:
    /** Starts the timer when the program runs under Wine; the framework deletes it at shutdown. */
    static void startIfNeeded();

    /** True when this is a Windows build running under Wine (its ntdll exports wine_get_version). */
    static bool isRunningUnderWine();

    WineRepaintWorkaround();
    ~WineRepaintWorkaround() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (WineRepaintWorkaround)

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WineRepaintWorkaround)
};
