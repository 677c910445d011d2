/*
 * Runs an export from the editor's side. chooseFolder first asks findProblems for anything
 * blocking, then opens an asynchronous folder chooser whose answer goes to exportTo, which may put
 * up one or two modal questions before start hands the bank's contents to a BackgroundExport. A
 * timer polls that job's progress into the status line until its callback reaches finish, which
 * reports the outcome, records what the bank folder now owns and refreshes slots whose files
 * changed. Every asynchronous callback holds a weak reference to the flow and returns if the flow
 * is gone. The question member also acts as a lock, since exportTo does nothing while a question
 * is open.
 */
#include "editor/ExportFlow.h"

#include "bank/writing/BankFolder.h"

#include <algorithm>

namespace Vesk
{
ExportFlow::ExportFlow (BankDocument& bank, UserSettings& userSettings, StatusLine& status, juce::Button& button)
    : document (bank),
      settings (userSettings),
      statusLine (status),
      exportButton (button)
{
}

ExportFlow::~ExportFlow()
{
    cancel();
}

void ExportFlow::chooseFolder()
{
    // What can be put right in the window is named before any folder is asked for.
    if (const auto problems = findProblems != nullptr ? findProblems() : juce::StringArray(); ! problems.isEmpty())
    {
        showFailures (problems);
        return;
    }

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // The chooser starts in the folder remembered for exports, or in the user's documents folder.
    // It is held as a member because launchAsync returns at once and the chooser must outlive this
    // call.
    chooser = std::make_unique<juce::FileChooser> ("Choose the folder that holds your banks",
                                                   settings.getFolder (UserSettings::Folder::export_, documents), "",
                                                   true);
    choosing = true;
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [flow = juce::WeakReference<ExportFlow> (this)] (const juce::FileChooser& chosen)
                          {
                              if (flow == nullptr)
                                  return;

                              // The chosen folder is remembered before exporting, so the next
                              // chooser opens where this one ended whatever the export then
                              // decides.
                              flow->choosing = false;
                              flow->settings.setFolder (UserSettings::Folder::export_, chosen.getResult());
                              flow->exportTo (chosen.getResult());
                          });
}

// Refused while an export runs or a question is open, so a second request is dropped rather than
// queued. Otherwise it resolves the export folder, takes the document's contents for the bank
// folder there, runs BankExporter::check, then goes through the empty-bank question and the
// held-slots question, in that order, before start.
void ExportFlow::exportTo (const juce::File& picked)
{
    // A cancelled chooser is no failure: nothing is written and the status stays.
    if (picked.getFullPathName().isEmpty() || isExporting() || question != nullptr)
        return;

    // A bank folder picked for the export means the folder that holds it.
    const auto pickedBank = BankFolder::read (picked).has_value();
    const auto exportFolder = pickedBank ? picked.getParentDirectory() : picked;
    // contentsFor is given the bank folder this export will write, derived from the export folder
    // and the current bank number.
    auto contents = document.contentsFor (BankExporter::bankFolder (exportFolder, document.getContents().bankNumber));
    // Set only when a bank folder was picked and cleared otherwise, so an earlier export's note
    // never reaches showWritten.
    pickedNote = pickedBank ? picked.getFileName() + " is a bank: the bank went into the folder that holds it, "
                                  + exportFolder.getFullPathName()
                            : juce::String();
    // Cleared here so the failures of an earlier attempt don't outlive a new one that gets
    // further.
    lastFailures.clear();

    if (const auto problems = BankExporter::check (exportFolder, contents); ! problems.isEmpty())
    {
        // The failed target is still recorded, so getLastExportFolder names the folder these
        // failures concern.
        exportedContents = contents;
        exportedFolder = exportFolder;
        showFailures (problems);
        return;
    }

    // The empty-bank question comes first, and agreeing to it leads on to the held-slots check, so
    // at most two questions are asked in a row.
    if (holdsNoSample (contents))
        askAboutEmptyBank (exportFolder, contents);
    else
        startOrAskAboutHeldSlots (exportFolder, contents);
}

void ExportFlow::startOrAskAboutHeldSlots (const juce::File& exportFolder, const BankContents& contents)
{
    // Refreshed on every attempt. It is kept as a member because askAboutHeldSlots words its
    // question from it and finish later counts these slots as kept.
    keptSlots = BankExporter::slotsHeldThere (exportFolder, contents);

    if (keptSlots.isEmpty())
        start (exportFolder, contents);
    else
        askAboutHeldSlots (exportFolder, contents);
}

bool ExportFlow::holdsNoSample (const BankContents& contents)
{
    // A slot counts as holding a sample when it is loaded or still names a file, so a slot that
    // names a file without being loaded keeps the bank from counting as empty.
    return std::none_of (contents.slots.begin(), contents.slots.end(),
                         [] (const BankSlot& slot) { return slot.isLoaded() || slot.getFile() != juce::File(); });
}

void ExportFlow::askAboutEmptyBank (const juce::File& exportFolder, const BankContents& contents)
{
    // Written without a word, a bank of no samples would be a bank folder holding only its info.txt.
    question = std::make_unique<juce::AlertWindow> (
        "Bank " + contents.bankNumber + " holds no samples",
        "Exported now, " + BankExporter::bankFolder (exportFolder, contents.bankNumber).getFullPathName()
            + " gets the bank's info.txt and no sample.",
        juce::MessageBoxIconType::QuestionIcon, exportButton.getTopLevelComponent());
    question->addButton ("Export", 1, juce::KeyPress (juce::KeyPress::returnKey));
    question->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The alert stays owned by question, since the last argument stops the modal manager from
    // deleting it. The callback captures copies of the folder and contents because the call that
    // made them has returned by the time it runs.
    question->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [flow = juce::WeakReference<ExportFlow> (this), exportFolder, contents] (int answer)
            {
                if (flow == nullptr)
                    return;

                // Moving the alert out of question releases it when the callback ends and opens
                // exportTo again, which refuses while question is set.
                const auto asked = std::move (flow->question);

                if (answer == 1)
                    flow->startOrAskAboutHeldSlots (exportFolder, contents);
                else
                    flow->statusLine.show ("Not exported: Bank " + contents.bankNumber + " holds no samples", false);
            }),
        false);
}

void ExportFlow::askAboutHeldSlots (const juce::File& exportFolder, const BankContents& contents)
{
    const auto bank = BankExporter::bankFolder (exportFolder, contents.bankNumber);
    question = std::make_unique<juce::AlertWindow> (
        "Bank " + contents.bankNumber + " is there already",
        "Bank " + contents.bankNumber + " in " + exportFolder.getFullPathName() + " already holds samples in "
            + BankExporter::describeSlots (keptSlots) + ", which this bank leaves empty.",
        juce::MessageBoxIconType::QuestionIcon, exportButton.getTopLevelComponent());
    // Answer 1 keeps the folder's other slots, 2 removes them and 0 cancels. Remove has no key, so
    // it takes a click.
    question->addButton ("Keep them", 1, juce::KeyPress (juce::KeyPress::returnKey));
    question->addButton ("Remove them", 2);
    question->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    question->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [flow = juce::WeakReference<ExportFlow> (this), exportFolder, contents, bank] (int answer)
            {
                if (flow == nullptr)
                    return;

                const auto asked = std::move (flow->question);

                if (answer == 0)
                {
                    flow->statusLine.show ("Not exported: Bank " + contents.bankNumber + " is as it was", false);
                    return;
                }

                // A copy, because the captured contents are const inside the callback.
                auto replacing = contents;

                // Removed, the slots are the bank's as a reopened bank's own are.
                if (answer == 2)
                {
                    // Reopen marks that came from another bank folder mean nothing here, so they
                    // are wiped before this bank's held slots are marked. For example, keptSlots
                    // {3, 7} sets reopenedSlots[2] and reopenedSlots[6], and finish then counts
                    // those slots as owned.
                    if (replacing.reopenedFrom != bank)
                        replacing.reopenedSlots = replacing.keptSlots = {};

                    replacing.reopenedFrom = bank;

                    for (auto n : flow->keptSlots)
                        replacing.reopenedSlots[(size_t) n - 1] = true;

                    // Emptied so that finish doesn't count the removed slots as kept.
                    flow->keptSlots.clear();
                }

                flow->start (exportFolder, replacing);
            }),
        false);
}

void ExportFlow::start (const juce::File& exportFolder, const BankContents& contents)
{
    // The contents and folder are kept for finish and showWritten, and the background job is given
    // this member copy.
    exportedContents = contents;
    exportedFolder = exportFolder;
    exportButton.setEnabled (false);
    statusLine.show ("Exporting...", false);
    statusLine.showProgress ("Exporting... 0%");

    // The weak reference drops a result that arrives after the flow is gone.
    auto whenDone = [flow = juce::WeakReference<ExportFlow> (this)] (const BankExporter::Result& result)
    {
        if (flow != nullptr)
            flow->finish (result);
    };

    running = std::make_unique<BackgroundExport> (exportFolder, exportedContents, settings.getResampler(),
                                                  settings.getDither(), whenDone);

    // The timer only updates the status line; the result itself arrives through whenDone.
    startTimer (progressPeriodMs);
}

void ExportFlow::cancel()
{
    stopTimer();
    running.reset();
}

void ExportFlow::timerCallback()
{
    // For example, a progress of 0.437 rounds to 44 and shows as "Exporting... 44%".
    if (running != nullptr)
        statusLine.showProgress ("Exporting... " + juce::String (juce::roundToInt (running->getProgress() * 100.0))
                                 + "%");
}

void ExportFlow::showFailures (const juce::StringArray& failures)
{
    lastFailures = failures;
    const auto text = BankExporter::describeFailures (failures);
    const auto all = BankExporter::failText + ":\n" + failures.joinIntoString ("\n");
    // The third argument is the longer text. With two failures a and b, it is failText and a
    // colon, followed by a and b on lines of their own; with one failure it repeats the summary.
    statusLine.show (text, true, failures.size() > 1 ? all : text);
}

void ExportFlow::finish (const BankExporter::Result& result)
{
    // Stops the progress timer and drops the finished job, so isExporting is already false when
    // onFinished runs.
    cancel();
    exportButton.setEnabled (true);

    // Failures take precedence over a cancelled result, and only a result with neither counts as
    // written.
    if (! result.failures.isEmpty())
        showFailures (result.failures);
    else if (result.cancelled)
        statusLine.show (result.status, true);
    else
        showWritten (result);

    if (result.failures.isEmpty() && ! result.cancelled)
    {
        // The bank now owns the slots it wrote and those it owned there before; not those it was told to keep,
        // nor those a reopen couldn't read.
        const auto bank = BankExporter::bankFolder (exportedFolder, exportedContents.bankNumber);
        const auto back = exportedContents.reopenedFrom == bank;
        std::array<bool, BankDocument::numSlots> owned {}, kept {};

        // For example, a loaded slot 2 makes owned[1] true and a kept slot numbered 5 makes
        // kept[4] true. Reopen marks count only when back is true, which means the contents were
        // reopened from this same bank folder.
        for (size_t i = 0; i < owned.size(); ++i)
        {
            owned[i] = exportedContents.slots[i].isLoaded() || (back && exportedContents.reopenedSlots[i]);
            kept[i] = keptSlots.contains ((int) i + 1) || (back && exportedContents.keptSlots[i]);
        }

        document.markExported (exportedContents);
        document.setExportedTo (bank, owned, kept);
    }

    // A file that changed on disk was exported as it is now: the slot takes it too, unless it has been
    // given another file meanwhile.
    for (int i = 0; i < BankDocument::numSlots; ++i)
        if (const auto& refreshed = result.refreshedSlots[(size_t) i])
            if (document.getSlot (i).source == exportedContents.slots[(size_t) i].source)
                document.refreshSlot (i, *refreshed);

    // Runs after every export that reaches finish, including failed and cancelled ones, once the
    // outcome has been shown.
    if (onFinished != nullptr)
        onFinished();
}

void ExportFlow::showWritten (const BankExporter::Result& result)
{
    // Only loaded slots are counted. For example, three loaded slots and one notice give "Bank N
    // written: 3 samples" followed by the notice.
    auto written = 0;

    for (const auto& slot : exportedContents.slots)
        written += slot.isLoaded() ? 1 : 0;

    juce::StringArray lines;
    const auto samples = written == 0 ? juce::String ("no samples")
                       : written == 1 ? juce::String ("1 sample")
                                      : juce::String (written) + " samples";
    lines.add ("Bank " + exportedContents.bankNumber + " written: " + samples);
    lines.addArray (result.notices);

    if (pickedNote.isNotEmpty())
        lines.add (pickedNote);

    // The status line joins the parts with ". ", while the detail text starts with the bank
    // folder's path and gives each part a line of its own.
    statusLine.show (lines.joinIntoString (". "), false,
                     BankExporter::bankFolder (exportedFolder, exportedContents.bankNumber).getFullPathName() + "\n"
                         + lines.joinIntoString ("\n"));
}
} // namespace Vesk
