#pragma once

#include "bank/document/BankDocument.h"

#include <juce_events/juce_events.h>

namespace Vesk
{
/** The bank kept safe while it has unsaved changes: written every few seconds to a project file beside the
    settings, in one step (never a torn file), and removed once the bank is saved or the program ends cleanly. A
    file found there at the start is what a program killed or crashed left: it is kept as it is until the user
    restores or discards it. */
class RecoveryFile : private juce::Timer
{
public:
    RecoveryFile (const BankDocument&, const juce::File& file);
    ~RecoveryFile() override;

    /** The file a program that didn't end cleanly left, until restored or discarded; nothing otherwise. */
    juce::File getLeftFile() const { return left ? file : juce::File(); }

    /** The left file was taken back into the bank, or isn't wanted: from now on the file is this bank's. */
    void takeOver();

    /** The program ends cleanly: the file goes. */
    void discard();

    /** Writes the bank now if it has unsaved changes not written yet; removes the file when it has none. */
    void update();

    /** The folder the bank was last exported to, kept with it. */
    void exported (const juce::File& folder) { exportFolder = folder; }

    const juce::File& getFile() const noexcept { return file; }

    static constexpr int periodMs = 2000;

private:
    void timerCallback() override { update(); }

    const BankDocument& document;
    const juce::File file;
    juce::File exportFolder;
    juce::String written; // what the file holds, as this bank wrote it
    bool left = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecoveryFile)
};
} // namespace Vesk
