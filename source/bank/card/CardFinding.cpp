/*
 * Renders a finding for a person as one line, choosing the most specific place it has, and for
 * scripts as an object in which an absent bank, slot, file or fix becomes null.
 */
#include "bank/card/CardFinding.h"

namespace Vesk
{
juce::String CardFinding::describe() const
{
    juce::String place;

    // The file comes before bank and slot; a slot without a bank falls to "The card". Bank 3, slot
    // 2 and no file give "Bank 3, slot 2: " then the text.
    if (file.isNotEmpty())
        place = file;
    else if (bank && slot)
        place = "Bank " + juce::String (*bank) + ", slot " + juce::String (*slot);
    else if (bank)
        place = "Bank " + juce::String (*bank);
    else
        place = "The card";

    auto line = place + ": " + text;

    if (hasFix())
        line << " [fix: " << fixText << "]";

    return line;
}

juce::var CardFinding::toJson() const
{
    const auto numberOrNull = [] (const std::optional<int>& n) { return n ? juce::var (*n) : juce::var(); };
    const auto textOrNull = [] (const juce::String& s) { return s.isEmpty() ? juce::var() : juce::var (s); };

    // The released object goes into a reference-counted var, which owns it from then on.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("kind", kind);
    object->setProperty ("bank", numberOrNull (bank));
    object->setProperty ("slot", numberOrNull (slot));
    object->setProperty ("file", textOrNull (file));
    object->setProperty ("text", text);
    object->setProperty ("fix", hasFix() ? juce::var (fixText) : juce::var());
    return juce::var (object.release());
}
} // namespace Vesk
