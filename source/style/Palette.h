/*
 * Colours shared by the look-and-feels, the status line and the banner, each written as a 32-bit
 * ARGB value.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The program-wide colours; all opaque.
inline const juce::Colour inkColour { 0xff1f2328 };
inline const juce::Colour mutedTextColour { 0xff656d76 };
inline const juce::Colour lineColour { 0xffcfd7df };
inline const juce::Colour buttonFaceColour { 0xfff5f8f9 };
inline const juce::Colour accentColour { 0xff00adef };
inline const juce::Colour failureColour { 0xffd1242f };
