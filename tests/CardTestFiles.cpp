/*
 * Builds a throwaway card folder inside the TestAudioFiles folder and writes small files into it
 * for tests. The constructor resolves the "card" child folder and resets it to one bank: an
 * info.txt saying "Drums" and a noise sample in slot folder 1. Every writer makes the parent
 * folders first, so a test can name a deep path directly. The static place helpers reduce findings
 * to sortable "kind bank slot file" strings.
 */
#include "CardTestFiles.h"

namespace Vesk
{
CardTestFiles::CardTestFiles()
    : card (files.getFolder().getChildFile ("card"))
{
    // files is declared before card, so it is built first and its folder exists when card is
    // resolved in the initialiser; swapping the two members would read an unbuilt object.
    reset();
}

void CardTestFiles::reset() const
{
    // Deleting first means nothing a test added survives a reset. createDirectory then brings back
    // the empty card before the bank is written.
    card.deleteRecursively();
    card.createDirectory();
    text ("Bank 1/info.txt", "Drums");
    sample ("Bank 1/1/kick.wav");
}

juce::File CardTestFiles::sample (const juce::String& path, double rate, int channels, int bits, int frames,
                                  bool silent) const
{
    const auto file = card.getChildFile (path);
    file.getParentDirectory().createDirectory();
    // Each file noise of its own, so that no two samples have the same bytes.
    auto buffer = TestAudioFiles::makeNoise (channels, frames, 0.8f, path.hashCode());

    if (silent)
        buffer.clear();

    juce::WavAudioFormat format;
    return TestAudioFiles::writeAudioFile (format, file, buffer, rate, bits);
}

juce::File CardTestFiles::text (const juce::String& path, const juce::String& content) const
{
    const auto file = card.getChildFile (path);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (content, false, false, nullptr);
    return file;
}

juce::File CardTestFiles::bytes (const juce::String& path, const juce::MemoryBlock& content) const
{
    const auto file = card.getChildFile (path);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (content.getData(), content.getSize());
    return file;
}

juce::File CardTestFiles::folder (const juce::String& path) const
{
    const auto made = card.getChildFile (path);
    made.createDirectory();
    return made;
}

juce::String CardTestFiles::place (const juce::String& kind, std::optional<int> bank, std::optional<int> slot,
                                   const juce::String& file)
{
    // A missing part becomes "-". For example, place ("x", 7, {}, "") gives "x 7 - -".
    return kind + " " + (bank ? juce::String (*bank) : "-") + " " + (slot ? juce::String (*slot) : "-") + " "
         + (file.isEmpty() ? "-" : file);
}

juce::String CardTestFiles::placeOf (const CardFinding& finding)
{
    return place (finding.kind, finding.bank, finding.slot, finding.file);
}

juce::StringArray CardTestFiles::placesOf (const std::vector<CardFinding>& findings)
{
    juce::StringArray places;

    for (const auto& finding : findings)
        places.add (placeOf (finding));

    // Sorting makes the array independent of the order the check produced findings in, so tests
    // can compare whole arrays.
    places.sort (false);
    return places;
}
} // namespace Vesk
