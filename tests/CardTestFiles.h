#pragma once

#include "TestAudioFiles.h"

#include "bank/card/CardFinding.h"

#include <vector>

namespace Vesk
{
/** A card folder for tests, made of small files: one bank that the sampler takes as it is ("Bank 1", named
    "Drums", with kick.wav in slot 1), and whatever a test adds. */
class CardTestFiles
{
public:
    CardTestFiles();

    const juce::File& getCard() const noexcept { return card; }
    const juce::File& getFolder() const noexcept { return files.getFolder(); }

    /** Removes everything and makes the one good bank again. */
    void reset() const;

    /** A sample of noise (or silence) at the path below the card; its folders are made. */
    juce::File sample (const juce::String& path, double rate = 44100.0, int channels = 1, int bits = 16,
                       int frames = 441, bool silent = false) const;

    juce::File text (const juce::String& path, const juce::String& content) const;
    juce::File bytes (const juce::String& path, const juce::MemoryBlock& content) const;
    juce::File folder (const juce::String& path) const;

    /** "kind bank slot file", with "-" for none: a finding's kind and place, not its wording. */
    static juce::String placeOf (const CardFinding&);
    static juce::String place (const juce::String& kind, std::optional<int> bank, std::optional<int> slot,
                               const juce::String& file);

    /** Every finding's kind and place, sorted. */
    static juce::StringArray placesOf (const std::vector<CardFinding>&);

private:
    TestAudioFiles files;
    juce::File card;
};
} // namespace Vesk
