/*
 * Drives the bank editor shown on the desktop with key presses, mouse events, menu choices and
 * drop calls. It then checks the commands performed, the document's slots, the undo steps, and
 * what the slots paint or report to accessibility. EditorRig owns a temporary folder and an editor
 * with its own settings file, and keeps that editor on screen. Its press sends keys through the
 * window peer, so the framework's focus dispatch and the key mappings are both exercised.
 * PerformedCommands records the command IDs the manager invokes, while menuText and choose read or
 * click popup menus the way a user would. Several tests run a table of steps in order, each step
 * starting from what the previous one left.
 */
#include "UiTestFixtures.h"

#include "slot/CommandIDs.h"
#include "style/CommandMenuItem.h"
#include "style/Palette.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;
namespace CommandIDs = Vesk::CommandIDs;

namespace
{
// Ignores the channel and gives a square wave with a period of 100 samples: 0.9 for samples 0 to
// 49, -0.9 for 50 to 99, and so on.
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

    // Paired with prepareToPlay in the constructor; it runs before the members below are
    // destroyed.
    ~EditorRig() { editor.releaseResources(); }

    // Writes a square-wave WAV into the temporary folder, 44100 frames long by default.
    juce::File file (const juce::String& name, int channels = 1, int length = 44100)
    {
        return writeWav (temp.getFile (name), makeSignal (channels, length, square));
    }

    // Slots are numbered from 1 here, as in the on-screen text, but from 0 in the editor and the
    // document.
    Vesk::SampleComponent& slot (int number) { return slotOf (editor, number - 1); }
    const Vesk::BankSlot& inDocument (int number) { return editor.getDocument().getSlot (number - 1); }
    juce::String status() { return child<juce::Label> (editor, "status").getText(); }
    juce::ApplicationCommandManager& commands() { return editor.getCommandManager(); }

    /** A key as the window system delivers it: to the focused component first, then up to its parents. */
    void press (const juce::KeyPress& key) { editor.getPeer()->handleKeyPress (key); }

    // Focus can arrive later than the request, so this waits up to 2000 for hasKeyboardFocus and
    // returns false if focus never came.
    bool focus (juce::Component& component)
    {
        component.grabKeyboardFocus();
        return runUntil ([&component] { return component.hasKeyboardFocus (false); }, 2000);
    }

    // A preview that has been asked to start but has not begun yet counts as playing, so a check
    // straight after a key press need not wait for it to move on.
    bool isPlaying (int number)
    {
        const auto state = slot (number).getPreview().getPlayState();
        return state == Vesk::starting || state == Vesk::playing;
    }

    // True while the slot's name label has its text editor open.
    bool isNaming (int number) { return child<juce::Label> (slot (number), "name").isBeingEdited(); }

    // Declaration order matters: the editor's settings file lives in temp, and shown needs the
    // editor, so they are built in this order and destroyed in reverse.
    TempFolder temp;
    Vesk::KelpoAppWindow editor { temp.getFile ("settings") };
    const ShownOnDesktop shown { editor };
};

const auto ctrl = juce::ModifierKeys::ctrlModifier;
const auto ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;
const auto shift = juce::ModifierKeys::shiftModifier;

/** The commands a manager has performed, in order. */
struct PerformedCommands : juce::ApplicationCommandManagerListener
{
    // The listener stays registered for the object's whole lifetime; tests clear ids before each
    // key so only that key's commands are compared.
    explicit PerformedCommands (juce::ApplicationCommandManager& m)
        : manager (m)
    {
        manager.addListener (this);
    }
    ~PerformedCommands() override { manager.removeListener (this); }

    void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo& info) override
    {
        ids.add (info.commandID);
    }

    void applicationCommandListChanged() override {}

    juce::ApplicationCommandManager& manager;
    juce::Array<juce::CommandID> ids;
};

// Flattens only the top level of a menu into comma-separated item texts, skipping separators and
// headers and marking disabled items "(grey)", so a test can compare a prefix.
juce::String menuText (const juce::PopupMenu& menu)
{
    juce::StringArray items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator && ! it.getItem().isSectionHeader)
            items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (grey)"));

    return items.joinIntoString (", ");
}

/** The item of the menu or its submenus with this text, chosen as a click does: its command goes through the
    manager. */
void choose (juce::ApplicationCommandManager& commands, const juce::PopupMenu& menu, const juce::String& text)
{
    // Submenus are searched too, and only items bound to this manager count. A disabled match
    // fails the test rather than being invoked, since a click on it would do nothing.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().text == text && it.getItem().commandManager == &commands)
        {
            ASSERT_TRUE (it.getItem().isEnabled) << text;
            // Passing false runs the command synchronously, so its effect can be seen on the very
            // next line.
            ASSERT_TRUE (commands.invokeDirectly (it.getItem().itemID, false)) << text;
            return;
        }
    }

    FAIL() << "no menu item " << text;
}
} // namespace

TEST (BankEditorKeysOnScreen, EachKeyDoesItsCommandOnTheWindowOrTheFocusedSlot)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (1), rig.file ("kick.wav")));
    ASSERT_TRUE (loadAndWait (rig.slot (3), rig.file ("snare.wav", 2)));
    // Recording starts after the loads, so the load commands are not counted.
    PerformedCommands performed (rig.commands());

    auto& editor = rig.editor;
    auto& slot1 = rig.slot (1);
    auto& slot3 = rig.slot (3);
    auto& playButton3 = child<juce::TextButton> (slot3, "play");
    auto& browseButton1 = child<juce::TextButton> (slot1, "browse");

    // One after the other, each from what the previous ones left.
    const struct
    {
        const char* does;
        juce::KeyPress key;
        juce::Component& focused;
        juce::CommandID command; // 0: none is performed
        std::function<bool()> effect;
    } cases[] = {
        { "a redo with nothing to redo says so", juce::KeyPress ('y', ctrl, 0), editor, CommandIDs::redo,
          [&] { return rig.status() == "Nothing to redo"; } },
        { "1 plays slot 1", juce::KeyPress ('1'), editor, CommandIDs::playSlot (0),
          [&] { return rig.isPlaying (1) && ! rig.isPlaying (3); } },
        { "the same key stops it", juce::KeyPress ('1'), editor, CommandIDs::playSlot (0),
          [&] { return ! rig.isPlaying (1); } },
        { "3 plays slot 3 while slot 1 has the focus", juce::KeyPress ('3'), slot1, CommandIDs::playSlot (2),
          [&] { return rig.isPlaying (3); } },
        { "2 on slot 3's play button: slot 2 is empty", juce::KeyPress ('2'), playButton3, CommandIDs::playSlot (1),
          [&] { return rig.status() == "Slot 2 is empty"; } },
        { "Space stops every slot", juce::KeyPress (juce::KeyPress::spaceKey), slot1, CommandIDs::stopAll,
          [&] { return ! rig.isPlaying (1) && ! rig.isPlaying (3); } },
        { "an arrow moves the focus", juce::KeyPress (juce::KeyPress::downKey), slot1, CommandIDs::focusDown,
          [&] { return runUntil ([&] { return slot3.hasKeyboardFocus (false); }, 2000); } },
        { "Delete clears the focused slot", juce::KeyPress (juce::KeyPress::deleteKey), slot3, CommandIDs::clearSlot,
          [&] { return ! rig.inDocument (3).isLoaded() && rig.inDocument (1).isLoaded(); } },
        { "Delete on an empty slot does nothing", juce::KeyPress (juce::KeyPress::deleteKey), slot3, 0,
          [&] { return rig.inDocument (1).isLoaded(); } },
        { "Ctrl+Z undoes", juce::KeyPress ('z', ctrl, 0), slot1, CommandIDs::undo,
          [&] { return rig.inDocument (3).isLoaded() && rig.status() == "Undone: Clear slot 3"; } },
        { "Ctrl+Shift+Z redoes", juce::KeyPress ('z', ctrlShift, 0), editor, CommandIDs::redo,
          [&] { return ! rig.inDocument (3).isLoaded() && rig.status() == "Redone: Clear slot 3"; } },
        { "Ctrl+Z again", juce::KeyPress ('z', ctrl, 0), editor, CommandIDs::undo,
          [&] { return rig.inDocument (3).isLoaded(); } },
        { "Ctrl+Y redoes too", juce::KeyPress ('y', ctrl, 0), editor, CommandIDs::redo,
          [&] { return ! rig.inDocument (3).isLoaded() && rig.status() == "Redone: Clear slot 3"; } },
        { "Ctrl+Z once more", juce::KeyPress ('z', ctrl, 0), editor, CommandIDs::undo,
          [&] { return rig.inDocument (3).isLoaded() && waitForSlots (rig.editor); } },
        { "Backspace on a play button clears its slot", juce::KeyPress (juce::KeyPress::backspaceKey), playButton3,
          CommandIDs::clearSlot, [&] { return ! rig.inDocument (3).isLoaded(); } },
        { "F2 names the focused slot", juce::KeyPress (juce::KeyPress::F2Key), slot1, CommandIDs::renameSlot,
          [&] { return rig.isNaming (1); } },
        { "Return names the focused slot", juce::KeyPress (juce::KeyPress::returnKey), slot3, CommandIDs::renameSlot,
          [&] { return rig.isNaming (3); } },
        { "F2 on a slot's button leaves the name alone", juce::KeyPress (juce::KeyPress::F2Key), browseButton1, 0,
          [&] { return ! rig.isNaming (1); } },
        { "Shift+Down makes the focused slot quieter, and the slot shows it",
          juce::KeyPress (juce::KeyPress::downKey, shift, 0), slot1, CommandIDs::gainDown,
          [&]
          {
              // The gain label is only visible when the gain is not zero; its expected text is
              // built from UTF-8 bytes followed by "0.5 dB".
              return rig.inDocument (1).gainDecibels == -0.5f && child<juce::Label> (slot1, "gain").isVisible()
                  && child<juce::Label> (slot1, "gain").getText()
                         == juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + "0.5 dB";
          } },
        { "Shift+Up makes it louder again, and the gain is gone from the slot",
          juce::KeyPress (juce::KeyPress::upKey, shift, 0), slot1, CommandIDs::gainUp,
          [&] { return rig.inDocument (1).gainDecibels == 0.0f && ! child<juce::Label> (slot1, "gain").isVisible(); } },
        // With no application here to ask, the command performed is what is seen.
        { "Ctrl+Q quits", juce::KeyPress ('q', ctrl, 0), slot1, CommandIDs::quit, [] { return true; } },
    };

    // Each row focuses a component, clears the record, presses the key, and then checks that
    // exactly the row's command ran (or none, for 0) and that its effect holds. Rows depend on
    // earlier ones: after slot 3 is cleared, Delete on it performs nothing; undo and redo then
    // alternate so that the last undo leaves slot 3 loaded for the Backspace row.
    for (const auto& c : cases)
    {
        ASSERT_TRUE (rig.focus (c.focused)) << c.does;
        performed.ids.clear();
        rig.press (c.key);

        const auto expected = c.command == 0 ? juce::Array<juce::CommandID>()
                                             : juce::Array<juce::CommandID> { c.command };
        EXPECT_EQ (performed.ids, expected) << c.does;
        EXPECT_TRUE (c.effect()) << c.does;

        // hideEditor(true) closes any name editor that the F2 or Return rows opened, discarding
        // its text, so the next row's keys are not typed into it.
        for (const auto number : { 1, 3 })
            child<juce::Label> (rig.slot (number), "name").hideEditor (true);
    }

    // These open a file dialog, so they are only looked up: the key is the command's, and the editor does it.
    for (const auto& [key, command] : { std::pair { juce::KeyPress ('o', ctrl, 0), CommandIDs::openBank },
                                        std::pair { juce::KeyPress ('e', ctrl, 0), CommandIDs::exportBank } })
    {
        EXPECT_EQ (rig.commands().getKeyMappings()->findCommandForKeyPress (key), command) << key.getTextDescription();
        juce::ApplicationCommandInfo info (0);
        // getTargetForCommand must route the command to the editor itself, and it fills info,
        // whose flags must not mark the command disabled.
        EXPECT_EQ (rig.commands().getTargetForCommand (command, info), &rig.editor) << key.getTextDescription();
        EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0) << key.getTextDescription();
    }
}

TEST (BankEditorKeysOnScreen, ATextFieldKeepsItsKeys)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (2), rig.file ("b.wav")));

    // While a name is typed, the keys are the text's.
    auto& name = child<juce::Label> (rig.slot (1), "name");
    // Once the label's text editor has the focus, the digit, Space and Delete must go into the
    // text and not to the play, stop-all or clear commands.
    name.showEditor();
    auto* typing = name.getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    ASSERT_TRUE (rig.focus (*typing));
    rig.press (juce::KeyPress ('2', {}, '2'));
    rig.press (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
    rig.press (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_FALSE (rig.isPlaying (2));
    // Delete is pressed last, so the text must still end with the digit and the space typed before
    // it.
    EXPECT_TRUE (typing->getText().endsWith ("2 ")) << typing->getText();
    name.hideEditor (true);
}

TEST (BankEditorKeysOnScreen, KeysReachTheEditorBeforeAnythingInTheWindowHasTheFocus)
{
    TempFolder temp;

    // As the program holds it: the editor is the content of a window of its own.
    juce::DocumentWindow window ("Bank", juce::Colours::white, juce::DocumentWindow::allButtons);
    // Passing true resizes the window to fit the editor.
    window.setContentOwned (std::make_unique<Vesk::KelpoAppWindow> (temp.getFile ("settings")).release(), true);
    // The window owns the editor; this is only a reference to it.
    auto& editor = *dynamic_cast<Vesk::KelpoAppWindow*> (window.getContentComponent());
    auto& slot = slotOf (editor, 0);
    // The editor is prepared before the load, as EditorRig does, so that a play key can start the
    // preview.
    editor.prepareToPlay (512, 44100.0);
    ASSERT_TRUE (loadAndWait (slot, writeWav (temp.getFile ("kick.wav"), makeSignal (1, 44100, square))));

    window.addToDesktop();
    window.setVisible (true);
    ASSERT_TRUE (runUntil ([&window] { return window.isShowing(); }, 2000));

    // Another window was the last to be active, and then nothing has the focus: the framework alone would look
    // for the commands there, as it does when the window manager gives the new window no focus event.
    juce::DocumentWindow elsewhere ("Elsewhere", juce::Colours::white, juce::DocumentWindow::allButtons);
    elsewhere.setContentOwned (std::make_unique<juce::TextEditor>().release(), false);
    elsewhere.setBounds (600, 0, 200, 100);
    elsewhere.addToDesktop();
    elsewhere.setVisible (true);
    elsewhere.getContentComponent()->grabKeyboardFocus();
    ASSERT_TRUE (runUntil ([&elsewhere] { return elsewhere.isActiveWindow(); }, 4000));
    // With another window active and no component focused, the keys arriving in this window have
    // no focused component to start from, yet the editor must still handle them.
    juce::Component::unfocusAllComponents();
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);

    // handleKeyPress returns whether anything used the key, so each press also checks whether it
    // was taken.
    const auto press = [&window] (const juce::KeyPress& key) { return window.getPeer()->handleKeyPress (key); };

    EXPECT_TRUE (press (juce::KeyPress ('1')));
    // Starting is the state straight after the key is pressed; Space must move the preview away
    // from it.
    EXPECT_EQ (slot.getPreview().getPlayState(), Vesk::starting);
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_NE (slot.getPreview().getPlayState(), Vesk::starting);
    EXPECT_TRUE (press (juce::KeyPress ('z', ctrl, 0)));
    EXPECT_FALSE (editor.getDocument().getSlot (0).isLoaded()) << "the load undone";

    // A slot's own key has no slot to go to.
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::F2Key)));
    EXPECT_FALSE (child<juce::Label> (slot, "name").isBeingEdited());

    // With no slot focused, an arrow focuses slot 1.
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (runUntil ([&slot] { return slot.hasKeyboardFocus (false); }, 2000)) << "the first slot";

    // There is no EditorRig here, so resources are released by hand.
    editor.releaseResources();
}

TEST (BankEditorKeysOnScreen, TheMenusShowTheKeysTheManagerHoldsForTheirCommands)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (4), rig.file ("kick.wav")));
    ASSERT_TRUE (rig.focus (rig.slot (4)));
    auto& mappings = *rig.commands().getKeyMappings();

    // Walks submenus too, and lists only the items that show a key, each as its text followed by
    // the key's description.
    const auto keysOf = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().shortcutKeyDescription.isNotEmpty())
                items.add (it.getItem().text + " " + it.getItem().shortcutKeyDescription);

        return items.joinIntoString (", ");
    };

    EXPECT_EQ (
        keysOf (rig.slot (4).createMenu()),
        "Play 4, Play source Shift+4, Rename F2, Clear slot Del, Zoom to kept part Z, Louder Shift+Up, Quieter Shift+Down");
    EXPECT_EQ (
        keysOf (rig.editor.createMenu()),
        "Undo Load slot 4 Ctrl+Z, Redo Ctrl+Shift+Z, Open... Ctrl+O, Save bank Ctrl+S, "
        "Save bank as... Ctrl+Shift+S, Open card... Ctrl+Shift+O, Export... Ctrl+E, Stop all Space, Quit Ctrl+Q");

    // The background menu's header says what the bank takes on the card.
    const auto backgroundMenu = rig.editor.createMenu();
    juce::PopupMenu::MenuItemIterator header (backgroundMenu);
    ASSERT_TRUE (header.next());
    EXPECT_TRUE (header.getItem().isSectionHeader);
    // The bank holds one mono sample of 44100 frames at 44.1 kHz, which is 1.00 s.
    EXPECT_EQ (header.getItem().text, "1 sample, 1.00 s, 86.2 KB");

    // Every item with a key shows the first one the manager holds for its command.
    for (const auto& menu : { rig.slot (4).createMenu(), rig.editor.createMenu() })
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();

            // Submenu parents, separators and headers run no command, so they are skipped.
            if (item.subMenu != nullptr || item.isSeparator || item.isSectionHeader)
                continue;

            // Every other item must go through the manager. The key it shows must be describeKey
            // of the first key the manager holds for its command, or nothing if the command has no
            // key.
            ASSERT_EQ (item.commandManager, &rig.commands()) << item.text;
            const auto keys = mappings.getKeyPressesAssignedToCommand (item.itemID);
            const auto shown = keys.isEmpty() ? juce::String() : describeKey (keys.getFirst());
            EXPECT_EQ (item.shortcutKeyDescription, shown) << item.text;
        }
    }

    // Keys given to other commands: the menus follow, and so do the key presses.
    mappings.removeKeyPress (juce::KeyPress ('z', ctrl, 0));
    // Ctrl+Z has just been unmapped; undo now gets Ctrl+U, and Delete's command gets only X. Menus
    // are built fresh each time, so they show the new keys at once.
    mappings.addKeyPress (CommandIDs::undo, juce::KeyPress ('u', ctrl, 0));
    mappings.clearAllKeyPresses (CommandIDs::clearSlot);
    mappings.addKeyPress (CommandIDs::clearSlot, juce::KeyPress ('x'));
    EXPECT_TRUE (keysOf (rig.editor.createMenu()).startsWith ("Undo Load slot 4 Ctrl+U, "));
    EXPECT_EQ (
        keysOf (rig.slot (4).createMenu()),
        "Play 4, Play source Shift+4, Rename F2, Clear slot X, Zoom to kept part Z, Louder Shift+Up, Quieter Shift+Down");

    // Slot 4 still has the focus from earlier, so the slot keys go to it.
    rig.press (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_TRUE (rig.inDocument (4).isLoaded()) << "Delete clears no more";
    rig.press (juce::KeyPress ('x'));
    EXPECT_FALSE (rig.inDocument (4).isLoaded());
    rig.press (juce::KeyPress ('z', ctrl, 0));
    EXPECT_FALSE (rig.inDocument (4).isLoaded()) << "Ctrl+Z undoes no more";
    rig.press (juce::KeyPress ('u', ctrl, 0));
    EXPECT_TRUE (rig.inDocument (4).isLoaded());
}

TEST (MenuKeyText, AKeyIsWrittenAsTheMenusWriteIt)
{
    // describeKey must write a key the way the menus do: any modifiers first, joined to the key
    // with +, and short names such as Del and Return.
    const struct
    {
        juce::KeyPress key;
        const char* text;
    } cases[] = {
        { juce::KeyPress ('z', ctrl, 0), "Ctrl+Z" },
        { juce::KeyPress ('z', ctrlShift, 0), "Ctrl+Shift+Z" },
        { juce::KeyPress ('3'), "3" },
        { juce::KeyPress (juce::KeyPress::F2Key), "F2" },
        { juce::KeyPress (juce::KeyPress::deleteKey), "Del" },
        { juce::KeyPress (juce::KeyPress::spaceKey), "Space" },
        { juce::KeyPress (juce::KeyPress::returnKey), "Return" },
        { juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::altModifier, 0), "Alt+Left" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describeKey (c.key), juce::String (c.text)) << c.text;
}

TEST (BankEditorKeysOnScreen, ArrowsMoveTheFocusAsTheSlotsAreLaidOutAndAClickFocusesASlot)
{
    EditorRig rig;
    // A click on a slot is enough to give it the focus.
    click (rig.slot (3));
    ASSERT_TRUE (runUntil ([&rig] { return rig.slot (3).hasKeyboardFocus (false); }, 2000));

    // The expected slots show two columns with odd numbers on the left: right from 3 gives 4, and
    // down from 4 gives 6. An arrow at an edge leaves the focus where it is: right from 4, down
    // from 7, up and left from 1.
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

    // Lists the traverser's whole order from the editor, writing a slot as "slot" and its number
    // and any other component as its component ID.
    for (auto* component : editor.createKeyboardFocusTraverser()->getAllComponents (&editor))
    {
        const auto* slot = dynamic_cast<Vesk::SampleComponent*> (component);
        const auto* parentSlot = dynamic_cast<Vesk::SampleComponent*> (component->getParentComponent());
        order.add (slot != nullptr         ? "slot " + juce::String (slot->getSlotIndex() + 1)
                   : parentSlot != nullptr ? component->getComponentID()
                                           : component->getComponentID());
    }

    juce::StringArray expected;

    // Each slot comes before its own name, play and browse controls, and the bank number, bank
    // name and export come after all the slots.
    for (int i = 1; i <= Vesk::KelpoAppWindow::numSlots; ++i)
        expected.addArray ({ "slot " + juce::String (i), "name", "play", "browse" });

    expected.addArray ({ "bankNumber", "bankName", "export" });
    EXPECT_EQ (order.joinIntoString (", "), expected.joinIntoString (", "));
}

TEST (BankEditorKeysOnScreen, DeleteClearsTheFocusedSlotAndUndoBringsItBackAsItWas)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (3), rig.file ("kick.wav", 2)));
    // Document index 2 is slot 3. Keeping 100 to 30000 gives a slot state that the undo must bring
    // back exactly.
    rig.editor.getDocument().setKeptRange (2, { 100, 30000 });
    const auto loaded = rig.inDocument (3);
    ASSERT_TRUE (rig.focus (rig.slot (3)));

    rig.press (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_FALSE (rig.inDocument (3).isLoaded());
    // waitForSlots lets the slot catch up with the document before its play button is checked.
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
    // More than 500 accent-coloured pixels in the thumbnail area means the waveform is being drawn
    // again.
    EXPECT_GT (countPixels (paintToImage (rig.slot (3)), Vesk::SampleComponent::thumbnailArea, accentColour), 500);
    rig.press (juce::KeyPress ('3'));
    EXPECT_TRUE (rig.isPlaying (3));
    // Space stops the preview before the redo loop starts.
    rig.press (juce::KeyPress (juce::KeyPress::spaceKey));

    // Both redo keys are tried, and each redo is undone again so the next key starts with the slot
    // loaded.
    for (const auto& redo : { juce::KeyPress ('z', ctrlShift, 0), juce::KeyPress ('y', ctrl, 0) })
    {
        rig.press (redo);
        EXPECT_FALSE (rig.inDocument (3).isLoaded()) << redo.getTextDescription();
        EXPECT_EQ (rig.status(), "Redone: Clear slot 3");
        rig.press (juce::KeyPress ('z', ctrl, 0));
        EXPECT_TRUE (rig.inDocument (3).isLoaded());
    }
}

TEST (BankEditorUndoOnScreen, TheBackgroundMenuNamesTheStepsAndAChannelChoiceUndoesToWhatWasShown)
{
    EditorRig rig;
    ASSERT_TRUE (rig.focus (rig.editor));
    // With nothing done yet, the menu shows undo and redo as greyed out.
    EXPECT_TRUE (menuText (rig.editor.createMenu())
                     .startsWith ("Undo (grey), Redo (grey), Open..., Recent banks (grey), Save bank, Save bank as..., "
                                  "Open card..., Export..., Stop all, "));

    ASSERT_TRUE (loadAndWait (rig.slot (2), rig.file ("pad.wav", 2)));
    // A stereo file loads on its left channel, as the undo check below confirms.
    const auto leftGain = rig.inDocument (2).measured.normalisingGain;
    const auto leftPicture = paintToImage (rig.slot (2));

    rig.slot (2).setChannelChoice (Vesk::ChannelChoice::mix);
    ASSERT_TRUE (waitForSlots (rig.editor));
    ASSERT_EQ (rig.inDocument (2).channel, Vesk::ChannelChoice::mix);
    // The undo item names the step it would take back.
    EXPECT_TRUE (menuText (rig.editor.createMenu()).startsWith ("Undo Change the channel of slot 2, Redo (grey), "));

    rig.editor.undo();
    EXPECT_EQ (rig.inDocument (2).channel, Vesk::ChannelChoice::left);
    // The gain must equal the left channel's earlier value exactly.
    EXPECT_EQ (rig.inDocument (2).measured.normalisingGain, leftGain);
    ASSERT_TRUE (waitForSlots (rig.editor));
    EXPECT_TRUE (
        menuText (rig.editor.createMenu()).startsWith ("Undo Load slot 2, Redo Change the channel of slot 2, "));

    // The waveform is the left channel's again.
    const auto picture = paintToImage (rig.slot (2));
    // Every pixel must match the picture that was painted before the channel change.
    auto differing = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            differing += picture.getPixelAt (x, y) != leftPicture.getPixelAt (x, y);

    EXPECT_EQ (differing, 0);
}

TEST (BankEditorUndoOnScreen, TheBackgroundMenuSetsTheLevelsAsAStepAndDitherAsASetting)
{
    EditorRig rig;
    ASSERT_TRUE (rig.focus (rig.editor));
    // Builds the menu afresh on each call, so it reads the current tick; an item that is missing
    // counts as not ticked.
    const auto ticked = [&rig] (const juce::String& text)
    {
        const auto menu = rig.editor.createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem().isTicked;

        return false;
    };

    EXPECT_TRUE (ticked ("Each sample to the same peak"));
    choose (rig.commands(), rig.editor.createMenu(), "The bank as one");
    EXPECT_EQ (rig.editor.getDocument().getContents().levels, Vesk::Levels::bankAsOne);
    EXPECT_TRUE (ticked ("The bank as one") && ! ticked ("Each sample to the same peak"));
    // The levels change is an undo step and is named in the menu.
    EXPECT_TRUE (menuText (rig.editor.createMenu()).startsWith ("Undo Change the levels, "));
    rig.editor.undo();
    EXPECT_EQ (rig.editor.getDocument().getContents().levels, Vesk::Levels::eachSample);

    // Dither is toggled through the menu and read back from its tick mark.
    EXPECT_FALSE (ticked ("Dither to 16 bits"));
    choose (rig.commands(), rig.editor.createMenu(), "Dither to 16 bits");
    EXPECT_TRUE (ticked ("Dither to 16 bits"));
    choose (rig.commands(), rig.editor.createMenu(), "Dither to 16 bits");
    EXPECT_FALSE (ticked ("Dither to 16 bits"));
}

TEST (BankEditorDragOnScreen, AWaveformDroppedOnAnotherSlotSwapsThemAndWithCtrlCopies)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (1), rig.file ("kick.wav")));
    ASSERT_TRUE (loadAndWait (rig.slot (4), rig.file ("snare.wav", 2)));
    rig.slot (4).setChannelChoice (Vesk::ChannelChoice::right);
    ASSERT_TRUE (waitForSlots (rig.editor));
    const auto kick = rig.inDocument (1);
    const auto snare = rig.inDocument (4);

    // A drag description as a slot's waveform sends it: from slot 1, at a point inside it.
    const juce::DragAndDropTarget::SourceDetails fromSlot1 (Vesk::SampleComponent::slotDragDescription, &rig.slot (1),
                                                            { 20, 40 });
    EXPECT_FALSE (rig.slot (1).isInterestedInDragSource (fromSlot1)) << "not onto itself";
    EXPECT_TRUE (rig.slot (4).isInterestedInDragSource (fromSlot1));

    // Entering shows the drop highlight and leaving removes it.
    rig.slot (4).itemDragEnter (fromSlot1);
    EXPECT_TRUE (rig.slot (4).showsDropTarget());
    rig.slot (4).itemDragExit (fromSlot1);
    EXPECT_FALSE (rig.slot (4).showsDropTarget());

    // A swap moves the whole slot, so slot 4's right-channel choice and its measured gain arrive
    // in slot 1.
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
    // The drop reads Ctrl from the framework's shared modifier state, so that state is cleared
    // straight away to keep later steps from seeing the key held.
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (rig.inDocument (6).source, kick.source);
    EXPECT_EQ (rig.inDocument (4).source, kick.source);
    EXPECT_EQ (rig.editor.getDocument().getUndoDescription(), "Copy slot 4 to slot 6");

    // The menu moves too.
    ASSERT_TRUE (rig.focus (rig.slot (1)));
    // Slot 1's menu offers the other slots by number. Choosing 8 swaps with the empty slot 8,
    // which leaves slot 1 empty under its default name.
    choose (rig.commands(), rig.slot (1).createMenu(), "8");
    EXPECT_EQ (rig.inDocument (8).source, snare.source);
    EXPECT_FALSE (rig.inDocument (1).isLoaded());
    EXPECT_EQ (rig.inDocument (1).sampleName, "Chan 1");

    // Undo steps come back newest first; each is checked by name before it is undone, ending with
    // the first swap.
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

TEST (BankEditorDragOnScreen, TheMouseOnAWaveformFocusesItsSlotOpensItsMenuMovesItsHandlesAndDragsItsSample)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (1), rig.file ("kick.wav")));
    ASSERT_TRUE (loadAndWait (rig.slot (2), rig.file ("snare.wav", 2)));
    const auto kick = rig.inDocument (1);
    const auto snare = rig.inDocument (2);
    auto* peer = rig.editor.getPeer();
    ASSERT_NE (peer, nullptr);

    // The mouse as the window system moves it, each event a while after the last: no two presses make a double
    // click.
    auto time = juce::Time::currentTimeMillis();
    const auto mouse = [&] (int slotNumber, juce::Point<float> inSlot, juce::ModifierKeys buttons)
    {
        // Keeping events a second apart stops two presses from pairing into a double click.
        time += 1000;
        peer->handleMouseEvent (
            juce::MouseInputSource::InputSourceType::mouse, rig.slot (slotNumber).getPosition().toFloat() + inSlot,
            buttons, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto strip = Vesk::SampleComponent::thumbnailArea.toFloat();
    const auto middle = strip.getCentre();

    // Both a left and a right press focus the slot, but only the right button opens a menu;
    // dismissAllActiveMenus reports whether one was open and closes it.
    for (const auto& [buttons, opensMenu] : { std::pair { left, false }, std::pair { right, true } })
    {
        ASSERT_TRUE (rig.focus (rig.editor));
        mouse (2, middle, {});
        mouse (2, middle, buttons);
        mouse (2, middle, {});
        EXPECT_TRUE (runUntil ([&] { return rig.slot (2).hasKeyboardFocus (false); }, 2000)) << "the slot is focused";
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), opensMenu) << "its menu was open";
    }

    // Pressing on the start handle and dragging it half the strip's width cuts half of the 44100
    // frames, so the start becomes 22050.
    const auto startX = waveformOf (rig.slot (1)).getHandlePositions().first;
    mouse (1, { startX, middle.y }, {});
    mouse (1, { startX, middle.y }, left);
    mouse (1, { startX + strip.getWidth() / 2.0f, middle.y }, left);
    mouse (1, { startX + strip.getWidth() / 2.0f, middle.y }, {});
    EXPECT_EQ (rig.inDocument (1).keptRange().getStart(), 22050) << "half of the start is cut";
    rig.editor.undo();

    mouse (1, middle, {});
    mouse (1, middle, left);
    mouse (1, middle + juce::Point<float> (10.0f, 0.0f), left);
    // Moving 10 pixels with the button held from the waveform's middle starts a drag-and-drop
    // rather than a handle move.
    EXPECT_TRUE (rig.editor.isDragAndDropActive());
    mouse (2, middle, left);
    mouse (2, middle, {});
    // Releasing over slot 2 swaps the two samples.
    EXPECT_EQ (rig.inDocument (2).source, kick.source);
    EXPECT_EQ (rig.inDocument (1).source, snare.source);
    EXPECT_TRUE (runUntil ([&rig] { return ! rig.editor.isDragAndDropActive(); }, 2000)) << "the dragged picture fades";
}

TEST (BankEditorDragOnScreen, ASampleDraggedOverASlotSaysWhetherADropSwapsOrCopies)
{
    EditorRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (1), rig.file ("kick.wav")));
    const auto kick = rig.inDocument (1);
    auto* peer = rig.editor.getPeer();
    ASSERT_NE (peer, nullptr);

    auto time = juce::Time::currentTimeMillis();
    const auto mouse = [&] (juce::Point<float> inEditor, juce::ModifierKeys buttons)
    {
        time += 1000;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inEditor, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    };
    const auto onSlot = [&] (int number)
    { return rig.slot (number).getPosition().toFloat() + Vesk::SampleComponent::thumbnailArea.toFloat().getCentre(); };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Ctrl is added on top of the held left button for the copy steps.
    const auto leftWithCtrl = left.withFlags (juce::ModifierKeys::ctrlModifier);

    mouse (onSlot (1), {});
    mouse (onSlot (1), left);
    mouse (onSlot (1) + juce::Point<float> (10.0f, 0.0f), left);
    ASSERT_TRUE (rig.editor.isDragAndDropActive());

    // One after the other, as the pointer goes.
    const struct
    {
        const char* where;
        juce::Point<float> at;
        juce::ModifierKeys held;
        const char* said;
    } steps[] = {
        { "over slot 3", onSlot (3), left, "Swap with slot 3; Ctrl copies" },
        { "over slot 3 with Ctrl", onSlot (3) + juce::Point<float> (4.0f, 0.0f), leftWithCtrl, "Copy to slot 3" },
        { "over slot 4 with Ctrl", onSlot (4), leftWithCtrl, "Copy to slot 4" },
        { "off the slots", { 300.0f, (float) rig.editor.getHeight() - 20.0f }, left, "" },
        { "over slot 6", onSlot (6), left, "Swap with slot 6; Ctrl copies" },
    };

    // At each step the pointer moves with the given keys held. The status line must say whether a
    // release would swap or copy, and must be empty off the slots.
    for (const auto& step : steps)
    {
        // Held as the window system reports the keys.
        juce::ModifierKeys::currentModifiers = step.held;
        mouse (step.at, step.held);
        EXPECT_EQ (rig.status(), step.said) << step.where;
    }

    juce::ModifierKeys::currentModifiers = {};

    // Released over slot 6 without Ctrl, the drop is a swap, so slot 6 gets the kick and the
    // status hint is cleared.
    mouse (onSlot (6), {});
    EXPECT_EQ (rig.inDocument (6).source, kick.source);
    EXPECT_EQ (rig.status(), "") << "once it has landed";
    EXPECT_TRUE (runUntil ([&rig] { return ! rig.editor.isDragAndDropActive(); }, 2000));
}

TEST (SampleSlotAccessibility, ASlotTellsWhatItHoldsAndOffersItsActions)
{
    EditorRig rig;
    auto& slot = rig.slot (3);
    auto* handler = slot.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);

    // An empty slot is titled with its default name and described as empty.
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::group);
    EXPECT_EQ (handler->getTitle(), "Slot 3: Chan 3");
    EXPECT_EQ (handler->getDescription(), "empty");

    for (const auto& [id, title] :
         { std::pair { "play", "Play slot 3" }, std::pair { "browse", "Load a file into slot 3" } })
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

    // 24960 frames at 48000 Hz is 0.52 s, and the stereo file loads on its left channel.
    ASSERT_TRUE (loadAndWait (slot, writeWav (rig.temp.getFile ("kick.wav"), makeSignal (2, 24960, square), 48000.0)));
    EXPECT_EQ (handler->getTitle(), "Slot 3: kick");
    const juce::String peak (juce::CharPointer_UTF8 ("peak \xe2\x88\x92"
                                                     "3.5 dBFS"));
    EXPECT_EQ (handler->getDescription(), "0.52 s, 48000 Hz stereo, left channel, " + peak);

    // Keeping frames 0 to 12000 of index 2 (slot 3) gives 0.25 s, so the description shows both
    // the kept and the full length, and the peak becomes "peak up to".
    rig.editor.getDocument().setKeptRange (2, { 0, 12000 });
    EXPECT_EQ (handler->getDescription(),
               "0.25 s of 0.52 s, 48000 Hz stereo, left channel, " + peak.replace ("peak", "peak up to"));

    const auto& actions = handler->getActions();
    EXPECT_TRUE (actions.contains (juce::AccessibilityActionType::showMenu));
    // The press action toggles the preview: the first invoke starts it and the second stops it.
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
    // The strip 20, 1, 200, 3 holds 600 pixels. Unfocused it has no accent colour; focused it must
    // have more than 200 accent pixels.
    EXPECT_EQ (countPixels (paintToImage (rig.slot (2)), topEdge, accentColour), 0);

    ASSERT_TRUE (rig.focus (rig.slot (2)));
    EXPECT_GT (countPixels (paintToImage (rig.slot (2)), topEdge, accentColour), 200);
    EXPECT_EQ (countPixels (paintToImage (rig.slot (1)), topEdge, accentColour), 0);

    // A drag's border outranks the ring.
    rig.slot (2).setDropHighlight (true);
    EXPECT_EQ (countPixels (paintToImage (rig.slot (2)), topEdge, accentColour), 0);
}
