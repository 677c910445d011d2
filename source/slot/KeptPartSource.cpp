/*
 * Plays only the kept part of a whole source. Positions in the kept part map onto the whole by
 * adding start, and getTotalLength is end minus start. Each block reads no further than end and
 * fills the rest with silence. A rewind asked for on another thread is carried out at the top of
 * the next block on the audio thread.
 */
#include "slot/KeptPartSource.h"

namespace Vesk
{
KeptPartSource::KeptPartSource (juce::PositionableAudioSource& wholeSource)
    : whole (wholeSource),
      end (wholeSource.getTotalLength())
{
}

void KeptPartSource::setRange (juce::Range<juce::int64> kept) noexcept
{
    start = kept.getStart();
    end = kept.getEnd();
}

void KeptPartSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    whole.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void KeptPartSource::releaseResources()
{
    whole.releaseResources();
}

void KeptPartSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    // exchange clears the flag in the same step that reads it, so a rewind asked for once is done
    // once.
    if (rewindPending.exchange (false))
        whole.setNextReadPosition (start.load());

    // Past the end comes silence, as from the end of a file; the transport sees the end and stops.
    const auto position = whole.getNextReadPosition();
    // For example, with end 1000, position 990 and a 512-sample block: left is 10, playable is 10,
    // the other 502 are cleared, and the position moves on by 512.
    const auto left = juce::jmax ((juce::int64) 0, end.load() - position);
    const auto playable = (int) juce::jmin ((juce::int64) block.numSamples, left);

    if (playable > 0)
        whole.getNextAudioBlock ({ block.buffer, block.startSample, playable });

    if (playable < block.numSamples)
    {
        for (int channel = 0; channel < block.buffer->getNumChannels(); ++channel)
            block.buffer->clear (channel, block.startSample + playable, block.numSamples - playable);

        // Moving past end lets getNextReadPosition reach getTotalLength, which is how the
        // transport sees the end.
        whole.setNextReadPosition (position + block.numSamples);
    }
}

void KeptPartSource::setNextReadPosition (juce::int64 newPosition)
{
    rewindPending = false;
    // A negative position is taken as the kept part's start. Setting a position directly replaces
    // any pending rewind.
    whole.setNextReadPosition (start.load() + juce::jmax ((juce::int64) 0, newPosition));
}

juce::int64 KeptPartSource::getNextReadPosition() const
{
    // While a rewind waits, the position already reads as the start.
    return rewindPending ? 0 : whole.getNextReadPosition() - start.load();
}

juce::int64 KeptPartSource::getTotalLength() const
{
    return end.load() - start.load();
}
} // namespace Vesk
