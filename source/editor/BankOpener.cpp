/*
 * Routes every way files reach the slots (drops, launch arguments, dialogs, a reopened bank folder
 * or a saved project) into slot loads, and gathers what each action comes to on the status line.
 * An action begins with startAction, which starts a fresh gathering and clears awaitingLoad. Each
 * load the action starts marks its slot in awaitingLoad, and reportLoad clears that mark when the
 * slot reports back. Loads of one action share a single BankDocument step, so one undo reverts
 * them together, and once no mark is left noteOpenedOnceLoaded finishes a bank or project opening.
 * As a document listener, it withdraws a slot's warning from the line once the slot no longer
 * matches it.
 */
#include "editor/BankOpener.h"

#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankFolder.h"

#include <algorithm>

namespace Vesk
{
namespace
{
    constexpr int numSlots = BankDocument::numSlots;

    // Only the extension and that the path isn't a folder are checked here; whether the file
    // exists is left to the load, or to the check in openFiles.
    bool isLoadable (const juce::String& path)
    {
        const juce::File file (path);
        return SampleLoader::hasAcceptedExtension (file) && ! file.isDirectory();
    }
}

BankOpener::BankOpener (BankDocument& bank, UserSettings& userSettings, StatusLine& status, Slots& bankSlots,
                        const ExportFlow& export_)
    : document (bank),
      settings (userSettings),
      statusLine (status),
      slots (bankSlots),
      exportFlow (export_)
{
    // Registered for the object's whole life so that slotChanged can withdraw warnings that no
    // longer hold.
    document.addListener (this);
}

BankOpener::~BankOpener()
{
    document.removeListener (this);
}

void BankOpener::slotChanged (int index)
{
    auto& shown = shownWarnings[(size_t) index];
    const auto warning = document.getSlot (index).levelWarning();

    // The warning stored by reportLoad is compared with what the slot would say now, "Slot N: "
    // (counted from 1) plus its level warning. When they differ, the warning is withdrawn and the
    // record emptied, so it is withdrawn only once; a slot with nothing recorded is left alone.
    if (shown.isNotEmpty() && shown != "Slot " + juce::String (index + 1) + ": " + warning)
        statusLine.withdraw (std::exchange (shown, {}));
}

void BankOpener::filesDropped (const juce::StringArray& files, int onSlot)
{
    // A single project file goes to onProjectFile first. A lone folder is then tried as a bank,
    // even when it landed on a slot.
    if (openedAsProject (files))
        return;

    if (files.size() == 1 && juce::File (files[0]).isDirectory())
        openBankOrSay (files[0]);
    else if (onSlot >= 0)
        loadFilesFrom (onSlot, files); // files no slot took, though they landed on one: it says why
    else
        statusLine.show (misplacedDropText, true);
}

void BankOpener::openBankOrSay (const juce::String& path)
{
    if (! openBank (juce::File (path)))
        statusLine.show ("Not a bank folder: " + path, true);
}

void BankOpener::highlightDropTargets (int firstSlot, const juce::StringArray& files, bool hovering)
{
    // Lights each slot from firstSlot on whose matching file (slot index minus firstSlot) is in
    // the list and loadable, and unlights the rest from there on; with hovering false every such
    // slot is unlit. Example: with eight slots, firstSlot 6 and three files, slots 6 and 7 follow
    // files 0 and 1, and file 2 has no slot. Slots before firstSlot are not touched.
    for (int i = firstSlot; i < numSlots; ++i)
    {
        const auto fileIndex = i - firstSlot;
        slots[(size_t) i].setDropHighlight (hovering && fileIndex < files.size() && isLoadable (files[fileIndex]));
    }
}

void BankOpener::loadFilesFrom (int firstSlot, const juce::StringArray& files)
{
    // Starts a fresh gathering before the loads, so the line holds only what this drop or choice
    // comes to.
    startAction();
    loadGathered (firstSlot, files);
}

void BankOpener::startAction()
{
    statusLine.startGathering();
    // Forgets which slots an earlier action awaited, so a late report from one of them counts as
    // an action of its own in reportLoad.
    awaitingLoad.fill (false);
}

void BankOpener::loadGathered (int firstSlot, const juce::StringArray& files)
{
    // The loads of one drop finish one by one, yet are undone together.
    const auto taken = juce::jmin (files.size(), numSlots - firstSlot);
    // taken only names the step. One load reads "Load slot N" with N counted from 1, and several
    // read "Load K files": with eight slots, firstSlot 6 and five files, taken is 2, giving "Load
    // 2 files".
    const auto step = document.beginStep (taken == 1 ? "Load slot " + juce::String (firstSlot + 1)
                                                     : "Load " + juce::String (taken) + " files");

    for (int i = firstSlot; i < numSlots && i - firstSlot < files.size(); ++i)
    {
        const juce::File file (files[i - firstSlot]);

        // A file that can't be loaded is named on the line but still uses up its slot position, so
        // the files after it keep their places and its slot keeps what it held.
        if (isLoadable (file.getFullPathName()))
            loadInto (i, file, step);
        else
            statusLine.add (file.getFileName() + ": " + SampleLoader::whyNotLoadable (file), true);
    }

    // Counts the files past the last slot: with eight slots, firstSlot 6 and five files, 5 - 2
    // gives 3 left out. When the files fit, leftOut is zero or negative and nothing is said.
    if (const auto leftOut = files.size() - (numSlots - firstSlot); leftOut > 0)
        statusLine.add (juce::String (leftOut) + (leftOut == 1 ? " file" : " files") + " left out: the bank has "
                            + juce::String (numSlots) + " slots",
                        true);
}

void BankOpener::loadInto (int slotIndex, const juce::File& file, const BankDocument::Step& step)
{
    // Marked before the load starts, so its report is taken as part of this action and an opening
    // waits for it.
    awaitingLoad[(size_t) slotIndex] = true;
    slots[(size_t) slotIndex].load ({ .file = SlotRequest (file), .step = step });
}

void BankOpener::reportLoad (int slotIndex, const juce::String& failure, const juce::String& warning)
{
    // Reading and clearing the mark in one step lets the opening finish after the last awaited
    // slot has reported, whatever that report says.
    const auto awaited = std::exchange (awaitingLoad[(size_t) slotIndex], false);
    noteOpenedOnceLoaded();

    // A load with nothing to say leaves the line as it is: a slot reloading the file that an export found
    // changed must not wipe out what the export said.
    if (failure.isEmpty() && warning.isEmpty())
        return;

    // A load the user asked for on its own (a channel choice) is an action of its own.
    if (! awaited)
        startAction();

    // A running export keeps the line for its progress.
    if (exportFlow.isExporting())
        return;

    // The failure goes on the line as an error and the warning as a plain note. The warning is
    // kept so that slotChanged can withdraw it later.
    statusLine.add (failure, true);
    statusLine.add (warning, false);
    shownWarnings[(size_t) slotIndex] = warning;
}

bool BankOpener::openBank (const juce::File& folder)
{
    // A folder that isn't a bank reads as nothing, and the bank is then left untouched.
    const auto bank = BankFolder::read (folder);

    if (! bank)
        return false;

    // A bank that opened whole clears what an earlier one said.
    startAction();

    // The folder's own problems go on the line as errors, yet the bank still opens.
    for (const auto& problem : bank->problems)
        statusLine.add (problem, true);

    // One step, for the details and every slot's load.
    const auto step = document.beginStep ("Open bank " + bank->bankNumber);
    // The number, the name, which slots the folder fills and the folder itself all join the one
    // step, so a single undo brings back the bank from before.
    document.setBankNumber (bank->bankNumber, step);
    document.setBankName (bank->bankName, step);
    std::array<bool, numSlots> taken {};

    for (size_t i = 0; i < taken.size(); ++i)
        taken[i] = bank->samples[i].has_value();

    document.setReopenedFrom (folder, taken, step);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (const auto& sample = bank->samples[(size_t) i])
        {
            // The request carries the name the folder gives the sample, and is marked as coming
            // from a reopened bank.
            SlotRequest request (sample->file);
            request.origin = SlotRequest::Origin::reopenedBank;
            request.sampleName = sample->name;
            awaitingLoad[(size_t) i] = true;
            slot.load ({ .file = request, .step = step });
        }
        else
        {
            // A slot the folder doesn't fill is emptied, so nothing of the earlier bank stays in
            // it.
            slot.clear (step);
        }
    }

    // The flag is set after the loads are started and checked straight away. With no sample to
    // load, or every load already reported, no later reportLoad would finish the opening.
    opening = true;
    noteOpenedOnceLoaded();

    if (onBankFolderOpened != nullptr)
        onBankFolderOpened();

    return true;
}

void BankOpener::openProject (const BankProject& project, const juce::File& projectFile)
{
    startAction();

    const auto step = document.beginStep ("Open " + projectFile.getFileName());
    document.setBankNumber (project.bankNumber, step);
    document.setBankName (project.bankName, step);
    document.setLevels (project.levels, step);
    // A project comes from no bank folder, so the reopened folder and its slots are cleared.
    document.setReopenedFrom ({}, {}, step);

    for (int i = 0; i < numSlots; ++i)
    {
        const auto& saved = project.slots[(size_t) i];
        auto& slot = slots[(size_t) i];

        // Emptied first, so that a source that fails to load leaves nothing of the bank before. A name left
        // empty (a file written by hand) is the one a slot would have.
        slot.clear (step);

        // The saved name is set even when the source can't be found, so the empty slot still shows
        // it.
        if (saved.sampleName.isNotEmpty())
            document.setSampleName (i, saved.sampleName, step);

        const auto source = saved.locate (projectFile.getParentDirectory());

        // An empty File means the source wasn't found. hasSource tells a missing source, which is
        // named on the line, from a slot saved empty, which says nothing.
        if (source == juce::File())
        {
            if (saved.hasSource())
                statusLine.add ("Slot " + juce::String (i + 1) + ": " + saved.sourcePath + " not found", true);

            continue;
        }

        SlotRequest request (source);

        if (saved.sampleName.isNotEmpty())
            request.sampleName = saved.sampleName;

        request.channel = saved.channel;
        request.gainDecibels = saved.gainDecibels;

        // In samples, as the slot keeps them; a side at the source's edge is left to the source.
        TrimRequest trim;

        // A positive sample count becomes a point such as "1200s" for a trimStart of 1200. Zero
        // leaves that side at the source's edge, and a request with neither side set carries no
        // trim.
        if (saved.trimStart > 0)
            trim.start = TrimRequest::Point::parse (juce::String (saved.trimStart) + "s");

        if (saved.trimEnd > 0)
            trim.end = TrimRequest::Point::parse (juce::String (saved.trimEnd) + "s");

        if (trim.start || trim.end)
            request.trim = trim;

        awaitingLoad[(size_t) i] = true;
        slot.load ({ .file = request, .step = step });
    }

    // As in openBank, this is checked at once in case no source was found to load.
    openingProject = true;
    noteOpenedOnceLoaded();
}

void BankOpener::noteOpenedOnceLoaded()
{
    // Returns while any slot is still awaited; every reportLoad calls here, so the last awaited
    // report gets past. Each flag is cleared as it is read, so marking the reopened bank as
    // exported (its current contents) and telling onProjectOpened each happen once per opening.
    if (std::any_of (awaitingLoad.begin(), awaitingLoad.end(), [] (bool awaited) { return awaited; }))
        return;

    // A reopened bank holds no changes of the user's: it is as its folder holds it, once its samples are in.
    if (std::exchange (opening, false))
        document.markExported (document.getContents());

    if (std::exchange (openingProject, false) && onProjectOpened != nullptr)
        onProjectOpened();
}

bool BankOpener::openedAsProject (const juce::StringArray& files)
{
    // Handles only a single file that is a project, and only when something handles project files.
    // Otherwise it returns false, and the caller treats the files as audio or as a folder.
    if (files.size() != 1 || ! BankProject::isProjectFile (juce::File (files[0])) || onProjectFile == nullptr)
        return false;

    onProjectFile (juce::File (files[0]));
    return true;
}

void BankOpener::openFiles (const juce::StringArray& paths)
{
    if (paths.isEmpty() || openedAsProject (paths))
        return;

    if (paths.size() == 1 && juce::File (paths[0]).isDirectory())
    {
        openBankOrSay (paths[0]);
        return;
    }

    // What can't be loaded doesn't take a slot: the rest fill the slots from the first on.
    startAction();
    // Unloadable or missing paths are named here and dropped from the list. On a drop, by
    // contrast, such files keep their slot positions.
    juce::StringArray files;

    for (const auto& path : paths)
    {
        const juce::File file (path);

        if (isLoadable (path) && file.existsAsFile())
            files.add (path);
        else
            statusLine.add (file.getFileName() + ": " + SampleLoader::whyNotLoadable (file), true);
    }

    loadGathered (0, files);
}

void BankOpener::chooseBank()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // The chooser is kept in a member so it outlives launchAsync; a later dialog replaces it.
    bankChooser = std::make_unique<juce::FileChooser> ("Select a saved bank, or a bank folder, to open...",
                                                       settings.getFolder (UserSettings::Folder::banks, documents),
                                                       "*" + BankProject::fileExtension, true);
    bankChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [opener = juce::WeakReference<BankOpener> (this)] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResult();

                                  // The weak reference ignores the answer once the opener is gone,
                                  // and a cancelled dialog gives an empty File.
                                  if (opener == nullptr || chosen == juce::File())
                                      return;

                                  // The chosen item's parent folder is remembered, so the next
                                  // dialog starts beside it whether a project file or a bank
                                  // folder was picked.
                                  opener->settings.setFolder (UserSettings::Folder::banks, chosen.getParentDirectory());

                                  if (! opener->openedAsProject ({ chosen.getFullPathName() }))
                                      opener->openBankOrSay (chosen.getFullPathName());
                              });
}

void BankOpener::chooseLocationFor (int slotIndex)
{
    const auto missing = document.getSlot (slotIndex).getFile();
    auto folder = missing.getParentDirectory();

    // Walks up to the nearest folder that still exists. The root is its own parent, which ends the
    // walk even when nothing on the path exists.
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    sampleChooser = std::make_unique<juce::FileChooser> ("Locate " + missing.getFileName(), folder,
                                                         InputFormats::browsePatterns(), true, false, nullptr);
    sampleChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [opener = juce::WeakReference<BankOpener> (this), slotIndex] (const juce::FileChooser& chooser)
        {
            if (opener != nullptr && chooser.getResult() != juce::File())
                opener->locate (slotIndex, chooser.getResult());
        });
}

void BankOpener::locate (int slotIndex, const juce::File& found)
{
    const auto& missing = document.getSlot (slotIndex).source;
    // The same file is judged by name and byte size alone, against what the slot recorded of its
    // source.
    const auto sameFile = found.getFileName() == missing.file.getFileName() && found.getSize() == missing.size;
    startAction();

    if (! sameFile)
    {
        statusLine.add ("Slot " + juce::String (slotIndex + 1) + ": " + found.getFileName() + " isn't "
                            + missing.file.getFileName() + ", so it is loaded as a new file",
                        false);
        // Another file goes through the usual one-file load into this slot, with a step of its
        // own.
        loadGathered (slotIndex, { found.getFullPathName() });
        return;
    }

    statusLine.add ("Slot " + juce::String (slotIndex + 1) + ": " + found.getFileName() + " found in "
                        + found.getParentDirectory().getFullPathName(),
                    false);
    // relocate keeps the slot's settings, and the mark makes its report part of this action.
    awaitingLoad[(size_t) slotIndex] = true;
    slots[(size_t) slotIndex].relocate (found);
}

void BankOpener::chooseFileFor (int slotIndex)
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // Falls back to an empty File when the music folder doesn't exist.
    const auto folder = settings.getFolder (UserSettings::Folder::samples, music.isDirectory() ? music : juce::File());

    sampleChooser = std::make_unique<juce::FileChooser> ("Choose files for slot " + juce::String (slotIndex + 1),
                                                         folder, InputFormats::browsePatterns(), true, false, nullptr);

    // Several files fill the slots from this one on, as a drop of them does.
    auto whenChosen = [opener = juce::WeakReference<BankOpener> (this), slotIndex] (const juce::FileChooser& chooser)
    {
        const auto files = chooser.getResults();

        if (opener == nullptr || files.isEmpty())
            return;

        juce::StringArray paths;

        for (const auto& file : files)
            paths.add (file.getFullPathName());

        // The first chosen file's folder is remembered for the next dialog.
        opener->settings.setFolder (UserSettings::Folder::samples, files.getFirst().getParentDirectory());
        opener->loadFilesFrom (slotIndex, paths);
    };

    sampleChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::canSelectMultipleItems,
                                whenChosen);
}
} // namespace Vesk
