#include "app/NewProjectApplication.h"

#include "app/WineRepaintWorkaround.h"
#include "editor/KelpoAppWindow.h"

void NewProjectApplication::initialise (const juce::String&)
{
    WineRepaintWorkaround::startIfNeeded();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    // "Open with" from a file manager, or files named in a terminal.
    juce::StringArray paths;

    for (const auto& argument : getCommandLineParameterArray())
        paths.add (juce::File::getCurrentWorkingDirectory().getChildFile (argument).getFullPathName());

    mainWindow->openFiles (paths);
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
    auto editor = std::make_unique<Vesk::KelpoAppWindow>();
    editor->openAudioOutput();
    setContentOwned (editor.release(), true);
    setVisible (true);
}

void NewProjectApplication::MainWindow::openFiles (const juce::StringArray& paths)
{
    if (auto* editor = dynamic_cast<Vesk::KelpoAppWindow*> (getContentComponent()))
        editor->openFiles (paths);
}

void NewProjectApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
