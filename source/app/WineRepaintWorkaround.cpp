#include "app/WineRepaintWorkaround.h"

JUCE_IMPLEMENT_SINGLETON (WineRepaintWorkaround)

void WineRepaintWorkaround::startIfNeeded()
{
    if (isRunningUnderWine())
        getInstance();
}

bool WineRepaintWorkaround::isRunningUnderWine()
{
#if JUCE_WINDOWS
    juce::DynamicLibrary ntdll;
    return ntdll.open ("ntdll.dll") && ntdll.getFunction ("wine_get_version") != nullptr;
#else
    return false;
#endif
}

WineRepaintWorkaround::WineRepaintWorkaround()
{
    startTimerHz (60);
}

WineRepaintWorkaround::~WineRepaintWorkaround()
{
    stopTimer();
    clearSingletonInstance();
}

void WineRepaintWorkaround::timerCallback()
{
    // Painting may run the message loop, which can close a window, so each peer is looked up afresh.
    for (auto i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
