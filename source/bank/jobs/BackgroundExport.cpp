/*
 * Runs one bank export on its own thread, from a copy of the bank, and posts the result to the
 * message thread. Destruction clears the shared alive flag, so a result still in flight is
 * dropped, and then cancels the exporter.
 */
#include "bank/jobs/BackgroundExport.h"

namespace Vesk
{
BackgroundExport::BackgroundExport (const juce::File& exportFolder, const BankContents& snapshot, Resampler resampler,
                                    bool dither, Completion onFinished)
    : juce::Thread ("Bank export"),
      folder (exportFolder),
      contents (snapshot),
      completion (std::move (onFinished))
{
    exporter.setResampler (resampler);
    exporter.setDither (dither);
    startThread();
}

BackgroundExport::~BackgroundExport()
{
    *alive = false;
    exporter.cancel();
    // A timeout of -1 waits however long the thread takes, so the members run uses outlive it.
    stopThread (-1);
}

void BackgroundExport::run()
{
    auto result = std::make_shared<BankExporter::Result> (
        exporter.exportBank (folder, contents, [this] (double fraction) { progress = fraction; }));

    if (result->cancelled)
        return;

    // The flag is only cleared on the message thread, so reading it there is safe.
    juce::MessageManager::callAsync (
        [flag = alive, done = completion, result]
        {
            if (*flag && done)
                done (*result);
        });
}
} // namespace Vesk
