/*
 * Opens a card (a folder holding bank folders) in a window of its own, one at a time, from a
 * folder dialog or a given path, and passes a bank picked there to the editor through the openBank
 * callback. When the editor's document holds unexported changes, an alert asks first. The dialog,
 * the window and the alert are members, and the asynchronous callbacks reach this object through
 * weak references. After an export, the window is refreshed when it shows the folder exported
 * into; isCard tells a card from a bank folder or any other folder.
 */
#include "editor/CardOpener.h"

#include "bank/writing/BankFolder.h"

namespace Vesk
{
CardOpener::CardOpener (UserSettings& userSettings, StatusLine& status, juce::ApplicationCommandManager& manager,
                        const BankDocument& bank, OpenBank bankOpener)
    : settings (userSettings),
      statusLine (status),
      commands (manager),
      document (bank),
      openBank (std::move (bankOpener))
{
}

CardOpener::~CardOpener() = default;

void CardOpener::chooseCard()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // The chooser lives in a member so the dialog outlives this call. The answer is dropped if the
    // opener is gone or the dialog was cancelled.
    chooser = std::make_unique<juce::FileChooser> ("Choose the folder that holds your banks",
                                                   settings.getFolder (UserSettings::Folder::banks, documents), "",
                                                   true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [opener = juce::WeakReference<CardOpener> (this)] (const juce::FileChooser& chosen)
                          {
                              const auto folder = chosen.getResult();

                              if (opener == nullptr || folder == juce::File())
                                  return;

                              // The picked folder is stored under the banks setting, which the
                              // bank dialog shares.
                              opener->settings.setFolder (UserSettings::Folder::banks, folder);
                              opener->openCard (folder);
                          });
}

void CardOpener::openCard (const juce::File& chosen)
{
    if (! chosen.isDirectory())
    {
        statusLine.show (chosen.getFullPathName() + " is not a folder", true);
        return;
    }

    // A bank folder picked for its card means the card that holds it.
    const auto card = BankFolder::read (chosen) ? chosen.getParentDirectory() : chosen;

    // The question goes before the window because its parent is the window's view. The old window
    // is gone before the new one is made.
    question.reset();
    window.reset();
    window = std::make_unique<CardWindow> (card, commands);

    // The window goes once its close button has returned.
    window->onClose = [opener = juce::WeakReference<CardOpener> (this)]
    {
        // Deferred through the message loop, and it does nothing if the opener is gone by then.
        juce::MessageManager::callAsync (
            [opener]
            {
                if (opener != nullptr)
                {
                    opener->question.reset();
                    opener->window.reset();
                }
            });
    };

    window->getView().onOpenBank = [this] (const juce::File& bankFolder) { openBankOrAsk (bankFolder); };

    window->setVisible (true);
    window->toFront (true);
}

void CardOpener::openBankOrAsk (const juce::File& bankFolder)
{
    // With nothing unexported, the bank opens without asking.
    if (! document.hasUnexportedChanges())
    {
        openBankNow (bankFolder);
        return;
    }

    const auto name = bankFolder.getFileName();
    // The alert sits over the card window's view when there is one; Return answers 1 (open) and
    // Escape answers 0.
    question = std::make_unique<juce::AlertWindow> ("Open " + name + "?",
                                                    "The bank in the editor has changes that aren't exported. " + name
                                                        + " takes its place; Undo in the editor brings it back.",
                                                    juce::MessageBoxIconType::QuestionIcon,
                                                    window != nullptr ? &window->getView() : nullptr);
    question->addButton ("Open " + name, 1, juce::KeyPress (juce::KeyPress::returnKey));
    question->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The alert isn't deleted when it is dismissed. The callback moves it out of the member, so it
    // goes once the callback returns, and only an answer of 1 opens the bank.
    question->enterModalState (true,
                               juce::ModalCallbackFunction::create (
                                   [opener = juce::WeakReference<CardOpener> (this), bankFolder] (int answer)
                                   {
                                       if (opener == nullptr)
                                           return;

                                       const auto asked = std::move (opener->question);

                                       if (answer == 1)
                                           opener->openBankNow (bankFolder);
                                   }),
                               false);
}

void CardOpener::openBankNow (const juce::File& bankFolder)
{
    // Says nothing when no callback is set or when the callback returns false.
    if (openBank != nullptr && openBank (bankFolder))
        statusLine.show ("Opened " + bankFolder.getFileName() + " of the card "
                             + bankFolder.getParentDirectory().getFileName(),
                         false);
}

void CardOpener::exported (const juce::File& exportFolder)
{
    // Only the card the window shows is refreshed, compared by folder; an export elsewhere leaves
    // the window as it is.
    if (window != nullptr && window->getView().getCard() == exportFolder)
        window->getView().refresh();
}

bool CardOpener::isCard (const juce::File& folder)
{
    // A bank folder, a link or anything that isn't a folder is never a card. Otherwise only direct
    // subfolders named "Bank *" are tried, links among them skipped, and the first that reads as a
    // bank settles it.
    if (! folder.isDirectory() || folder.isSymbolicLink() || BankFolder::read (folder))
        return false;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "Bank *", juce::File::findDirectories))
        if (! entry.getFile().isSymbolicLink() && BankFolder::read (entry.getFile()))
            return true;

    return false;
}
} // namespace Vesk
