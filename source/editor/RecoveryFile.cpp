/*
 * Keeps the recovery file in step with the bank. The timer started here runs update every
 * periodMs. Update rewrites the file only when the bank's text differs from the last write, and
 * deletes the file once nothing is unsaved. While a file left by an earlier run is pending, it
 * neither writes nor deletes.
 */
#include "editor/RecoveryFile.h"

#include "bank/document/BankProject.h"

namespace Vesk
{
RecoveryFile::RecoveryFile (const BankDocument& bank, const juce::File& recoveryFile)
    : document (bank),
      file (recoveryFile),
      left (recoveryFile.existsAsFile())
{
    startTimer (periodMs);
}

RecoveryFile::~RecoveryFile()
{
    discard();
}

void RecoveryFile::takeOver()
{
    // Clearing left first lets this very update overwrite or remove the old file at once.
    left = false;
    update();
}

void RecoveryFile::discard()
{
    stopTimer();

    if (! left)
        file.deleteFile();
}

void RecoveryFile::update()
{
    if (left)
        return;

    if (! document.hasUnsavedChanges())
    {
        if (written.isNotEmpty() || file.existsAsFile())
            file.deleteFile();

        written.clear();
        return;
    }

    const auto text = BankProject::of (document.getContents(), exportFolder, file.getParentDirectory()).toText();

    // A failed write leaves the last one whole; the next tick tries again.
    if (text != written && file.getParentDirectory().createDirectory().wasOk()
        && BankProject::writeAtomically (file, text).wasOk())
        written = text;
}
} // namespace Vesk
