#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// Measures of a converted signal, shared by the resampling tests and the resampler benchmark.
namespace ToneMeasures
{
/** The level of one frequency in dB against a reference amplitude, through a Blackman-Harris window over
    the middle half, away from where the tone starts and stops. */
inline double levelDb (const std::vector<float>& samples, double frequency, double sampleRate, double reference)
{
    const auto start = samples.size() / 4;
    const auto count = samples.size() / 2;
    const auto omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (size_t i = 0; i < count; ++i)
    {
        const auto x = juce::MathConstants<double>::twoPi * (double) i / (double) (count - 1);
        const auto window = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
        const auto value = (double) samples[start + i] * window;
        re += value * std::cos (omega * (double) (start + i));
        im -= value * std::sin (omega * (double) (start + i));
        windowSum += window;
    }

    return 20.0 * std::log10 (juce::jmax (2.0 * std::hypot (re, im) / windowSum, 1.0e-15) / reference);
}

/** Where the largest magnitude lies, between samples by a parabola through its neighbours. */
inline double peakPosition (const std::vector<float>& samples)
{
    size_t best = 0;

    for (size_t i = 1; i < samples.size(); ++i)
        if (std::abs (samples[i]) > std::abs (samples[best]))
            best = i;

    if (best == 0 || best + 1 >= samples.size())
        return (double) best;

    const auto a = std::abs ((double) samples[best - 1]), b = std::abs ((double) samples[best]),
               c = std::abs ((double) samples[best + 1]);
    const auto curvature = a - 2.0 * b + c;
    return (double) best + (curvature == 0.0 ? 0.0 : 0.5 * (a - c) / curvature);
}
} // namespace ToneMeasures
