#pragma once

/** Whether a window can be shown at all; the framework crashes when started without a display. */
class DisplayCheck
{
public:
    static bool canOpenDisplay();
};
