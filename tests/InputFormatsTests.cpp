/*
 * Checks that the one list of input formats agrees with every place that names them: the loader's
 * extension check, the loader's format manager, the file dialog patterns and the packaging files.
 * Each test walks InputFormats::extensions() or InputFormats::all() and compares what the other
 * code or file produces. A format added to the list but missing from one of these places makes a
 * test fail. Packaging files are read from KELPO_PACKAGING_DIR.
 */
#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"

#include <gtest/gtest.h>

#include <algorithm>

using Vesk::InputFormats;

namespace
{
// The extension with every other letter upper case, from the first: "WaV".
juce::String mixedCase (const juce::String& extension)
{
    juce::String mixed;

    for (int i = 0; i < extension.length(); ++i)
        mixed << (i % 2 == 0 ? extension.substring (i, i + 1).toUpperCase() : extension.substring (i, i + 1));

    return mixed;
}

juce::StringArray linesOf (const juce::String& fileName)
{
    juce::StringArray lines;
    juce::File (KELPO_PACKAGING_DIR).getChildFile (fileName).readLines (lines);
    return lines;
}

juce::String lineStartingWith (const juce::StringArray& lines, const juce::String& start)
{
    for (const auto& line : lines)
        if (line.startsWith (start))
            return line;

    // An empty string when no line matches, so the equality or contains check that follows fails.
    return {};
}
} // namespace

TEST (InputFormats, TheLoaderAcceptsEveryListedExtensionInAnyLetterCaseAndNothingElse)
{
    // The files are never created, so acceptance is judged from the path alone.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto accepts = [&folder] (const juce::String& name)
    { return Vesk::SampleLoader::hasAcceptedExtension (folder.getChildFile (name)); };

    for (const auto& extension : InputFormats::extensions())
    {
        // "kick.v2." shows that only the text after the last dot counts as the extension.
        for (const auto& name : { "kick." + extension, "KICK." + extension.toUpperCase(),
                                  "kick." + mixedCase (extension), "kick.v2." + extension })
            EXPECT_TRUE (accepts (name)) << name;

        // A bare extension, a missing dot, a trailing extra extension and a longer suffix must
        // each be rejected.
        for (const auto& name :
             { extension, "kick" + extension, "kick." + extension + ".txt", "kick." + extension + "x" })
            EXPECT_FALSE (accepts (name)) << name;
    }

    // "kick." has a dot but an empty extension.
    for (const auto* name : { "notes.txt", "kick", "kick." })
        EXPECT_FALSE (accepts (name)) << name;
}

TEST (InputFormats, EachExtensionFindsItsOwnReaderInTheLoadersManager)
{
    juce::AudioFormatManager manager;
    // The manager is filled by the loader's own registration, so a listed format that the loader
    // does not register makes the find return null.
    Vesk::SampleLoader::registerFormats (manager);

    for (const auto& format : InputFormats::all())
    {
        const auto name = format.makeFormat()->getFormatName();

        for (const auto& extension : format.extensions)
        {
            const auto* const found = manager.findFormatForFileExtension (extension);
            ASSERT_NE (found, nullptr) << extension;
            EXPECT_EQ (found->getFormatName(), name) << extension;
        }
    }
}

// The desktop's own file dialog matches a pattern with its letter case as given.
TEST (InputFormats, FileDialogPatternsOfferAFileOfEachExtensionInAnyLetterCase)
{
    // Patterns are separated by ";" with no quote characters.
    const auto patterns = juce::StringArray::fromTokens (InputFormats::browsePatterns(), ";", {});
    const auto offered = [&patterns] (const juce::String& name)
    {
        return std::any_of (patterns.begin(), patterns.end(),
                            [&name] (const juce::String& pattern) { return name.matchesWildcard (pattern, false); });
    };

    for (const auto& extension : InputFormats::extensions())
        for (const auto& name :
             { "kick." + extension, "KICK." + extension.toUpperCase(), "kick." + mixedCase (extension) })
            EXPECT_TRUE (offered (name)) << name;

    // "wav" alone must not match, so each pattern needs text before the extension.
    for (const auto* name : { "notes.txt", "kick", "wav" })
        EXPECT_FALSE (offered (name)) << name;
}

// The build reads the list on its own: what it made must say what the program takes (and its saved banks).
TEST (InputFormats, TheDesktopEntryInstallerAndManualPagesListTheProgramsFormats)
{
    juce::StringArray mimeTypes, extensions, fullNames;

    for (const auto& format : InputFormats::all())
    {
        mimeTypes.addArray (format.mimeTypes);
        fullNames.add (format.fullName);

        for (const auto& extension : format.extensions)
            extensions.add ("." + extension);
    }

    // Every format's MIME types in list order, then the bank's own type, each followed by a
    // semicolon.
    EXPECT_EQ (lineStartingWith (linesOf ("vesk-kelpo-bank-maker.desktop"), "MimeType="),
               "MimeType=" + mimeTypes.joinIntoString (";") + ";application/x-vesk-kelpo-bank;");

    juce::StringArray openWith;

    // Only the quoted text of each macro call is kept, and it must equal the dotted extensions in
    // the same order.
    for (const auto& line : linesOf ("open-with.nsh"))
        if (line.trim().startsWith ("!insertmacro ${ACTION} "))
            openWith.add (line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false));

    EXPECT_EQ (openWith, extensions);

    EXPECT_TRUE (linesOf ("kelpo-export.1").contains ("(" + InputFormats::extensionsInWords() + ") into slot"));

    const auto last = fullNames.size() - 1;
    // With names A, B and C, last is 2, joining two names from index 0 gives "A, B", then " or C"
    // is added. A single name stands alone.
    const auto namesInWords = last == 0 ? fullNames[0]
                                        : fullNames.joinIntoString (", ", 0, last) + " or " + fullNames[last];
    EXPECT_TRUE (lineStartingWith (linesOf ("vesk-kelpo-bank-maker.1"), "Opens the")
                     .contains ("each take a " + namesInWords + " file"));
}
