#include "app/NewProjectApplication.h"

#include "app/DisplayScale.h"
#include "app/WineRepaintWorkaround.h"
#include "bank/reading/InputFormats.h"
#include "editor/KelpoAppWindow.h"

void NewProjectApplication::initialise (const juce::String&)
{
    WineRepaintWorkaround::startIfNeeded();
    DisplayScale::applyFromEnvironment();

    // Windows the framework makes on its own (menus, a file chooser without a native one) look like ours.
    lookAndFeel.useLightScheme();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    // "Open with" from a file manager, or files named in a terminal.
    juce::StringArray paths;

    for (const auto& argument : parseCommandLine (getCommandLineParameterArray()).paths)
        paths.add (juce::File::getCurrentWorkingDirectory().getChildFile (argument).getFullPathName());

    mainWindow->openFiles (paths);
}

NewProjectApplication::CommandLine NewProjectApplication::parseCommandLine (const juce::StringArray& args)
{
    CommandLine commandLine;
    auto optionsEnded = false;

    for (const auto& argument : args)
    {
        // A lone "-" is a file name, not an option.
        if (optionsEnded || ! argument.startsWithChar ('-') || argument == "-")
            commandLine.paths.add (argument);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "-h" || argument == "--help")
            commandLine.showHelp = true;
        else if (argument == "-V" || argument == "--version")
            commandLine.showVersion = true;
        else if (commandLine.unknownOption.isEmpty())
            commandLine.unknownOption = argument.upToFirstOccurrenceOf ("=", false, false);
    }

    return commandLine;
}

juce::String NewProjectApplication::helpText()
{
    return "Usage: " + commandName
         + " [FILE...|BANK-FOLDER|SAVED-BANK.kelpo]\n"
           "\n"
           "Opens the bank maker's window. Audio files ("
         + Vesk::InputFormats::extensionsInWords()
         + ") load into the slots\n"
           "from slot 1 on; a bank folder an earlier export wrote (\"Bank 12\") reopens that bank;\n"
           "a bank saved by \"Save bank\" (Drums.kelpo) opens as it was saved, its sources loaded afresh.\n"
           "\n"
           "  -h, --help     show this help\n"
           "  -V, --version  show the version\n"
           "  --             what follows is a file, even when it starts with '-'\n"
           "\n"
           "While the bank has unsaved changes it is kept in\n"
           "  "
         + Vesk::UserSettings()
               .getFile()
               .getSiblingFile ("Recovery" + Vesk::BankProject::fileExtension)
               .getFullPathName()
         + "\n"
           "and offered back at the next start if the program stops without quitting.\n"
           "\n"
           "To make a bank without the window: kelpo-export --help\n";
}

void NewProjectApplication::shutdown()
{
    mainWindow = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void NewProjectApplication::anotherInstanceStarted (const juce::String&)
{
}

void NewProjectApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* editor = dynamic_cast<Vesk::KelpoAppWindow*> (mainWindow->getContentComponent()))
        {
            editor->askToClose ([] { juce::JUCEApplication::quit(); });
            return;
        }

    quit();
}

NewProjectApplication::MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (
        title,
        juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    auto editor = std::make_unique<Vesk::KelpoAppWindow>();
    editor->openAudioOutput();
    editor->offerToRestore();
    editor->onOriginChanged = [this, title] (const juce::String& origin)
    { setName (origin.isEmpty() ? title : origin + " - " + title); };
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
