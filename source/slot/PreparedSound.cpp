#include "slot/PreparedSound.h"

namespace Vesk
{
namespace
{
    // A long sound starts once this much of it is ahead of the play position.
    constexpr double startAheadSeconds = 0.2;
} // namespace

PreparedSound::PreparedSound (juce::int64 expectedLength, double rate, int ringSamples)
    : sampleRate (rate),
      ringLength (ringSamples),
      length (expectedLength)
{
}

bool PreparedSound::write (const float* samples, int numSamples)
{
    if (ringLength == 0)
    {
        // Held whole: everything comes at once, and nobody reads before it is finished.
        ring.insert (ring.end(), samples, samples + numSamples);
        written = (juce::int64) ring.size();
        return ! stopped;
    }

    if (ring.empty())
        ring.resize ((size_t) ringLength);

    while (numSamples > 0)
    {
        if (stopped)
            return false;

        const auto done = written.load();
        const auto room = (juce::int64) capacity() - (done - juce::jmax (position.load(), (juce::int64) 0));

        if (room <= 0)
        {
            // The audio thread can't wake anyone without a lock: look again soon.
            juce::Thread::sleep (5);
            continue;
        }

        const auto count = (int) juce::jmin ((juce::int64) numSamples, room);
        const auto at = (int) (done % capacity());
        const auto first = juce::jmin (count, capacity() - at);
        std::copy (samples, samples + first, ring.begin() + at);
        std::copy (samples + first, samples + count, ring.begin());

        written = done + count;
        samples += count;
        numSamples -= count;
    }

    return true;
}

void PreparedSound::finish (const juce::String& why)
{
    problem = why;
    length = written.load();
    finished = true;
}

juce::String PreparedSound::getProblem() const
{
    return finished ? problem : juce::String();
}

bool PreparedSound::isReady() const noexcept
{
    if (finished)
        return true;

    return ringLength > 0
        && written.load() >= juce::jmin (length.load(), (juce::int64) (startAheadSeconds * sampleRate));
}

void PreparedSound::read (float* destination, int numSamples) noexcept
{
    const auto at = position.load();
    const auto isFinished = finished.load();
    const auto available = juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, written.load() - at);
    const auto count = (int) available;

    if (count > 0)
    {
        const auto start = (int) (ringLength == 0 ? at : at % capacity());
        const auto first = ringLength == 0 ? count : juce::jmin (count, capacity() - start);
        std::copy (ring.begin() + start, ring.begin() + start + first, destination);
        std::copy (ring.begin(), ring.begin() + (count - first), destination + first);
    }

    std::fill (destination + count, destination + numSamples, 0.0f);

    // What the maker hasn't made yet, within the sound, plays as silence; the sound keeps its time.
    if (! isFinished)
        missed += juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) numSamples, length.load() - at) - count);

    position = at + numSamples;
}

bool PreparedSound::hasEnded() const noexcept
{
    return finished && position.load() >= length.load();
}
} // namespace Vesk
