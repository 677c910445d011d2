/*
 * Keeps the project file the bank belongs to, and moves banks between the document and project
 * files: save, save as, open, restore from the recovery file and the recent list. Loading goes
 * through BankOpener. open and restore set loading and hand the project to the opener, whose
 * onProjectOpened later ends loading and settles what counts as saved. describe gives the title's
 * text, and changed tells onChanged whenever that text may differ. The chooser's and the menu's
 * callbacks hold weak references, so they do nothing once the flow is gone.
 */
#include "editor/ProjectFlow.h"

namespace Vesk
{
ProjectFlow::ProjectFlow (BankDocument& bank, UserSettings& userSettings, StatusLine& status, BankOpener& bankOpener)
    : document (bank),
      settings (userSettings),
      statusLine (status),
      opener (bankOpener)
{
    opener.onProjectOpened = [this]
    {
        // What the project's loads came to is the bank as opened: nothing of it is unsaved, unless it was kept
        // from a program that stopped.
        if (const auto restored = std::exchange (whenRestored, nullptr))
            restored();
        else
            document.markSaved (document.getContents());

        // Cleared after markSaved, so describe adds no "*" for the loads themselves.
        loading = false;
        changed();
    };
    // A project file that reaches the opener goes through open, so that its folders, the file and
    // loading are set as for "Open...".
    opener.onProjectFile = [this] (const juce::File& project) { open (project); };

    // The bank of a folder is no longer the project's.
    opener.onBankFolderOpened = [this]
    {
        // With no file, describe returns empty and the title names no project.
        file = juce::File();
        loading = false;
        changed();
    };
}

void ProjectFlow::save (std::function<void()> whenSaved)
{
    // whenSaved runs only after a successful write; a failure shows on the status line and stops
    // there.
    if (file == juce::File())
        chooseFileToSaveAs (std::move (whenSaved));
    else if (saveTo (file).wasOk() && whenSaved != nullptr)
        whenSaved();
}

void ProjectFlow::chooseFileToSaveAs (std::function<void()> whenSaved)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The current project's folder, or else the remembered projects folder, falling back to
    // Documents.
    const auto folder = file != juce::File() ? file.getParentDirectory()
                                             : settings.getFolder (UserSettings::Folder::projects, documents);
    const auto& bank = document.getContents();
    const auto bankName = juce::File::createLegalFileName (bank.bankName.trim());
    // A bank named " Drums " is offered as "Drums.kelpo"; an empty name with bank number 7 gives
    // "Bank 7.kelpo".
    const auto name = file != juce::File()
                        ? file.getFileName()
                        : (bankName.isEmpty() ? "Bank " + bank.bankNumber : bankName) + BankProject::fileExtension;

    chooser = std::make_unique<juce::FileChooser> ("Save the bank as...", folder.getChildFile (name),
                                                   "*" + BankProject::fileExtension, true);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [flow = juce::WeakReference<ProjectFlow> (this), whenSaved] (const juce::FileChooser& chosen)
                          {
                              // An empty result is a cancelled chooser: nothing is saved and
                              // whenSaved isn't told.
                              if (flow != nullptr && chosen.getResult() != juce::File()
                                  && flow->saveTo (chosen.getResult()).wasOk() && whenSaved != nullptr)
                                  whenSaved();
                          });
}

juce::Result ProjectFlow::saveTo (const juce::File& chosen)
{
    // The extension is added, not substituted: "Drums" becomes "Drums.kelpo" and "Drums.bak"
    // becomes "Drums.bak.kelpo".
    const auto target = chosen.hasFileExtension (BankProject::fileExtension)
                          ? chosen
                          : chosen.withFileExtension (chosen.getFileExtension() + BankProject::fileExtension);
    // A copy, so markSaved records exactly the contents that were written.
    const auto contents = document.getContents();
    const auto result = BankProject::write (contents, lastExportFolder, target);

    if (result.failed())
    {
        statusLine.show ("Not saved: " + result.getErrorMessage(), true);
        return result;
    }

    // Only after a successful write do the saved state, the folder, the project file and the
    // recent list change.
    document.markSaved (contents);
    settings.setFolder (UserSettings::Folder::projects, target.getParentDirectory());
    opened (target);
    statusLine.show ("Saved " + target.getFileName(), false);
    return result;
}

bool ProjectFlow::open (const juce::File& chosen)
{
    const auto read = BankProject::read (chosen);

    // Nothing changes on a failed read; the status line names the file, and its long form gives
    // the full path.
    if (! read.project)
    {
        statusLine.show ("Not opened: " + chosen.getFileName() + " is " + read.problem, true,
                         chosen.getFullPathName() + " is " + read.problem);
        return false;
    }

    // An export folder that isn't an absolute path is dropped.
    lastExportFolder = juce::File::isAbsolutePath (read.project->exportFolder) ? juce::File (read.project->exportFolder)
                                                                               : juce::File();

    // The next export's dialog starts where this bank went last.
    settings.setFolder (UserSettings::Folder::export_, lastExportFolder);
    settings.setFolder (UserSettings::Folder::projects, chosen.getParentDirectory());
    // Set before opened, whose changed already describes the file without "*" while its sources
    // load.
    loading = true;
    opened (chosen);
    // Returns true as soon as the loads are started; onProjectOpened follows when they end.
    opener.openProject (*read.project, chosen);
    return true;
}

bool ProjectFlow::restore (const juce::File& recoveryFile, std::function<void()> whenOpened)
{
    const auto read = BankProject::read (recoveryFile);

    if (! read.project)
    {
        statusLine.show ("The bank kept when the program stopped can't be restored: it is " + read.problem, true);
        return false;
    }

    lastExportFolder = juce::File::isAbsolutePath (read.project->exportFolder) ? juce::File (read.project->exportFolder)
                                                                               : juce::File();
    // A restored bank belongs to no project, and whenRestored takes the place of markSaved, so its
    // changes stay unsaved.
    file = juce::File();
    loading = true;
    whenRestored = std::move (whenOpened);
    opener.openProject (*read.project, recoveryFile);
    changed();
    return true;
}

void ProjectFlow::opened (const juce::File& projectFile)
{
    file = projectFile;
    settings.addRecentProject (projectFile);
    changed();
}

void ProjectFlow::changed()
{
    if (onChanged != nullptr)
        onChanged();
}

juce::String ProjectFlow::describe() const
{
    // Empty when the bank belongs to no project file.
    if (file == juce::File())
        return {};

    // While its sources load, the bank is on its way to what was saved, not changed from it.
    return file.getFileName() + (! loading && document.hasUnsavedChanges() ? "*" : "");
}

void ProjectFlow::addRecentTo (juce::PopupMenu& menu)
{
    juce::PopupMenu recent;
    auto number = 0;

    // Numbered from 1: an item numbered 0, a menu's "nothing chosen", can be neither clicked nor chosen by keys.
    for (const auto& project : settings.getRecentProjects())
        recent.addItem (juce::PopupMenu::Item (project.getFileName())
                            .setID (++number)
                            .setEnabled (project.existsAsFile())
                            .setAction (
                                [flow = juce::WeakReference<ProjectFlow> (this), project]
                                {
                                    if (flow != nullptr)
                                        flow->open (project);
                                }));

    // The submenu is shown disabled while the list is empty; files that no longer exist are listed
    // but disabled.
    menu.addSubMenu ("Recent banks", recent, recent.getNumItems() > 0);
}
} // namespace Vesk
