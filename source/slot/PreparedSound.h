#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace Vesk
{
/** What a slot's preview plays: samples made by one maker thread, which the audio thread only copies. A short
    sound is held whole and plays once it is all made; a long one passes through a ring of a few seconds that
    its maker keeps filled ahead of the play position. Between the two threads there are atomics only: the
    audio thread's side never allocates, locks, waits or reads a file. */
class PreparedSound
{
public:
    /** A sound of about this length at this rate; held whole when ringLength is 0, else through a ring of
        that many samples. */
    PreparedSound (juce::int64 expectedLength, double sampleRate, int ringLength);

    double getSampleRate() const noexcept { return sampleRate; }

    // The maker's side.

    /** The length the maker found, told before its first sample. */
    void setLength (juce::int64 newLength) noexcept { length = newLength; }

    /** Takes the next samples, waiting for room in the ring; false once the sound is stopped. */
    bool write (const float* samples, int numSamples);

    /** No more samples come; a problem says why the sound ended early. */
    void finish (const juce::String& problem = {});

    /** Asks the maker, from any thread, to give up at its next block. */
    void stop() noexcept { stopped = true; }
    bool isStopped() const noexcept { return stopped; }

    // The audio thread's side.

    /** Whether it may start: all of a whole sound is made, or a long one is far enough ahead. */
    bool isReady() const noexcept;

    /** Copies the next samples into the destination and moves on by as many, even where the maker hasn't got
        that far yet: that part is silence, and counted. Past the end, silence. */
    void read (float* destination, int numSamples) noexcept;

    bool hasEnded() const noexcept;

    // Any thread.

    juce::int64 getPosition() const noexcept { return position; }

    /** The samples that played as silence because the maker fell behind. */
    juce::int64 getMissedSamples() const noexcept { return missed; }

    /** Once finished: why it ended early, or empty. */
    juce::String getProblem() const;

    bool isFinished() const noexcept { return finished; }

private:
    int capacity() const noexcept { return (int) ring.size(); }

    const double sampleRate;
    const int ringLength;
    std::vector<float> ring; // made by the maker before its first sample is published

    std::atomic<juce::int64> length, written { 0 }, position { 0 }, missed { 0 };
    std::atomic<bool> finished { false }, stopped { false };
    juce::String problem; // written before finished is set

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreparedSound)
};
} // namespace Vesk
