#pragma once

#include "bank/document/BankDocument.h"
#include "bank/jobs/BackgroundExport.h"
#include "editor/UserSettings.h"
#include "style/StatusLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Vesk
{
/** The export as the editor runs it: the folder chooser, which starts where the last export went; the checks,
    whose failures show in red before anything starts; the export on a thread of its own, with Export disabled and
    the progress in the status line; and what it says when done. A slot whose file changed on disk since it was
    loaded takes the file as it was exported. */
class ExportFlow : private juce::Timer
{
public:
    ExportFlow (BankDocument&, UserSettings&, StatusLine&, juce::Button& exportButton);
    ~ExportFlow() override;

    /** Opens the folder chooser; the folder chosen is remembered and exported into. */
    void chooseFolder();

    /** Starts the export into the folder in the background, as the folder chooser does; an empty folder (a
        cancelled chooser) changes nothing. A bank folder picked means the folder that holds it. When the bank's
        folder there holds samples in slots the bank leaves empty and the bank didn't come from it, it first asks
        whether to keep or remove them; a bank that holds no sample at all is asked about before that. */
    void exportTo (const juce::File& exportFolder);

    bool isExporting() const noexcept { return running != nullptr; }

    /** True from the folder chooser's opening until it is answered. */
    bool isChoosingFolder() const noexcept { return choosing; }

    /** Stops an export under way and waits for it: what it had half written is removed. */
    void cancel();

    /** The folder the last export went into (the one that holds its bank folder). */
    const juce::File& getLastExportFolder() const noexcept { return exportedFolder; }

    /** Told when an export has finished and what it says is shown. */
    std::function<void()> onFinished;

    /** Set by the editor: what stops an export wherever it goes (a value the export refuses, a file gone from
        disk). While it finds anything, Export names it all and opens no folder chooser. */
    std::function<juce::StringArray()> findProblems;

    /** The failures the flow last showed; empty once an export has gone through. */
    const juce::StringArray& getLastFailures() const noexcept { return lastFailures; }

    static constexpr int progressPeriodMs = 250;

private:
    void timerCallback() override;
    void askAboutHeldSlots (const juce::File& exportFolder, const BankContents&);
    void askAboutEmptyBank (const juce::File& exportFolder, const BankContents&);
    void startOrAskAboutHeldSlots (const juce::File& exportFolder, const BankContents&);
    static bool holdsNoSample (const BankContents&);
    void start (const juce::File& exportFolder, const BankContents&);
    void finish (const BankExporter::Result&);
    void showFailures (const juce::StringArray& failures);
    void showWritten (const BankExporter::Result&);

    BankDocument& document;
    UserSettings& settings;
    StatusLine& statusLine;
    juce::Button& exportButton;

    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<BackgroundExport> running;
    BankContents exportedContents;
    juce::File exportedFolder;
    juce::Array<int> keptSlots;                  // the bank folder's slots the export leaves as they are, asked about
    juce::String pickedNote;                     // said when the folder picked was a bank, whose card took the export
    std::unique_ptr<juce::AlertWindow> question; // about the folder's slots, while it is asked
    juce::StringArray lastFailures;
    bool choosing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExportFlow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportFlow)
};
} // namespace Vesk
