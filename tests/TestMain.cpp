#include "XDisplayFixtures.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // A bare X server has no window manager to create these; the framework needs them for its windows.
    XDisplayFixtures::createWindowManagerAtoms();

    // The components under test need the framework's message manager and a display.
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
