#include "slot/SlotPreview.h"

#include <cmath>

namespace Vesk
{
namespace
{
    // A sound up to this long is made whole before it plays, exactly as the file; a longer one plays as it is
    // made, through a ring this long.
    constexpr double longestHeldSeconds = 20.0;
    constexpr double ringSeconds = 4.0;

    // The device's rate may be far below a source's: room for the source's samples of one block.
    constexpr double highestSourceRate = 384000.0;

    // A stop fades the last block out over this many samples, so that it doesn't click.
    constexpr int fadeOutLength = 256;

    constexpr int timerMilliseconds = 20;
} // namespace

/** The threads that make the slots' sounds, one per slot's sound, shared by all slots. */
struct SlotPreview::Makers
{
    juce::ThreadPool pool { BankContents::numSlots };
};

SlotPreview::SlotPreview (const BankDocument& bank, int index)
    : document (bank),
      slotIndex (index)
{
}

SlotPreview::~SlotPreview()
{
    stopTimer();
    requested = nullptr;

    if (sound != nullptr)
        sound->stop();

    for (auto& old : retired)
        old.sound->stop();

    // The editor stops the audio device before its slots go, so nothing is reading them now.
}

void SlotPreview::setSample()
{
    // Another file cuts off what played.
    changeState (stopped);
    loaded = true;
}

void SlotPreview::clear()
{
    changeState (stopped);
    loaded = false;
}

void SlotPreview::setState (PlayState newState)
{
    if (state == newState)
        return;

    state = newState;

    if (onStateChange != nullptr)
        onStateChange (state);
}

SlotPreview::Toggle SlotPreview::toggle (Kind wanted)
{
    if (isPlayingOrStarting())
    {
        // The other one of an A/B takes over at once.
        if (wanted != kind)
        {
            start (wanted);
            return Toggle::started;
        }

        changeState (stopping);
        return Toggle::stopped;
    }

    if (! hasSample())
        return Toggle::empty;

    // Without an output nothing would ever play it.
    if (! running)
        return Toggle::noOutput;

    start (wanted);
    return Toggle::started;
}

void SlotPreview::stop()
{
    if (isPlayingOrStarting())
        changeState (stopping);
}

void SlotPreview::changeState (PlayState newState)
{
    switch (newState)
    {
        case starting:
            if (hasSample())
                start (Kind::written);
            break;
        case playing: break;
        case stopping:
            if (running && sound != nullptr)
            {
                retire (true);
                setState (stopping);
                break;
            }

            retire();
            setState (stopped);
            break;
        case stopped:
            retire();
            setState (stopped);
            break;
    }
}

void SlotPreview::start (Kind wanted)
{
    retire();

    // What the export would write now: the document's value and the user's settings at this press.
    const auto contents = document.getContents();
    const auto shape = WrittenSample::shapeOf (contents.slots[(size_t) slotIndex], wanted);
    const auto whole = (double) shape.length <= longestHeldSeconds * shape.sampleRate;
    const auto pace = whole ? WrittenSample::Pace::whole : WrittenSample::Pace::asMade;
    const auto writing = exportChoices != nullptr ? exportChoices() : BankExporter::Writing {};

    auto made = std::make_shared<PreparedSound> (shape.length, shape.sampleRate,
                                                 whole ? 0 : (int) (ringSeconds * shape.sampleRate));
    makers->pool.addJob (
        [made, contents, index = slotIndex, wanted, writing, pace]
        {
            const auto problem = WrittenSample::make (
                contents, index, wanted, writing.resampler, writing.dither, pace,
                [&made] (WrittenSample::Shape found) { made->setLength (found.length); },
                [&made] (const float* samples, int numSamples) { return made->write (samples, numSamples); });

            made->finish (made->isStopped() ? juce::String() : problem);
        });

    sound = std::move (made);
    kind = wanted;
    reportedProblem = false;
    requested = sound.get();
    startTimer (timerMilliseconds);

    // Starting again, for the other kind of an A/B, is news too: the slot shows which one plays.
    if (state == starting && onStateChange != nullptr)
        onStateChange (state);

    setState (starting);
}

void SlotPreview::retire (bool fadeOut)
{
    // A stop fades what was heard out; anything else (a clear, a load, a new Play) cuts it off.
    fadeOutRequested = fadeOut;
    requested = nullptr;

    if (sound == nullptr)
        return;

    sound->stop();
    retired.push_back ({ std::move (sound), callbacksStarted.load() });
    sound.reset();
    freeRetired();
}

void SlotPreview::freeRetired()
{
    // A sound goes once the audio thread can no longer be reading it: the callback that was running when it
    // was taken away, and the next one, which fades it out, have finished. Without a device, at once.
    const auto finished = callbacksFinished.load();
    const auto isRunning = running.load();
    std::erase_if (retired, [finished, isRunning] (const Retired& old)
                   { return ! isRunning || finished >= old.afterCallback + 1; });
}

double SlotPreview::getPosition() const
{
    return sound != nullptr ? (double) sound->getPosition() / sound->getSampleRate() : 0.0;
}

void SlotPreview::timerCallback()
{
    followAudioThread();
}

void SlotPreview::followAudioThread()
{
    freeRetired();

    if (sound != nullptr)
    {
        if (state == starting && heard.load() == sound.get())
            setState (playing);

        if (! reportedProblem && sound->isFinished() && onProblem != nullptr)
        {
            if (const auto problem = sound->getProblem(); problem.isNotEmpty())
            {
                reportedProblem = true;
                onProblem (problem);
            }
        }

        // Said while it plays, once: the rest of it may well keep up.
        if (! reportedProblem && sound->getMissedSamples() > 0 && onProblem != nullptr)
        {
            reportedProblem = true;
            onProblem ("the preview couldn't keep up; parts were silent");
        }

        if (sound->hasEnded() || ! running)
        {
            retire();
            setState (stopped);
        }
    }
    else if (state == stopping && (heard.load() == nullptr || ! running))
    {
        setState (stopped);
    }

    if (sound == nullptr && retired.empty() && state == stopped)
        stopTimer();
}

void SlotPreview::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // No callback runs now: the audio thread's own state may be set from here.
    current = nullptr;
    heard = nullptr;
    deviceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto blockSize = juce::jmax (1, samplesPerBlockExpected);
    output.assign ((size_t) blockSize, 0.0f);
    input.assign ((size_t) std::ceil (blockSize * highestSourceRate / deviceRate) + 8, 0.0f);
    inputHeld = 0;
    running = true;
}

void SlotPreview::releaseResources()
{
    running = false;
    current = nullptr;
    heard = nullptr;
}

void SlotPreview::switchTo (PreparedSound* next) noexcept
{
    current = next;
    heard = nullptr;
    ratio = next != nullptr ? next->getSampleRate() / deviceRate : 1.0;
    interpolator.reset();
    inputHeld = 0;
}

void SlotPreview::render (float* destination, int numSamples) noexcept
{
    if (ratio == 1.0)
    {
        current->read (destination, numSamples);
        return;
    }

    // Brought to the device's rate in pieces whose source samples fit the input made for them.
    const auto longestPiece = juce::jmax (1, (int) ((double) (input.size() - 4) / ratio) - 1);

    while (numSamples > 0)
    {
        const auto piece = juce::jmin (numSamples, longestPiece);
        const auto needed = juce::jmin ((int) input.size(), (int) std::ceil (piece * ratio) + 2);

        if (inputHeld < needed)
        {
            current->read (input.data() + inputHeld, needed - inputHeld);
            inputHeld = needed;
        }

        const auto used = juce::jmin (inputHeld, interpolator.process (ratio, input.data(), destination, piece));
        std::copy (input.begin() + used, input.begin() + inputHeld, input.begin());
        inputHeld -= used;
        destination += piece;
        numSamples -= piece;
    }
}

void SlotPreview::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    // Audio thread: copies samples that another thread made; no allocation, no lock, no file.
    ++callbacksStarted;
    block.clearActiveBufferRegion();

    auto* const wanted = requested.load();
    const auto fadingOut = wanted != current && current != nullptr && heard.load() == current
                        && fadeOutRequested.load();
    auto* const playing = fadingOut ? current : wanted;

    if (! fadingOut && wanted != current)
        switchTo (wanted);

    const auto pieceLength = (int) output.size();

    if (playing != nullptr && pieceLength > 0 && (fadingOut || (playing->isReady() && ! playing->hasEnded())))
    {
        for (int done = 0; done < block.numSamples; done += pieceLength)
        {
            const auto length = juce::jmin (pieceLength, block.numSamples - done);
            render (output.data(), length);

            if (fadingOut)
            {
                const auto faded = juce::jlimit (0, length, fadeOutLength - done);

                for (int i = 0; i < faded; ++i)
                    output[(size_t) i] *= 1.0f - (float) (done + i + 1) / (float) fadeOutLength;

                std::fill (output.begin() + faded, output.begin() + length, 0.0f);
            }

            for (int channel = 0; channel < block.buffer->getNumChannels(); ++channel)
                block.buffer->copyFrom (channel, block.startSample + done, output.data(), length);
        }

        if (! fadingOut)
            heard = playing;
    }

    if (fadingOut)
    {
        switchTo (wanted);
        heard = nullptr;
    }

    ++callbacksFinished;
}
} // namespace Vesk
