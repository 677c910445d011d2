#pragma once

#include "bank/document/BankDocument.h"
#include "bank/document/BankProject.h"
#include "editor/ExportFlow.h"
#include "editor/UserSettings.h"
#include "slot/SampleComponent.h"
#include "style/StatusLine.h"

#include <array>

namespace Vesk
{
/** The ways files reach the slots: one or several files dropped on a slot, a bank folder dropped anywhere, the
    files the program is started with, a bank reopened from its folder, and a file chosen in the dialog for a
    slot. What one such action comes to (what can't be loaded, what falls past slot 8, what the loads say) is
    gathered on the status line. */
class BankOpener : private BankDocument::Listener
{
public:
    using Slots = std::array<SampleComponent, BankDocument::numSlots>;

    BankOpener (BankDocument&, UserSettings&, StatusLine&, Slots&, const ExportFlow&);
    ~BankOpener() override;

    /** Loads the files into the slots from the given one on, in order, as a drop of several files does; files
        past slot 8 are left out. A file that can't be loaded leaves its slot as it was. */
    void loadFilesFrom (int firstSlot, const juce::StringArray& files);

    /** Borders the slots that the files dragged over the given one would load into, while they hover. */
    void highlightDropTargets (int firstSlot, const juce::StringArray& files, bool hovering);

    /** What a drop on the window does: a bank folder is reopened; files that landed on a slot (onSlot, or -1)
        are loaded from it on, so that what can't be loaded is named; anything else is answered too. */
    void filesDropped (const juce::StringArray& files, int onSlot);

    /** Replaces the whole bank with one an earlier export wrote; false (and nothing changes) when the folder
        isn't a bank. */
    bool openBank (const juce::File& bankFolder);

    /** Replaces the whole bank with a saved project's, loading each source as a drop does, with the project's
        choices, in one step; a source found neither where it was saved nor beside the project file, under the
        same relative path, leaves its slot empty with its name, and is named in the status line. onProjectOpened
        is told once every load is done. */
    void openProject (const BankProject&, const juce::File& projectFile);

    std::function<void()> onProjectOpened;

    /** Told when a bank folder has replaced the bank (openBank). */
    std::function<void()> onBankFolderOpened;

    /** Told of a project file dropped, chosen in the "Open..." dialog or given on the command line. */
    std::function<void (const juce::File&)> onProjectFile;

    /** What the program does with the files it is started with: a bank folder is reopened; audio files are
        loaded from slot 1 on; anything else is named in the status line. */
    void openFiles (const juce::StringArray& paths);

    /** The dialogs, which start in the folder last used for them. */
    void chooseBank();
    void chooseFileFor (int slotIndex);

    /** "Locate file...": the dialog, which starts where the slot's missing file was, then locate. */
    void chooseLocationFor (int slotIndex);

    /** The slot's missing file found: the same file (its name and size) takes the slot's place keeping its name,
        trim, channel and gain; another file is loaded as a new file. */
    void locate (int slotIndex, const juce::File& found);

    /** What a slot's load came to (see SampleComponent::onLoadFinished): added to its action's outcomes. */
    void reportLoad (int slotIndex, const juce::String& failure, const juce::String& warning);

    static inline const juce::String misplacedDropText { "Drop audio files on a slot, or a bank folder anywhere" };

private:
    // A slot's warning on the line goes once the slot no longer warrants it (another channel, file or place).
    void slotChanged (int index) override;

    void openBankOrSay (const juce::String& path);
    bool openedAsProject (const juce::StringArray& files);
    void startAction();
    void loadGathered (int firstSlot, const juce::StringArray& files);
    void loadInto (int slotIndex, const juce::File&, const BankDocument::Step&);
    void noteOpenedOnceLoaded();

    BankDocument& document;
    UserSettings& settings;
    StatusLine& statusLine;
    Slots& slots;
    const ExportFlow& exportFlow;

    // The slots whose load belongs to the action the status line is gathering the outcomes of.
    std::array<bool, BankDocument::numSlots> awaitingLoad {};
    bool opening = false; // a bank is being reopened, until its slots' loads are done
    bool openingProject = false;
    std::array<juce::String, BankDocument::numSlots> shownWarnings; // "Slot 5: its left channel is silent"

    std::unique_ptr<juce::FileChooser> bankChooser;
    std::unique_ptr<juce::FileChooser> sampleChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankOpener)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankOpener)
};
} // namespace Vesk
