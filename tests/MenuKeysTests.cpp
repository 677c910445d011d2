#include "UiTestFixtures.h"
#include "XDisplayFixtures.h"

#include "slot/CommandIDs.h"
#include "style/Palette.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;
namespace CommandIDs = Vesk::CommandIDs;

namespace
{
float square (int, int i)
{
    return (i / 50) % 2 == 0 ? 0.9f : -0.9f;
}

/** An editor on the desktop, with its own settings, driven by keys as the window system delivers them. */
struct KeyboardRig
{
    KeyboardRig() { editor.prepareToPlay (512, 44100.0); }

    ~KeyboardRig()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.releaseResources();
    }

    juce::File file (const juce::String& name, int channels = 1)
    {
        return writeWav (temp.getFile (name), makeSignal (channels, 44100, square));
    }

    Vesk::SampleComponent& slot (int number) { return slotOf (editor, number - 1); }
    juce::ApplicationCommandManager& commands() { return editor.getCommandManager(); }

    /** To the focused component and its parents, or to the open menu while there is one. */
    void press (int keyCode, juce::ModifierKeys modifiers = {})
    {
        editor.getPeer()->handleKeyPress (juce::KeyPress (keyCode, modifiers, 0));
    }

    void pressShiftF10() { press (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier); }

    bool focus (juce::Component& component)
    {
        component.grabKeyboardFocus();
        return runUntil ([&component] { return component.hasKeyboardFocus (false); }, 2000);
    }

    TempFolder temp;
    Vesk::KelpoAppWindow editor { temp.getFile ("settings") };
    const ShownOnDesktop shown { editor };
};

/** The innermost open menu: the one that the keys go to. */
juce::Component* openMenu()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal != nullptr && modal->getName() == "menu" ? modal : nullptr;
}

/** The text of the item that the keys have highlighted in the innermost open menu. */
juce::String highlightedItem()
{
    if (auto* menu = openMenu())
        for (auto* item : menu->getChildren())
            if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->hasFocus (false))
                return handler->getTitle();

    return {};
}

/** Goes down the open menu to each item of the path in turn, by the arrow keys alone: Down to the item, Right into
    its submenu. False when an item can't be reached. */
bool walkTo (KeyboardRig& rig, const juce::StringArray& path)
{
    for (int i = 0; i < path.size(); ++i)
    {
        if (i > 0)
            rig.press (juce::KeyPress::rightKey);

        for (int presses = 0; highlightedItem() != path[i]; ++presses)
        {
            if (presses > 40)
                return false;

            rig.press (juce::KeyPress::downKey);
        }
    }

    return true;
}

/** Every item of the menu and its submenus that can be chosen now, by its path of texts, with its command (0 for an
    item of its own action). */
void listChoosable (const juce::PopupMenu& menu, const juce::StringArray& above,
                    std::vector<std::pair<juce::StringArray, juce::CommandID>>& items)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (! item.isEnabled || item.isSeparator || item.isSectionHeader)
            continue;

        auto path = above;
        path.add (item.text);

        if (item.subMenu != nullptr)
            listChoosable (*item.subMenu, path, items);
        else
            items.emplace_back (path, item.commandManager != nullptr ? item.itemID : 0);
    }
}

/** Stands in for every target while it is the first: notes the commands a menu chooses instead of doing them (a
    file dialog, quitting). */
struct CommandRecorder : juce::ApplicationCommandTarget
{
    explicit CommandRecorder (juce::ApplicationCommandManager& m)
        : manager (m)
    {
        manager.setFirstCommandTarget (this);
    }

    ~CommandRecorder() override { manager.setFirstCommandTarget (nullptr); }

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }

    void getAllCommands (juce::Array<juce::CommandID>& ids) override
    {
        for (int i = 0; i < manager.getNumCommands(); ++i)
            ids.add (manager.getCommandForIndex (i)->commandID);
    }

    void getCommandInfo (juce::CommandID command, juce::ApplicationCommandInfo& info) override
    {
        info.setInfo (juce::String (command), {}, {}, 0);
    }

    bool perform (const InvocationInfo& info) override
    {
        chosen.add (info.commandID);
        return true;
    }

    juce::ApplicationCommandManager& manager;
    juce::Array<juce::CommandID> chosen;
};
} // namespace

TEST (MenuKeysOnScreen, ShiftF10AndTheMenuKeyOpenTheFocusedSlotsMenuAtTheSlotOrElseTheWindowsMenu)
{
    KeyboardRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (3), rig.file ("kick.wav", 2)));
    auto& slot3 = rig.slot (3);

    // The mouse is far from the slot: the menu opens at the slot all the same.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (
        rig.editor.localPointToGlobal (juce::Point<float> (5.0f, (float) rig.editor.getHeight() - 5.0f)));

    ASSERT_TRUE (rig.focus (slot3));
    rig.pressShiftF10();
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr) << "Shift+F10 opens a menu";
    EXPECT_TRUE (slot3.getScreenBounds().contains (menu->getScreenBounds().getTopLeft()))
        << menu->getScreenBounds().toString() << " from " << slot3.getScreenBounds().toString();
    rig.press (juce::KeyPress::downKey);
    EXPECT_EQ (highlightedItem(), "Load file...") << "the slot's menu";

    rig.press (juce::KeyPress::escapeKey);
    EXPECT_EQ (openMenu(), nullptr);
    EXPECT_TRUE (slot3.hasKeyboardFocus (false)) << "Esc closes the menu only";

    // Esc on a slot leaves it: nothing is focused but the window, whose menu Shift+F10 opens.
    rig.press (juce::KeyPress::escapeKey);
    EXPECT_TRUE (rig.editor.hasKeyboardFocus (false));
    rig.pressShiftF10();
    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (rig.editor.getScreenBounds().contains (menu->getScreenBounds().getTopLeft()));
    rig.press (juce::KeyPress::downKey);
    EXPECT_EQ (highlightedItem(), "Undo Load slot 3") << "the window's menu";
    rig.press (juce::KeyPress::escapeKey);
    ASSERT_EQ (openMenu(), nullptr);

    // The Menu key comes from the window system as a key going down, never as a key press. (On the window, whose
    // menu it opens also while the window system's focus events of the menus just closed come in.)
    constexpr unsigned long menuKeysym = 0xff67;
    const auto window = (unsigned long) (juce::pointer_sized_uint) rig.editor.getWindowHandle();
    ASSERT_TRUE (XDisplayFixtures::sendKey (window, menuKeysym, true));
    EXPECT_TRUE (runUntil ([] { return openMenu() != nullptr; }, 3000)) << "the Menu key opens a menu";
    XDisplayFixtures::sendKey (window, menuKeysym, false);
    rig.press (juce::KeyPress::downKey);
    EXPECT_EQ (highlightedItem(), "Undo Load slot 3");
    rig.press (juce::KeyPress::escapeKey);
}

TEST (MenuKeysOnScreen, EveryItemOfEveryMenuIsReachedAndChosenByKeys)
{
    KeyboardRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (2), rig.file ("pad.wav", 2)));
    const auto gone = rig.file ("gone.wav");
    ASSERT_TRUE (loadAndWait (rig.slot (4), gone));
    auto& bank = rig.editor.getDocument();

    // Each item as it can be chosen: a trim and a gain to reset, something to undo and to redo, a missing file to
    // locate, a bank saved to open again.
    bank.setKeptRange (1, { 100, 40000 });
    bank.setBankName ("KIT");
    bank.setGain (1, 1.5f);
    bank.setGain (1, 2.0f);
    rig.editor.undo();
    const auto kit = rig.temp.getFile ("Kit" + Vesk::BankProject::fileExtension);
    ASSERT_TRUE (rig.editor.saveProject (kit).wasOk());
    ASSERT_TRUE (gone.deleteFile());
    rig.editor.checkFilesOnDisk();

    const struct
    {
        const char* menu;
        juce::Component& focused;
        std::function<juce::PopupMenu()> make;
        int atLeast; // items that can be chosen
    } menus[] = {
        { "a stereo slot's", rig.slot (2), [&] { return rig.slot (2).createMenu(); }, 19 },
        { "a slot whose file is missing", rig.slot (4), [&] { return rig.slot (4).createMenu(); }, 10 },
        { "an empty slot's", rig.slot (7), [&] { return rig.slot (7).createMenu(); }, 2 },
        { "the window's", rig.editor, [&] { return rig.editor.createMenu(); }, 20 },
    };

    for (const auto& m : menus)
    {
        SCOPED_TRACE (m.menu);
        ASSERT_TRUE (rig.focus (m.focused));
        std::vector<std::pair<juce::StringArray, juce::CommandID>> items;
        listChoosable (m.make(), {}, items);
        EXPECT_GE ((int) items.size(), m.atLeast);

        for (const auto& [path, command] : items)
        {
            SCOPED_TRACE (path.joinIntoString (" > ").toStdString());

            if (command == 0)
                continue; // an item of its own, which opens a recent bank: done for real below

            ASSERT_TRUE (rig.focus (m.focused));
            rig.pressShiftF10();
            ASSERT_NE (openMenu(), nullptr);
            ASSERT_TRUE (walkTo (rig, path)) << "reached by the arrow keys";

            CommandRecorder recorder (rig.commands());
            rig.press (juce::KeyPress::returnKey);
            EXPECT_EQ (openMenu(), nullptr) << "Return chooses it";
            EXPECT_TRUE (runUntil ([&recorder] { return ! recorder.chosen.isEmpty(); }, 2000));
            EXPECT_EQ (recorder.chosen, juce::Array<juce::CommandID> { command });
        }
    }

    // Done for real: a recent bank opens, the file of the one saved.
    bank.setBankName ("OTHER");
    ASSERT_TRUE (rig.focus (rig.editor));
    rig.pressShiftF10();
    ASSERT_TRUE (walkTo (rig, { "Recent banks", kit.getFileName() }));
    rig.press (juce::KeyPress::returnKey);
    EXPECT_TRUE (runUntil ([&bank] { return bank.getContents().bankName == "KIT"; }, 5000));
    EXPECT_EQ (rig.editor.getProjectFile(), kit);
}

TEST (MenuKeysOnScreen, ItemsChosenByKeysDoWhatTheirClicksDo)
{
    KeyboardRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (2), rig.file ("pad.wav", 2)));
    auto& bank = rig.editor.getDocument();

    const auto choose = [&rig] (juce::Component& focused, const juce::StringArray& path)
    {
        ASSERT_TRUE (rig.focus (focused));
        rig.pressShiftF10();
        ASSERT_TRUE (walkTo (rig, path)) << path.joinIntoString (" > ");
        rig.press (juce::KeyPress::returnKey);
        ASSERT_TRUE (deliverPostedMessages());
        ASSERT_TRUE (waitForSlots (rig.editor));
    };

    choose (rig.slot (2), { "Right channel" });
    EXPECT_EQ (bank.getSlot (1).channel, Vesk::ChannelChoice::right);

    choose (rig.slot (2), { "Louder" });
    EXPECT_EQ (bank.getSlot (1).gainDecibels, 0.5f);

    const auto pad = bank.getSlot (1).source;
    choose (rig.slot (2), { "Swap with slot", "5" });
    EXPECT_EQ (bank.getSlot (4).source, pad);
    EXPECT_FALSE (bank.getSlot (1).isLoaded());

    choose (rig.editor, { "Levels", "The bank as one" });
    EXPECT_EQ (bank.getContents().levels, Vesk::Levels::bankAsOne);

    const auto minus40 = juce::String::charToString ((juce::juce_wchar) 0x2212) + "40 dBFS";
    choose (rig.editor, { "Silence threshold", minus40 });

    const auto ticked = [&rig]
    {
        juce::StringArray texts;
        const auto menu = rig.editor.createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().isTicked)
                texts.add (it.getItem().text);

        return texts.joinIntoString (", ");
    };
    EXPECT_EQ (ticked(), minus40 + ", The bank as one");

    choose (rig.editor, { "High-quality resampling" });
    EXPECT_EQ (ticked(), minus40 + ", High-quality resampling, The bank as one");
}

TEST (MenuKeysOnScreen, ASlotKeepsTheFocusAfterItsNameIsEnteredOrLeftByKeys)
{
    KeyboardRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot (3), rig.file ("kick.wav")));
    auto& name = child<juce::Label> (rig.slot (3), "name");

    // One after the other: Return enters the name, Esc leaves it as it was.
    const struct
    {
        int key;
        const char* typed;
        const char* name;
    } cases[] = { { juce::KeyPress::returnKey, "Snare", "Snare" }, { juce::KeyPress::escapeKey, "Clap", "Snare" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        ASSERT_TRUE (rig.focus (rig.slot (3)));
        rig.press (juce::KeyPress::F2Key);
        auto* typing = name.getCurrentTextEditor();
        ASSERT_NE (typing, nullptr) << "F2 names the slot";
        typeKeys (*typing, c.typed);
        rig.press (c.key);

        // The text editor answers Return and Esc with a message to itself.
        EXPECT_TRUE (runUntil ([&name] { return ! name.isBeingEdited(); }, 2000));
        EXPECT_EQ (name.getText(), c.name);
        EXPECT_TRUE (rig.slot (3).hasKeyboardFocus (false)) << "the slot keeps the focus, and its ring";

        // The arrows move on from there.
        rig.press (juce::KeyPress::rightKey);
        EXPECT_TRUE (rig.slot (4).hasKeyboardFocus (false));
    }

    // The window losing the focus to another program enters the name too, and leaves the focus with that program.
    ASSERT_TRUE (rig.focus (rig.slot (3)));
    rig.press (juce::KeyPress::F2Key);
    auto* typing = name.getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    typeKeys (*typing, "Tom");
    rig.editor.getPeer()->handleFocusLoss();
    EXPECT_TRUE (runUntil ([&name] { return ! name.isBeingEdited(); }, 2000));
    EXPECT_EQ (name.getText(), "Tom");
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    rig.editor.getPeer()->handleFocusGain();
}

TEST (MenuKeysOnScreen, TabbingThroughAnEmptySlotLeavesItsNameAPlaceholder)
{
    KeyboardRig rig;
    auto& name = child<juce::Label> (rig.slot (5), "name");
    const auto colourOf = [&name] { return name.findColour (juce::Label::textColourId); };
    ASSERT_EQ (colourOf(), lineColour);

    ASSERT_TRUE (rig.focus (rig.slot (5)));
    rig.press (juce::KeyPress::tabKey);
    ASSERT_TRUE (name.isBeingEdited()) << "the name field is tabbed into";
    auto* typing = name.getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    EXPECT_EQ (typing->findColour (juce::TextEditor::textColourId), lineColour) << "grey while untouched";

    rig.press (juce::KeyPress::tabKey);
    EXPECT_FALSE (name.isBeingEdited());
    EXPECT_EQ (name.getText(), "Chan 5");
    EXPECT_EQ (colourOf(), lineColour) << "still the placeholder's grey";

    // Typed over, it is a name.
    ASSERT_TRUE (rig.focus (rig.slot (5)));
    rig.press (juce::KeyPress::tabKey);
    typing = name.getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    typeKeys (*typing, "Hat");
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_EQ (typing->findColour (juce::TextEditor::textColourId), inkColour);
    rig.press (juce::KeyPress::returnKey);
    ASSERT_TRUE (runUntil ([&name] { return ! name.isBeingEdited(); }, 2000));
    EXPECT_EQ (name.getText(), "Hat");
    EXPECT_EQ (colourOf(), mutedTextColour);
}
