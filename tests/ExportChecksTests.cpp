#include "UiTestFixtures.h"

#include "editor/KelpoAppWindow.h"
#include "slot/CommandIDs.h"
#include "style/EmbeddedFont.h"
#include "style/MessageBanner.h"
#include "style/Palette.h"
#include "style/StatusLine.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
juce::Label& label (juce::Component& parent, const juce::String& id)
{
    return child<juce::Label> (parent, id);
}

Vesk::StatusLine& statusOf (Vesk::KelpoAppWindow& editor)
{
    return child<Vesk::StatusLine> (editor, "status");
}

Vesk::MessageBanner& bannerOf (Vesk::KelpoAppWindow& editor)
{
    return child<Vesk::MessageBanner> (editor, "banner");
}

// Opens the field's editor, empties it and puts the text in, as a paste does.
juce::TextEditor& typeInto (juce::Label& field, const juce::String& text)
{
    field.showEditor();
    auto* typing = field.getCurrentTextEditor();

    if (typing == nullptr)
        throw std::runtime_error ("the field opens no editor");

    typing->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    typing->insertTextAtCaret (text);

    // The editor tells of a change through a posted message; a label without the focus takes the text then.
    if (! deliverPostedMessages() || field.getCurrentTextEditor() != typing)
        throw std::runtime_error ("the field's editor closed: has the window the focus?");

    return *typing;
}

// The failure red along the slot's top edge, where its border runs.
int redOnTopEdge (const juce::Image& window, const Vesk::SampleComponent& slot)
{
    const auto bounds = slot.getBounds();
    return countPixels (window, { bounds.getX() + 12, bounds.getY(), bounds.getWidth() - 24, 5 }, failureColour);
}

juce::File writeShortWav (const juce::File& file)
{
    return writeWav (file, makeSignal (1, 441, [] (int, int i) { return i % 2 == 0 ? 0.5f : -0.5f; }));
}

} // namespace

// On screen: the field keeps its editor open only while it has the keyboard focus.
TEST (ExportChecksOnScreen, AValueTheExportRefusesIsMarkedWhereItIsTypedAndSaidOnceEntered)
{
    const struct
    {
        const char* what;
        const char* field; // a bank field's ID, or "name" for slot 1's
        juce::String typed;
        juce::String reason;
        juce::String said;
        juce::String fixed;
    } cases[] = {
        { "a device's name", "name", "CON", "\"CON\" is a name Windows keeps for devices",
          "Slot 1: \"CON\" is a name Windows keeps for devices", "Kick" },
        { "no sample name", "name", "", "The sample has no name", "Slot 1: the sample has no name", "Kick" },
        { "a character file names can't hold", "name", "a:b", "\"a:b\" holds \":\", which file names can't",
          "Slot 1: \"a:b\" holds \":\", which file names can't", "a-b" },
        { "bank number 0", "bankNumber", "0", "The bank number \"0\" isn't a number from 1 to 99",
          "The bank number \"0\" isn't a number from 1 to 99", "7" },
        { "no bank number", "bankNumber", "", "The bank has no number", "The bank has no number", "12" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Vesk::KelpoAppWindow editor;
        const ShownOnDesktop shown (editor);
        const auto isSlotName = juce::String (c.field) == "name";
        auto& slot = slotOf (editor, 0);
        auto& field = isSlotName ? label (slot, "name") : label (editor, c.field);
        auto& status = statusOf (editor);
        const auto usualTooltip = field.getTooltip();

        // Marked at the keys already; said once entered.
        auto& typing = typeInto (field, c.typed);
        EXPECT_EQ (typing.findColour (juce::TextEditor::textColourId), failureColour);
        EXPECT_EQ (typing.getTooltip(), c.reason);
        EXPECT_EQ (status.getText(), "");

        ASSERT_TRUE (commitEdit (field));
        EXPECT_EQ (field.getText(), c.typed);
        EXPECT_EQ (field.findColour (juce::Label::textColourId), failureColour);
        EXPECT_EQ (field.getTooltip(), c.reason);
        EXPECT_EQ (status.getText(), c.said);
        EXPECT_TRUE (status.showsFailure());
        EXPECT_EQ (slot.showsFault(), isSlotName) << "a bad name borders its slot";

        // Put right, the mark goes, and the status line takes back what it said.
        typeInto (field, c.fixed);
        ASSERT_TRUE (commitEdit (field));
        EXPECT_EQ (field.findColour (juce::Label::textColourId), mutedTextColour);
        EXPECT_EQ (field.getTooltip(), usualTooltip);
        EXPECT_EQ (status.getText(), "");
        EXPECT_FALSE (slot.showsFault());
    }
}

TEST (ExportChecks, AValueSetOtherwiseIsMarkedButNotSaid)
{
    // An undo, a reopened bank or a load changes the document, not the field: marked all the same.
    Vesk::KelpoAppWindow editor;
    auto& document = editor.getDocument();
    document.setSampleName (4, "nul");
    document.setBankNumber ("00");
    document.setBankName ("Much longer"); // more than the field takes

    auto& name = label (slotOf (editor, 4), "name");
    EXPECT_EQ (name.findColour (juce::Label::textColourId), failureColour);
    EXPECT_EQ (name.getTooltip(), "\"nul\" is a name Windows keeps for devices");
    EXPECT_TRUE (slotOf (editor, 4).showsFault());
    EXPECT_EQ (label (editor, "bankNumber").findColour (juce::Label::textColourId), failureColour);
    EXPECT_EQ (label (editor, "bankName").findColour (juce::Label::textColourId), failureColour);
    EXPECT_EQ (label (editor, "bankName").getTooltip(), "The bank name \"Much longer\" is longer than 8 characters");
    EXPECT_EQ (label (editor, "status").getText(), "");

    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE (document.undo());

    EXPECT_NE (name.findColour (juce::Label::textColourId), failureColour);
    EXPECT_EQ (name.getTooltip(), "Name the sample");
    EXPECT_FALSE (slotOf (editor, 4).showsFault());
    EXPECT_NE (label (editor, "bankNumber").findColour (juce::Label::textColourId), failureColour);
    EXPECT_EQ (label (editor, "bankName").getTooltip(), "Name the bank");
}

// On screen for the clicks, which go through the window's peer; and the folder chooser it opens at the end
// must not take the focus from another test's window.
TEST (ExportChecksOnScreen, ExportWithProblemsOpensNoFolderChooserAndNamesEveryOneInABanner)
{
    TempFolder temp;
    Vesk::KelpoAppWindow editor;
    const ShownOnDesktop shown (editor);
    const auto gone = writeShortWav (temp.getFile ("gone.wav"));
    ASSERT_TRUE (loadAndWait (slotOf (editor, 0), gone));
    ASSERT_TRUE (loadAndWait (slotOf (editor, 1), writeShortWav (temp.getFile ("kick.wav"))));
    ASSERT_TRUE (gone.deleteFile());
    editor.getDocument().setSampleName (2, "CON");
    editor.getDocument().setBankNumber ("0");

    const juce::StringArray problems { "The bank number \"0\" isn't a number from 1 to 99", "Slot 1: gone.wav is gone",
                                       "Slot 3: \"CON\" is a name Windows keeps for devices" };
    const auto whole = "Export fail:\n" + problems.joinIntoString ("\n");
    auto& status = statusOf (editor);
    auto& banner = bannerOf (editor);
    auto& exportButton = child<juce::TextButton> (editor, "export");

    const struct
    {
        const char* way;
        std::function<void()> press;
    } ways[] = {
        { "the Export button", [&exportButton] { exportButton.onClick(); } },
        { "Ctrl+E", [&editor] { editor.getCommandManager().invokeDirectly (Vesk::CommandIDs::exportBank, false); } },
    };

    // As the window's keys do while nothing in it has the focus.
    editor.getCommandManager().setFirstCommandTarget (&editor);

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.way);
        status.show ({}, false);
        way.press();
        ASSERT_TRUE (deliverPostedMessages());

        EXPECT_FALSE (editor.isChoosingExportFolder());
        EXPECT_FALSE (editor.isExporting());
        EXPECT_EQ (status.getText(), "Export fail. " + problems[0] + " and 2 more") << "the short form";
        EXPECT_EQ (status.getTooltip(), whole);
        EXPECT_TRUE (banner.isVisible());
        EXPECT_EQ (banner.getText(), whole);
        EXPECT_TRUE (banner.showsFailure());
    }

    // Whole, at the program's text size, across the window above the bank's fields, over the slots' bottom.
    const auto box = banner.getBoxBounds() + banner.getPosition();
    const auto lineHeight = getEmbeddedFont().withPointHeight (14.0f).getHeight();
    EXPECT_GE ((float) box.getHeight(), 4.0f * lineHeight);
    EXPECT_EQ (box.getWidth(), editor.getWidth() - 16);
    EXPECT_LE (box.getBottom(), label (editor, "bankNumberCaption").getY());
    EXPECT_LT (box.getY(), slotOf (editor, 7).getBottom());

    const auto picture = paintToImage (editor);
    EXPECT_GT (countPixels (picture, box, failureColour), 300);

    // The slots at fault, and only they, have a red border.
    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
    {
        const auto atFault = i == 0 || i == 2;
        EXPECT_EQ (slotOf (editor, i).showsFault(), atFault) << "slot " << i + 1;
        EXPECT_EQ (redOnTopEdge (picture, slotOf (editor, i)) > 150, atFault) << "slot " << i + 1;
    }

    // A click anywhere puts the banner away.
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const juce::Point<float> background { 266.0f, 300.0f };
    ASSERT_EQ (editor.getComponentAt (background.toInt()), &editor);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, background,
                            juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, juce::Time::currentTimeMillis());
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, background, {}, 0.0f, 0.0f,
                            juce::Time::currentTimeMillis());
    EXPECT_FALSE (banner.isVisible());
    EXPECT_EQ (status.getText(), "Export fail. " + problems[0] + " and 2 more");

    // Emptied, the slot whose file is gone is no longer at fault; given it back, it is at once.
    editor.getDocument().clearSlot (0);
    EXPECT_FALSE (slotOf (editor, 0).showsFault());
    ASSERT_TRUE (editor.getDocument().undo());
    EXPECT_TRUE (slotOf (editor, 0).showsFault());

    // Put right, the marks go, and Export asks for the folder.
    writeShortWav (gone);
    editor.getDocument().setSampleName (2, "Snare");
    editor.getDocument().setBankNumber ("7");
    editor.checkFilesOnDisk();

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        EXPECT_FALSE (slotOf (editor, i).showsFault()) << "slot " << i + 1;

    editor.getCommandManager().invokeDirectly (Vesk::CommandIDs::exportBank, false);
    EXPECT_TRUE (editor.isChoosingExportFolder());
    editor.getCommandManager().setFirstCommandTarget (nullptr);
}

TEST (ExportChecks, AnExportsFailuresAreWholeInTheBannerAndBorderTheSlotsTheyNameUntilEachChanges)
{
    TempFolder temp;
    const auto exportFolder = temp.getFile ("export");
    const auto bank = exportFolder.getChildFile ("Bank 1");
    const auto source = writeShortWav (temp.getFile ("kick.wav"));

    // A file where slot folders 2 and 5 go.
    ASSERT_TRUE (bank.createDirectory().wasOk());
    bank.getChildFile ("2").replaceWithText ("in the way");
    bank.getChildFile ("5").replaceWithText ("in the way");

    Vesk::KelpoAppWindow editor;

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        ASSERT_TRUE (loadAndWait (slotOf (editor, i), source));

    ASSERT_TRUE (exportAndWait (editor, exportFolder));

    auto& status = statusOf (editor);
    auto& banner = bannerOf (editor);
    const juce::String notPlaced { "its sample couldn't be put in place" };
    ASSERT_EQ (status.getText(), "Export fail. Slot 2: " + notPlaced + " and 1 more");
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getText(), "Export fail:\nSlot 2: " + notPlaced + "\nSlot 5: " + notPlaced);

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        EXPECT_EQ (slotOf (editor, i).showsFault(), i == 1 || i == 4) << "slot " << i + 1;

    // Every character is drawn: a change to the first or the last shows.
    const auto shown = paintToImage (editor);
    const auto with = [&] (const juce::String& text)
    {
        banner.show (text, true);
        return paintToImage (editor);
    };
    const auto text = banner.getText();
    EXPECT_TRUE (sameImages (shown, with (text)));
    EXPECT_FALSE (sameImages (shown, with ("X" + text.substring (1)))) << "the first character is drawn";
    EXPECT_FALSE (sameImages (shown, with (text.dropLastCharacters (1) + "X"))) << "the last character is drawn";

    // The slot that changes loses its border; the other keeps its own.
    editor.getDocument().setSampleName (1, "Snare");
    EXPECT_FALSE (slotOf (editor, 1).showsFault());
    EXPECT_TRUE (slotOf (editor, 4).showsFault());

    // The next outcome that fits the status line puts the banner away; a click on it does too.
    status.show ("Nothing to undo", false);
    EXPECT_FALSE (banner.isVisible());
    status.show (text, true, text);
    ASSERT_TRUE (banner.isVisible());
    click (banner);
    EXPECT_FALSE (banner.isVisible());

    // An export that goes through takes the last marks away.
    ASSERT_TRUE (bank.getChildFile ("2").deleteFile() && bank.getChildFile ("5").deleteFile());
    ASSERT_TRUE (exportAndWait (editor, exportFolder));
    ASSERT_FALSE (status.showsFailure()) << status.getText();
    EXPECT_FALSE (slotOf (editor, 4).showsFault());
}
