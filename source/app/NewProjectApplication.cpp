#include "app/NewProjectApplication.h"

#include "app/WineRepaintWorkaround.h"
#include "editor/KelpoAppWindow.h"

void NewProjectApplication::initialise (const juce::String&)
{
    WineRepaintWorkaround::startIfNeeded();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void NewProjectApplication::shutdown()
{
    mainWindow = nullptr;
}

void NewProjectApplication::anotherInstanceStarted (const juce::String&)
{
}

void NewProjectApplication::systemRequestedQuit()
{
    quit();
}

NewProjectApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel()
                          .findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new Vesk::KelpoAppWindow(), true);
    setVisible (true);
}

void NewProjectApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
