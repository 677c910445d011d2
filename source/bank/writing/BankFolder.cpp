#include "bank/writing/BankFolder.h"

namespace Vesk
{
std::optional<BankFolder> BankFolder::read (const juce::File& folder)
{
    static const juce::String prefix { "Bank " };
    const auto folderName = folder.getFileName();
    const auto info = folder.getChildFile ("info.txt");

    const auto number = folderName.substring (prefix.length());

    if (! folder.isDirectory() || ! folderName.startsWith (prefix) || number.isEmpty()
        || ! number.containsOnly ("0123456789") || ! info.existsAsFile())
        return std::nullopt;

    BankFolder bank;
    // Kept as text: "07" and "7" name different folders.
    bank.bankNumber = number;

    // A bank name is one line; the export writes it with a line end on Windows' terms.
    juce::StringArray lines;
    lines.addLines (info.loadFileAsString());
    bank.bankName = lines.isEmpty() ? juce::String() : lines[0];

    for (int n = 1; n <= BankContents::numSlots; ++n)
    {
        const auto slotFolder = folder.getChildFile (juce::String (n));

        if (! slotFolder.isDirectory())
            continue;

        auto candidates = slotFolder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        std::sort (candidates.begin(), candidates.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

        for (const auto& file : candidates)
        {
            // A hidden file is no sample of ours: a temporary file, or a file manager's.
            if (file.hasFileExtension ("wav") && ! file.getFileName().startsWithChar ('.'))
            {
                bank.samples[(size_t) (n - 1)] = Sample { file, file.getFileNameWithoutExtension() };
                break;
            }
        }
    }

    return bank;
}
} // namespace Vesk
