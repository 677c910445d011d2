#include "slot/WaveformZoom.h"

namespace Vesk
{
WaveformZoom::WaveformZoom (juce::int64 length)
    : sourceLength (juce::jmax ((juce::int64) 0, length)),
      visible (0.0, (double) sourceLength)
{
}

WaveformZoom::WaveformZoom (juce::int64 length, juce::Range<double> wanted)
    : WaveformZoom (length)
{
    // A part that already fits is taken as it is: zooming in around a point moves nothing by rounding. One that
    // misses the whole by a rounding, as a zoom in and out again by the same factor does, is the whole.
    const auto whole = (double) sourceLength;
    const auto nearlyWhole = whole * (1.0 - 1.0e-9);
    const auto visibleLength = wanted.getLength() >= nearlyWhole
                                 ? whole
                                 : juce::jlimit (juce::jmin (minimumVisibleSamples, whole), whole, wanted.getLength());
    const auto start = juce::jlimit (0.0, whole - visibleLength, wanted.getStart());
    visible = { start, start + visibleLength };
}

WaveformZoom WaveformZoom::ofKeptPart (juce::int64 length, juce::Range<juce::int64> kept)
{
    const auto centre = (double) kept.getStart() + (double) kept.getLength() / 2.0;
    const auto visibleLength = juce::jmax ((double) kept.getLength(), minimumVisibleSamples);
    return { length, { centre - visibleLength / 2.0, centre + visibleLength / 2.0 } };
}

WaveformZoom WaveformZoom::zoomedAround (double fraction, double factor) const
{
    // The length is held to its limits first, so that the point stays where it is at the closest zoom too.
    const auto whole = (double) sourceLength;
    const auto at = juce::jlimit (0.0, 1.0, fraction);
    const auto pointed = sampleAt (at);
    const auto visibleLength = juce::jlimit (juce::jmin (minimumVisibleSamples, whole), whole,
                                             visible.getLength() * factor);
    const auto start = pointed - at * visibleLength;
    return { sourceLength, { start, start + visibleLength } };
}

double WaveformZoom::sampleAt (double fraction) const noexcept
{
    return visible.getStart() + fraction * visible.getLength();
}

double WaveformZoom::fractionOf (double sample) const noexcept
{
    return visible.getLength() > 0.0 ? (sample - visible.getStart()) / visible.getLength() : 0.0;
}
} // namespace Vesk
