#pragma once

#include "bank/document/BankDocument.h"
#include "bank/document/BankProject.h"
#include "editor/BankOpener.h"
#include "editor/UserSettings.h"
#include "style/StatusLine.h"

namespace Vesk
{
/** The bank as a project file: "Save bank", "Save bank as..." and the opening of a ".kelpo" file, the file the
    bank belongs to once saved or opened, and the recent projects. What a save or an open comes to is said on the
    status line. */
class ProjectFlow
{
public:
    ProjectFlow (BankDocument&, UserSettings&, StatusLine&, BankOpener&);

    /** "Save bank": to the bank's project file, or through the dialog when it has none yet; whenSaved is told
        once it is saved. */
    void save (std::function<void()> whenSaved = {});

    /** "Save bank as...": the dialog starts where projects were last saved. */
    void chooseFileToSaveAs (std::function<void()> whenSaved = {});

    /** Takes back the bank a program that stopped without quitting kept: its changes stay unsaved, and it
        belongs to no project file. whenOpened is told once its loads are done. False, saying why, for a file
        that can't be read. */
    bool restore (const juce::File& recoveryFile, std::function<void()> whenOpened);

    /** Writes the bank to the file (given the project's extension when it has none), which the bank then belongs
        to; a failure leaves the file as it was, and says why in the status line and the result. */
    juce::Result saveTo (const juce::File&);

    /** Opens a project file: its bank replaces the window's (see BankOpener::openProject). A damaged file, or one
        of a newer version, changes nothing, and the status line says why: false then. */
    bool open (const juce::File&);

    /** The folder the bank was last exported to, which a save keeps with it. */
    void exported (const juce::File& folder) { lastExportFolder = folder; }

    const juce::File& getFile() const noexcept { return file; }

    /** "Drums.kelpo", with a "*" while the bank has unsaved changes; empty while it belongs to no project file. */
    juce::String describe() const;

    /** Adds the recent projects to the menu, each an item that opens it. */
    void addRecentTo (juce::PopupMenu&);

    /** Told when the project file, or whether the bank is saved, may have changed. */
    std::function<void()> onChanged;

private:
    void opened (const juce::File&);
    void changed();

    BankDocument& document;
    UserSettings& settings;
    StatusLine& statusLine;
    BankOpener& opener;

    juce::File file, lastExportFolder;
    bool loading = false;               // a project's sources, until every load is done
    std::function<void()> whenRestored; // while a kept bank is being restored
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProjectFlow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectFlow)
};
} // namespace Vesk
