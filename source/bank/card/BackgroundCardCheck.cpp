#include "bank/card/BackgroundCardCheck.h"

namespace Vesk
{
BackgroundCardCheck::BackgroundCardCheck (const juce::File& cardFolder, CardCheck::Depth checkDepth,
                                          Completion onFinished)
    : juce::Thread ("Card check"),
      card (cardFolder),
      depth (checkDepth),
      completion (std::move (onFinished))
{
    startThread();
}

BackgroundCardCheck::~BackgroundCardCheck()
{
    *alive = false;
    stopped = true;
    stopThread (-1);
}

void BackgroundCardCheck::run()
{
    auto result = std::make_shared<CardCheck::Result> (CardCheck::run (
        card, depth, [this] (double fraction) { progress = fraction; }, &stopped));

    // The flag is only cleared on the message thread, so reading it there is safe.
    juce::MessageManager::callAsync (
        [flag = alive, done = completion, result]
        {
            if (*flag && done)
                done (*result);
        });
}
} // namespace Vesk
