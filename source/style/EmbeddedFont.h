#pragma once

#include <juce_graphics/juce_graphics.h>

/** The one shared font made from the embedded typeface, at the framework's default height.
    Callers copy it and give the copy a point height. */
const juce::Font& getEmbeddedFont();

/** A new typeface object made from the embedded font data, drawing the characters it lacks from the system's. */
juce::Typeface::Ptr createEmbeddedTypeface();
