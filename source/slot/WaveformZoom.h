#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** Which part of a source a waveform strip shows, in source samples: the whole source, or a zoomed part of it. The
    part's ends are fractional, so that zooming around a point keeps that point exactly where it was, and a pixel
    maps to a sample without rounding on the way. */
class WaveformZoom
{
public:
    /** The fewest samples a strip spreads over its width: a few pixels a sample at scale 1. */
    static constexpr double minimumVisibleSamples = 64.0;

    /** The whole of a source of this length. */
    explicit WaveformZoom (juce::int64 sourceLength = 0);

    /** The kept part across the whole width; one shorter than minimumVisibleSamples with as much around it. */
    static WaveformZoom ofKeptPart (juce::int64 sourceLength, juce::Range<juce::int64> kept);

    /** Zoomed in (a factor below 1) or out, the sample at this fraction of the width staying there. Zoomed out, the
        part stays within the source, and at most the whole of it shows. */
    WaveformZoom zoomedAround (double fraction, double factor) const;

    juce::int64 getSourceLength() const noexcept { return sourceLength; }
    juce::Range<double> getVisibleRange() const noexcept { return visible; }
    bool isZoomed() const noexcept { return visible.getLength() < (double) sourceLength; }

    /** The sample at a fraction of the width (0 its left edge, 1 its right), and the other way round. */
    double sampleAt (double fraction) const noexcept;
    double fractionOf (double sample) const noexcept;

    bool operator== (const WaveformZoom&) const = default;

private:
    WaveformZoom (juce::int64 sourceLength, juce::Range<double> wanted);

    juce::int64 sourceLength;
    juce::Range<double> visible;
};
} // namespace Vesk
