#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Vesk
{
/** The bank folders of a card ("Bank 7", "Bank 07") and what the entries in them are, read without following
    a link or opening anything that could block. */
struct CardBankFolders
{
    struct Bank
    {
        int number = 0;
        juce::File folder;
    };

    /** Every folder named "Bank " and a number from 1 to 99 in the card, a link among them too, by number. */
    static std::vector<Bank> list (const juce::File& card);

    /** The folders of the card with this number: none, one, or more ("Bank 7" and "Bank 07"). */
    static std::vector<Bank> withNumber (const juce::File& card, int number);

    /** The number of a bank folder's name, or 0 when it isn't one. */
    static int numberOf (const juce::String& folderName);

    /** The folder a bank of this number gets: "Bank 7". */
    static juce::File folderFor (const juce::File& card, int number);

    /** The entry at a relative path below the folder. Joined as a string: getChildFile would take a name
        starting with "~" for the home folder. */
    static juce::File childOf (const juce::File& folder, const juce::String& relativePath);

    enum class Kind
    {
        missing,
        folder,
        regularFile,
        link,
        other // a pipe, a device, a socket
    };

    /** What the entry itself is; a link is a link, wherever it points. */
    static Kind kindOf (const juce::File&);

    /** Why a write or a folder failed, in the words a person needs: a full or read-only disk named as such.
        A folder that refuses the write is called by what it is to the user: the card's, unless told otherwise. */
    static juce::String whyNotWritten (const juce::File&, int error, const juce::String& folder = cardFolderText);

    /** The same for a stream's status, which holds the file system's words for the error. */
    static juce::String whyNotWritten (const juce::File&, const juce::Result& status,
                                       const juce::String& folder = cardFolderText);

    static inline const juce::String cardFolderText { "the card's folder" };

    /** The error of the last failed call, for whyNotWritten. */
    static int lastError();
};
} // namespace Vesk
