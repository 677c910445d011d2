#pragma once

#include "bank/document/BankDocument.h"
#include "card/CardWindow.h"
#include "editor/UserSettings.h"
#include "style/StatusLine.h"

namespace Vesk
{
/** "Open card...": the folder dialog, and the card's window beside the editor, one at a time. A bank opened
    from the card's rows reaches the editor through openBank, after a question when the editor's bank holds
    changes that aren't exported. */
class CardOpener
{
public:
    /** Opens a bank folder in the editor; false when it isn't a bank. */
    using OpenBank = std::function<bool (const juce::File& bankFolder)>;

    CardOpener (UserSettings&, StatusLine&, juce::ApplicationCommandManager&, const BankDocument&, OpenBank);
    ~CardOpener();

    /** The dialog, which starts in the folder last used for a card or a bank. */
    void chooseCard();

    /** Shows the card in the card window, in place of any other. */
    void openCard (const juce::File& card);

    /** An export went into the folder: the card window shows it afresh when it is that card. */
    void exported (const juce::File& exportFolder);

    /** True for a folder that holds a bank folder, and isn't one itself. */
    static bool isCard (const juce::File& folder);

    /** The card window while it is open; nullptr otherwise. */
    CardWindow* getWindow() noexcept { return window.get(); }

private:
    void openBankOrAsk (const juce::File& bankFolder);
    void openBankNow (const juce::File& bankFolder);

    UserSettings& settings;
    StatusLine& statusLine;
    juce::ApplicationCommandManager& commands;
    const BankDocument& document;
    OpenBank openBank;

    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<CardWindow> window;
    std::unique_ptr<juce::AlertWindow> question; // before a bank opens over unexported changes

    JUCE_DECLARE_WEAK_REFERENCEABLE (CardOpener)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardOpener)
};
} // namespace Vesk
