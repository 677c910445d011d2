#include "editor/ExportFlow.h"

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

    chooser = std::make_unique<juce::FileChooser> (
        "Select export location...", settings.getFolder (UserSettings::Folder::export_, documents), "", true);
    choosing = true;
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [flow = juce::WeakReference<ExportFlow> (this)] (const juce::FileChooser& chosen)
                          {
                              if (flow == nullptr)
                                  return;

                              flow->choosing = false;
                              flow->settings.setFolder (UserSettings::Folder::export_, chosen.getResult());
                              flow->exportTo (chosen.getResult());
                          });
}

void ExportFlow::exportTo (const juce::File& exportFolder)
{
    // A cancelled chooser is no failure: nothing is written and the status stays.
    if (exportFolder.getFullPathName().isEmpty() || isExporting())
        return;

    exportedContents = document.getContents();
    exportedFolder = exportFolder;
    lastFailures.clear();

    if (const auto problems = BankExporter::check (exportFolder, exportedContents); ! problems.isEmpty())
    {
        showFailures (problems);
        return;
    }

    exportButton.setEnabled (false);
    statusLine.show ("Exporting...", false);
    statusLine.showProgress ("Exporting... 0%");

    auto whenDone = [flow = juce::WeakReference<ExportFlow> (this)] (const BankExporter::Result& result)
    {
        if (flow != nullptr)
            flow->finish (result);
    };

    running = std::make_unique<BackgroundExport> (exportFolder, exportedContents, settings.getResampler(),
                                                  settings.getDither(), whenDone);

    startTimer (progressPeriodMs);
}

void ExportFlow::cancel()
{
    stopTimer();
    running.reset();
}

void ExportFlow::timerCallback()
{
    if (running != nullptr)
        statusLine.showProgress ("Exporting... " + juce::String (juce::roundToInt (running->getProgress() * 100.0))
                                 + "%");
}

void ExportFlow::showFailures (const juce::StringArray& failures)
{
    lastFailures = failures;
    const auto text = BankExporter::describeFailures (failures);
    const auto all = BankExporter::failText + ":\n" + failures.joinIntoString ("\n");
    statusLine.show (text, true, failures.size() > 1 ? all : text);
}

void ExportFlow::finish (const BankExporter::Result& result)
{
    cancel();
    exportButton.setEnabled (true);

    if (! result.failures.isEmpty())
        showFailures (result.failures);
    else if (result.cancelled)
        statusLine.show (result.status, true);
    else
        showWritten (result);

    if (result.failures.isEmpty() && ! result.cancelled)
        document.markExported (exportedContents);

    // A file that changed on disk was exported as it is now: the slot takes it too, unless it has been
    // given another file meanwhile.
    for (int i = 0; i < BankDocument::numSlots; ++i)
        if (const auto& refreshed = result.refreshedSlots[(size_t) i])
            if (document.getSlot (i).source == exportedContents.slots[(size_t) i].source)
                document.refreshSlot (i, *refreshed);

    if (onFinished != nullptr)
        onFinished();
}

void ExportFlow::showWritten (const BankExporter::Result& result)
{
    auto written = 0;

    for (const auto& slot : exportedContents.slots)
        written += slot.isLoaded() ? 1 : 0;

    juce::StringArray lines;
    const auto samples = written == 0 ? juce::String ("no samples")
                       : written == 1 ? juce::String ("1 sample")
                                      : juce::String (written) + " samples";
    lines.add ("Bank " + exportedContents.bankNumber + " written: " + samples);
    lines.addArray (result.notices);

    statusLine.show (lines.joinIntoString (". "), false,
                     BankExporter::bankFolder (exportedFolder, exportedContents.bankNumber).getFullPathName() + "\n"
                         + lines.joinIntoString ("\n"));
}
} // namespace Vesk
