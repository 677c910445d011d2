#pragma once

namespace Vesk
{
/** How the export brings a source to 44100 Hz. */
enum class Resampler
{
    /** The framework's 4-point Lagrange interpolator: no anti-aliasing filter, and the bytes banks have
        always had. */
    lagrange,

    /** A band-limited conversion (libsoxr, high quality): what lies above the new Nyquist frequency is
        filtered out instead of folding back into the audible band. */
    highQuality
};
} // namespace Vesk
