#include "UiTestFixtures.h"

#include "style/Palette.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
float square (int, int i)
{
    return (i / 50) % 2 == 0 ? 0.9f : -0.9f;
}

/** An editor on the desktop, with its own settings, and a folder for its files. */
struct EditorRig
{
    EditorRig()
    {
        // As if a device ran the preview: the slots play when asked.
        editor.prepareToPlay (512, 44100.0);
    }

    ~EditorRig() { editor.releaseResources(); }

    juce::File file (const juce::String& name, int channels = 1, int length = 44100)
    {
        return writeWav (temp.getFile (name), makeSignal (channels, length, square));
    }

    Vesk::SampleComponent& slot (int number) { return slotOf (editor, number - 1); }
    const Vesk::BankSlot& inDocument (int number) { return editor.getDocument().getSlot (number - 1); }
    juce::String status() { return child<juce::Label> (editor, "status").getText(); }

    /** A key as the window system delivers it: to the focused component first, then up to its parents. */
    void press (const juce::KeyPress& key) { editor.getPeer()->handleKeyPress (key); }

    bool focus (juce::Component& component)
    {
        component.grabKeyboardFocus();
        return runUntil ([&component] { return component.hasKeyboardFocus (false); }, 2000);
    }

    bool isPlaying (int number)
    {
        const auto state = slot (number).getPlayState();
        return state == Vesk::starting || state == Vesk::playing;
    }

    TempFolder temp;
    Vesk::KelpoAppWindow editor { temp.getFile ("settings") };
    const ShownOnDesktop shown { editor };
};

const auto ctrl = juce::ModifierKeys::ctrlModifier;
const auto ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

juce::String menuText (const juce::PopupMenu& menu)
{
    juce::StringArray items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (grey)"));

    return items.joinIntoString (", ");
}

void chooseFromSubmenu (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().text == text && it.getItem().action != nullptr)
        {
            it.getItem().action();
            return;
        }
    }

    FAIL() << "no menu item " << text;
}
} // namespace

TEST (BankEditorKeysOnScreen, NumberKeysPlayAndStopSpaceStopsAllAndATextFieldKeepsItsKeys)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (1), rig.file ("a.wav")));
    ASSERT_TRUE (loadAndWait (rig.slot (2), rig.file ("b.wav")));
    ASSERT_TRUE (rig.focus (rig.editor));

    rig.press (juce::KeyPress ('1'));
    EXPECT_TRUE (rig.isPlaying (1));
    EXPECT_FALSE (rig.isPlaying (2));

    rig.press (juce::KeyPress ('1'));
    EXPECT_FALSE (rig.isPlaying (1)) << "the same key stops it";

    rig.press (juce::KeyPress ('1'));
    rig.press (juce::KeyPress ('2'));
    EXPECT_TRUE (rig.isPlaying (1) && rig.isPlaying (2));
    rig.press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_FALSE (rig.isPlaying (1) || rig.isPlaying (2));

    rig.press (juce::KeyPress ('5'));
    EXPECT_EQ (rig.status(), "Slot 5 is empty");

    // While a name is typed, the keys are the text's.
    auto& name = child<juce::Label> (rig.slot (1), "name");
    name.showEditor();
    auto* typing = name.getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    ASSERT_TRUE (rig.focus (*typing));
    rig.press (juce::KeyPress ('2', {}, '2'));
    rig.press (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
    EXPECT_FALSE (rig.isPlaying (2));
    EXPECT_TRUE (typing->getText().endsWith ("2 ")) << typing->getText();
    name.hideEditor (true);
}

TEST (BankEditorKeysOnScreen, ArrowsMoveTheFocusAsTheSlotsAreLaidOutAndAClickFocusesASlot)
{
    EditorRig rig;
    click (rig.slot (3));
    ASSERT_TRUE (runUntil ([&rig] { return rig.slot (3).hasKeyboardFocus (false); }, 2000));

    const struct
    {
        int key;
        int focused;
    } moves[] = {
        { juce::KeyPress::rightKey, 4 }, { juce::KeyPress::rightKey, 4 }, { juce::KeyPress::downKey, 6 },
        { juce::KeyPress::leftKey, 5 },  { juce::KeyPress::downKey, 7 },  { juce::KeyPress::downKey, 7 },
        { juce::KeyPress::upKey, 5 },    { juce::KeyPress::upKey, 3 },    { juce::KeyPress::upKey, 1 },
        { juce::KeyPress::upKey, 1 },    { juce::KeyPress::leftKey, 1 },
    };

    for (const auto& move : moves)
    {
        rig.press (juce::KeyPress (move.key));
        ASSERT_TRUE (runUntil ([&] { return rig.slot (move.focused).hasKeyboardFocus (false); }, 2000))
            << "expected slot " << move.focused;
    }
}

TEST (BankEditor, TabGoesThroughEachSlotsNamePlayAndFileThenTheBankFieldsAndExport)
{
    TempFolder temp;
    Vesk::KelpoAppWindow editor (temp.getFile ("settings"));

    // Play buttons take the focus once they can play.
    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        child<juce::TextButton> (slotOf (editor, i), "play").setEnabled (true);

    juce::StringArray order;

    for (auto* component : editor.createKeyboardFocusTraverser()->getAllComponents (&editor))
    {
        const auto* slot = dynamic_cast<Vesk::SampleComponent*> (component);
        const auto* parentSlot = dynamic_cast<Vesk::SampleComponent*> (component->getParentComponent());
        order.add (slot != nullptr         ? "slot " + juce::String (slot->getSlotIndex() + 1)
                   : parentSlot != nullptr ? component->getComponentID()
                                           : component->getComponentID());
    }

    juce::StringArray expected;

    for (int i = 1; i <= Vesk::KelpoAppWindow::numSlots; ++i)
        expected.addArray ({ "slot " + juce::String (i), "name", "play", "browse" });

    expected.addArray ({ "bankNumber", "bankName", "export" });
    EXPECT_EQ (order.joinIntoString (", "), expected.joinIntoString (", "));
}

TEST (BankEditorKeysOnScreen, DeleteClearsTheFocusedSlotAndUndoBringsItBackAsItWas)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (3), rig.file ("kick.wav", 2)));
    rig.editor.getDocument().setKeptRange (2, { 100, 30000 });
    const auto loaded = rig.inDocument (3);
    ASSERT_TRUE (rig.focus (rig.slot (3)));

    rig.press (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_FALSE (rig.inDocument (3).isLoaded());
    ASSERT_TRUE (waitForSlots (rig.editor));
    EXPECT_FALSE (child<juce::TextButton> (rig.slot (3), "play").isEnabled());

    // The document has the slot back at once: nothing is measured again.
    rig.press (juce::KeyPress ('z', ctrl, 0));
    EXPECT_EQ (rig.status(), "Undone: Clear slot 3");
    const auto& back = rig.inDocument (3);
    EXPECT_EQ (back.source, loaded.source);
    EXPECT_EQ (back.measured.normalisingGain, loaded.measured.normalisingGain);
    EXPECT_EQ (back.keptRange(), loaded.keptRange());
    EXPECT_EQ (back.sampleName, "kick");

    // And the slot shows and plays it again.
    ASSERT_TRUE (waitForSlots (rig.editor));
    EXPECT_TRUE (child<juce::TextButton> (rig.slot (3), "play").isEnabled());
    EXPECT_GT (countPixels (paintToImage (rig.slot (3)), Vesk::SampleComponent::thumbnailArea, accentColour), 500);
    rig.press (juce::KeyPress ('3'));
    EXPECT_TRUE (rig.isPlaying (3));
    rig.press (juce::KeyPress (juce::KeyPress::spaceKey));

    for (const auto& redo : { juce::KeyPress ('z', ctrlShift, 0), juce::KeyPress ('y', ctrl, 0) })
    {
        rig.press (redo);
        EXPECT_FALSE (rig.inDocument (3).isLoaded()) << redo.getTextDescription();
        EXPECT_EQ (rig.status(), "Redone: Clear slot 3");
        rig.press (juce::KeyPress ('z', ctrl, 0));
        EXPECT_TRUE (rig.inDocument (3).isLoaded());
    }

    // Backspace clears too; F2 and Return start typing a name.
    ASSERT_TRUE (rig.focus (rig.slot (3)));
    rig.press (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_FALSE (rig.inDocument (3).isLoaded());

    for (const auto key : { juce::KeyPress::F2Key, juce::KeyPress::returnKey })
    {
        ASSERT_TRUE (rig.focus (rig.slot (3)));
        rig.press (juce::KeyPress (key));
        auto& name = child<juce::Label> (rig.slot (3), "name");
        EXPECT_TRUE (name.isBeingEdited());
        name.hideEditor (true);
    }
}

TEST (BankEditorUndo, TheBackgroundMenuNamesTheStepsAndAChannelChoiceUndoesToWhatWasShown)
{
    EditorRig rig;
    EXPECT_TRUE (menuText (rig.editor.createMenu()).startsWith ("Undo (grey), Redo (grey), Open bank..., Export..., Stop all, "));

    ASSERT_TRUE (loadAndWait (rig.slot (2), rig.file ("pad.wav", 2)));
    const auto leftGain = rig.inDocument (2).measured.normalisingGain;
    const auto leftPicture = paintToImage (rig.slot (2));

    rig.slot (2).setChannelChoice (Vesk::ChannelChoice::mix);
    ASSERT_TRUE (waitForSlots (rig.editor));
    ASSERT_EQ (rig.inDocument (2).channel, Vesk::ChannelChoice::mix);
    EXPECT_TRUE (menuText (rig.editor.createMenu()).startsWith ("Undo Change the channel of slot 2, Redo (grey), "));

    rig.editor.undo();
    EXPECT_EQ (rig.inDocument (2).channel, Vesk::ChannelChoice::left);
    EXPECT_EQ (rig.inDocument (2).measured.normalisingGain, leftGain);
    ASSERT_TRUE (waitForSlots (rig.editor));
    EXPECT_TRUE (menuText (rig.editor.createMenu()).startsWith ("Undo Load slot 2, Redo Change the channel of slot 2, "));

    // The waveform is the left channel's again.
    const auto picture = paintToImage (rig.slot (2));
    auto differing = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            differing += picture.getPixelAt (x, y) != leftPicture.getPixelAt (x, y);

    EXPECT_EQ (differing, 0);
}

TEST (BankEditorDrag, AWaveformDroppedOnAnotherSlotSwapsThemAndWithCtrlCopies)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (1), rig.file ("kick.wav")));
    ASSERT_TRUE (loadAndWait (rig.slot (4), rig.file ("snare.wav", 2)));
    rig.slot (4).setChannelChoice (Vesk::ChannelChoice::right);
    ASSERT_TRUE (waitForSlots (rig.editor));
    const auto kick = rig.inDocument (1);
    const auto snare = rig.inDocument (4);

    const juce::DragAndDropTarget::SourceDetails fromSlot1 (Vesk::SampleComponent::slotDragDescription, &rig.slot (1), { 20, 40 });
    EXPECT_FALSE (rig.slot (1).isInterestedInDragSource (fromSlot1)) << "not onto itself";
    EXPECT_TRUE (rig.slot (4).isInterestedInDragSource (fromSlot1));

    rig.slot (4).itemDragEnter (fromSlot1);
    EXPECT_TRUE (rig.slot (4).showsDropTarget());
    rig.slot (4).itemDragExit (fromSlot1);
    EXPECT_FALSE (rig.slot (4).showsDropTarget());

    rig.slot (4).itemDropped (fromSlot1);
    EXPECT_EQ (rig.inDocument (4).source, kick.source);
    EXPECT_EQ (rig.inDocument (1).source, snare.source);
    EXPECT_EQ (rig.inDocument (1).channel, Vesk::ChannelChoice::right);
    EXPECT_EQ (rig.inDocument (1).measured.normalisingGain, snare.measured.normalisingGain);
    ASSERT_TRUE (waitForSlots (rig.editor));
    EXPECT_EQ (child<juce::Label> (rig.slot (1), "name").getText(), "snare");
    EXPECT_EQ (child<juce::Label> (rig.slot (4), "name").getText(), "kick");
    EXPECT_FALSE (rig.slot (4).showsDropTarget());

    // Ctrl held: a copy, and the source stays.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (ctrl);
    rig.slot (6).itemDropped ({ Vesk::SampleComponent::slotDragDescription, &rig.slot (4), { 20, 40 } });
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (rig.inDocument (6).source, kick.source);
    EXPECT_EQ (rig.inDocument (4).source, kick.source);
    EXPECT_EQ (rig.editor.getDocument().getUndoDescription(), "Copy slot 4 to slot 6");

    // The menu moves too.
    chooseFromSubmenu (rig.slot (1).createMenu(), "8");
    EXPECT_EQ (rig.inDocument (8).source, snare.source);
    EXPECT_FALSE (rig.inDocument (1).isLoaded());
    EXPECT_EQ (rig.inDocument (1).sampleName, "Chan 1");

    for (const auto* step : { "Swap slots 1 and 8", "Copy slot 4 to slot 6", "Swap slots 1 and 4" })
    {
        EXPECT_EQ (rig.editor.getDocument().getUndoDescription(), step);
        rig.editor.undo();
    }

    EXPECT_EQ (rig.inDocument (1).source, kick.source);
    EXPECT_EQ (rig.inDocument (4).source, snare.source);
    EXPECT_FALSE (rig.inDocument (6).isLoaded());
    ASSERT_TRUE (waitForSlots (rig.editor));
    EXPECT_EQ (child<juce::Label> (rig.slot (1), "name").getText(), "kick");
}

TEST (SampleSlotAccessibility, ASlotTellsWhatItHoldsAndOffersItsActions)
{
    EditorRig rig;
    auto& slot = rig.slot (3);
    auto* handler = slot.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);

    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::group);
    EXPECT_EQ (handler->getTitle(), "Slot 3: Chan 3");
    EXPECT_EQ (handler->getDescription(), "empty");

    for (const auto& [id, title] : { std::pair { "play", "Play slot 3" }, std::pair { "browse", "Load a file into slot 3" } })
    {
        auto* childHandler = slot.findChildWithID (id)->getAccessibilityHandler();
        ASSERT_NE (childHandler, nullptr) << id;
        EXPECT_EQ (childHandler->getTitle(), juce::String (title));
    }

    // The name field reads as the name, with what it is for.
    auto* nameHandler = slot.findChildWithID ("name")->getAccessibilityHandler();
    ASSERT_NE (nameHandler, nullptr);
    EXPECT_EQ (nameHandler->getTitle(), "Chan 3");
    EXPECT_EQ (nameHandler->getHelp(), "Name the sample");

    ASSERT_TRUE (loadAndWait (slot, writeWav (rig.temp.getFile ("kick.wav"), makeSignal (2, 24960, square), 48000.0)));
    EXPECT_EQ (handler->getTitle(), "Slot 3: kick");
    EXPECT_EQ (handler->getDescription(), "0.52 s, 48000 Hz stereo, left channel");

    rig.editor.getDocument().setKeptRange (2, { 0, 12000 });
    EXPECT_EQ (handler->getDescription(), "0.25 s of 0.52 s, 48000 Hz stereo, left channel");

    const auto& actions = handler->getActions();
    EXPECT_TRUE (actions.contains (juce::AccessibilityActionType::showMenu));
    ASSERT_TRUE (actions.invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (rig.isPlaying (3));
    ASSERT_TRUE (actions.invoke (juce::AccessibilityActionType::press));
    EXPECT_FALSE (rig.isPlaying (3));
}

TEST (BankEditorKeysOnScreen, TheFocusedSlotIsRingedInTheAccentColour)
{
    EditorRig rig;
    // The top edge of the slot's outline, clear of its corners.
    const juce::Rectangle<int> topEdge { 20, 1, 200, 3 };

    ASSERT_TRUE (rig.focus (rig.editor));
    EXPECT_EQ (countPixels (paintToImage (rig.slot (2)), topEdge, accentColour), 0);

    ASSERT_TRUE (rig.focus (rig.slot (2)));
    EXPECT_GT (countPixels (paintToImage (rig.slot (2)), topEdge, accentColour), 200);
    EXPECT_EQ (countPixels (paintToImage (rig.slot (1)), topEdge, accentColour), 0);

    // A drag's border outranks the ring.
    rig.slot (2).setDropHighlight (true);
    EXPECT_EQ (countPixels (paintToImage (rig.slot (2)), topEdge, accentColour), 0);
}
