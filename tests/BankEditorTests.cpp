/*
 * Tests for the bank editor window, from its opening state and fixed layout through field input
 * limits, fonts and tooltips, to exporting a bank to disk, the settings it remembers and missing
 * sample files. Each test builds its own Vesk::KelpoAppWindow and reaches its parts by component
 * ID through the fixture helpers (child, slotOf, label), then checks both the widgets and the
 * BankDocument behind them. Export tests write real WAV files into a TempFolder, drive
 * exportBankTo, answer any modal question, and wait with runUntil until isExporting turns false
 * before reading the status line and the files written.
 */
#include "UiTestFixtures.h"

#include "editor/KelpoAppWindow.h"
#include "style/EmbeddedFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>

using namespace UiTestFixtures;

namespace
{
// Bounds are compared as strings so that a failed check prints both rectangles in readable form.
std::string describe (juce::Rectangle<int> r)
{
    return r.toString().toStdString();
}

// Shorthand for the Label children looked up by component ID, which most checks below use.
juce::Label& label (juce::Component& parent, const juce::String& id)
{
    return child<juce::Label> (parent, id);
}
} // namespace

// The window must start with bank "1" named "BankName", an empty status line, and every slot named
// "Chan n", numbered "n:" and holding no sample.
TEST (BankEditor, StartsWithTheDefaultBankAndNumberedSlots)
{
    Vesk::KelpoAppWindow editor;
    const auto& contents = editor.getDocument().getContents();

    EXPECT_EQ (label (editor, "bankNumber").getText(), "1");
    EXPECT_EQ (label (editor, "bankName").getText(), "BankName");
    EXPECT_EQ (contents.bankNumber, "1");
    EXPECT_EQ (contents.bankName, "BankName");
    EXPECT_EQ (label (editor, "status").getText(), "");
    EXPECT_EQ (label (editor, "bankNumberCaption").getText(), "Bank number:");
    EXPECT_EQ (label (editor, "bankNameCaption").getText(), "Bank name:");
    EXPECT_EQ (child<juce::TextButton> (editor, "export").getButtonText(), "Export");

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
    {
        auto& slot = slotOf (editor, i);
        EXPECT_EQ (label (slot, "name").getText(), "Chan " + juce::String (i + 1)) << "slot " << i + 1;
        EXPECT_EQ (contents.slots[(size_t) i].sampleName, "Chan " + juce::String (i + 1)) << "slot " << i + 1;
        EXPECT_EQ (label (slot, "number").getText(), juce::String (i + 1) + ":") << "slot " << i + 1;
        EXPECT_EQ (label (slot, "caption").getText(), "Name:") << "slot " << i + 1;
        // With no sample loaded, the slot's play button must be disabled.
        EXPECT_FALSE (contents.slots[(size_t) i].isLoaded()) << "slot " << i + 1;
        EXPECT_FALSE (child<juce::TextButton> (slot, "play").isEnabled()) << "slot " << i + 1;
    }
}

// The layout works on an 8-pixel grid. The columns are at x 8 and 270, since 8 + 254 + 8 = 270 and
// 270 + 254 + 8 = 532. The rows step by 154 + 8 = 162 (8, 170, 332, 494). The bank strip starts at
// 494 + 154 + 8 = 656, and its fields end at 676 + 35 = 711, which leaves 8 of the 719 height.
TEST (BankEditor, LaysOutTwoColumnsOfSlotsAboveTheBankStrip)
{
    Vesk::KelpoAppWindow editor;
    ASSERT_EQ (editor.getWidth(), 532);
    ASSERT_EQ (editor.getHeight(), 719);

    // The table holds references, so each row names the live child of this editor, not a copy of
    // it.
    const struct
    {
        const char* name;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "slot 1", slotOf (editor, 0), { 8, 8, 254, 154 } },
        { "slot 2", slotOf (editor, 1), { 270, 8, 254, 154 } },
        { "slot 3", slotOf (editor, 2), { 8, 170, 254, 154 } },
        { "slot 4", slotOf (editor, 3), { 270, 170, 254, 154 } },
        { "slot 5", slotOf (editor, 4), { 8, 332, 254, 154 } },
        { "slot 6", slotOf (editor, 5), { 270, 332, 254, 154 } },
        { "slot 7", slotOf (editor, 6), { 8, 494, 254, 154 } },
        { "slot 8", slotOf (editor, 7), { 270, 494, 254, 154 } },
        { "bank number caption", label (editor, "bankNumberCaption"), { 8, 656, 160, 20 } },
        { "bank number field", label (editor, "bankNumber"), { 8, 676, 160, 35 } },
        { "bank name caption", label (editor, "bankNameCaption"), { 173, 656, 160, 20 } },
        { "bank name field", label (editor, "bankName"), { 173, 676, 160, 35 } },
        { "status line", label (editor, "status"), { 364, 656, 160, 20 } },
        { "export button", child<juce::TextButton> (editor, "export"), { 364, 676, 160, 35 } },
    };

    // Every row is checked even after a failure, and the row's name is streamed so the report says
    // which part moved.
    for (const auto& c : cases)
    {
        EXPECT_EQ (describe (c.component.getBounds()), describe (c.bounds)) << c.name;
        EXPECT_TRUE (c.component.isVisible()) << c.name;
    }
}

// Inside the 254 × 154 slot the margin is 7. The name field ends at 112 + 35 = 147 = 154 − 7. Play
// sits at 7 + 160 + 5 = 172, browse at 172 + 35 + 5 = 212, and browse ends at 212 + 35 = 247 = 254
// − 7.
TEST (BankEditor, PlacesEverySlotsControlsAtFixedPositions)
{
    Vesk::KelpoAppWindow editor;

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
    {
        auto& slot = slotOf (editor, i);

        const struct
        {
            const char* name;
            juce::Rectangle<int> bounds;
        } cases[] = {
            { "number", { 7, 7, 160, 20 } },  { "caption", { 7, 92, 160, 20 } },  { "name", { 7, 112, 160, 35 } },
            { "play", { 172, 112, 35, 35 } }, { "browse", { 212, 112, 35, 35 } },
        };

        for (const auto& c : cases)
        {
            const auto& component = child<juce::Component> (slot, c.name);
            EXPECT_EQ (describe (component.getBounds()), describe (c.bounds)) << c.name << " of slot " << i + 1;
            EXPECT_TRUE (component.isVisible()) << c.name;
        }
    }
}

// Each case types into the field's live text editor, commits, and checks the text in both the
// label and the document. It then restores the old text, so the next case starts from the defaults
// again.
TEST (BankEditor, FieldsRestrictWhatCanBeTyped)
{
    Vesk::KelpoAppWindow editor;
    auto& slotName = label (slotOf (editor, 0), "name");
    const auto& contents = editor.getDocument().getContents();
    // These getters are lambdas so that each read sees the document's current value, not the one
    // captured when the table was built.
    const auto bankNumber = [&] { return contents.bankNumber; };
    const auto bankName = [&] { return contents.bankName; };
    const auto sampleName = [&] { return contents.slots[0].sampleName; };

    // The rows run in order and depend on it. A row with emptyFirst false appends to the restored
    // default. For example, "1" plus "9" gives "19", and "Chan 1" plus "2345" is cut at 8
    // characters to "Chan 123".
    const struct
    {
        const char* name;
        juce::Label& field;
        std::function<juce::String()> inDocument;
        bool emptyFirst;
        const char* keys;
        const char* expected;
    } cases[] = {
        { "bank number drops letters and a third digit", label (editor, "bankNumber"), bankNumber, true, "12a3", "12" },
        { "bank number takes a second digit", label (editor, "bankNumber"), bankNumber, false, "9", "19" },
        { "bank name takes 8 characters of any kind", label (editor, "bankName"), bankName, true, "Drums 1!x",
          "Drums 1!" },
        { "bank name refuses a ninth character", label (editor, "bankName"), bankName, false, "X", "BankName" },
        { "slot name takes 8 characters of any kind", slotName, sampleName, true, "a b.c/d:e!", "a b.c/d:" },
        { "slot name grows to 8 characters", slotName, sampleName, false, "2345", "Chan 123" },
    };

    for (const auto& c : cases)
    {
        // The text is saved before any typing so that the field can be put back after the case.
        const auto original = c.field.getText();
        c.field.showEditor();
        auto* textEditor = c.field.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr) << c.name;
        // The text editor's indents are checked on every field, since all of them must draw their
        // text at the same inset.
        EXPECT_EQ (textEditor->getLeftIndent(), 8) << c.name;
        EXPECT_EQ (textEditor->getTopIndent(), 7) << c.name;

        // The editor opens with its whole text selected: a backspace empties it, a caret move keeps it.
        if (c.emptyFirst)
            textEditor->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        else
            textEditor->moveCaretToEnd();

        // Limits apply as each key arrives. In "12a3" the letter is dropped and the third digit
        // refused, which leaves "12". A limit applied only at commit would let the longer text
        // show while the field is being edited.
        typeKeys (*textEditor, c.keys);
        EXPECT_EQ (textEditor->getText(), juce::String (c.expected)) << c.name;

        // commitEdit must succeed before the label and document are read, as the document only
        // takes the text on commit.
        EXPECT_TRUE (commitEdit (c.field)) << c.name;
        EXPECT_EQ (c.field.getText(), juce::String (c.expected)) << c.name;
        EXPECT_EQ (c.inDocument(), juce::String (c.expected)) << c.name << ": the document takes the edit";

        // sendNotification makes the restore reach the document too, which the ASSERT on the next
        // line confirms before the next case relies on it.
        c.field.setText (original, juce::sendNotification);
        ASSERT_EQ (c.inDocument(), original) << c.name;
    }
}

// Opening and cancelling the editor on slot 3's untouched name must still switch its text to the
// muted colour (the same value as mutedGrey below), and must leave slot 4's colour alone.
TEST (BankEditorOnScreen, ClickingAnEmptySlotsNameMutesItsColourEvenWithoutAnEdit)
{
    Vesk::KelpoAppWindow editor;
    // Held for the whole test so that the editor stays shown while it is clicked.
    const ShownOnDesktop shown (editor);
    auto& name = label (slotOf (editor, 2), "name");
    ASSERT_EQ (name.findColour (juce::Label::textColourId), juce::Colour (0xffcfd7df));

    click (name);
    auto* textEditor = name.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr) << "a single click opens the editor";
    EXPECT_EQ (textEditor->getText(), "Chan 3");

    textEditor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The editor may close after the key press has been handled, so the test waits for it, with a
    // limit of 1000.
    EXPECT_TRUE (runUntil ([&name] { return ! name.isBeingEdited(); }, 1000)) << "Escape closes the editor";
    EXPECT_EQ (name.getText(), "Chan 3");
    EXPECT_EQ (name.findColour (juce::Label::textColourId), juce::Colour (0xff656d76));
    EXPECT_EQ (label (slotOf (editor, 3), "name").findColour (juce::Label::textColourId), juce::Colour (0xffcfd7df))
        << "other slots keep theirs";
}

// The two bank fields open for typing on one click, while a caption must not open at all.
TEST (BankEditorOnScreen, FieldsOpenOnASingleClick)
{
    Vesk::KelpoAppWindow editor;
    const ShownOnDesktop shown (editor);

    for (auto* field : { &label (editor, "bankNumber"), &label (editor, "bankName") })
    {
        click (*field);
        EXPECT_NE (field->getCurrentTextEditor(), nullptr) << field->getName();
        // Passing true makes the hide discard the text, so each field is left unchanged for the
        // next click.
        field->hideEditor (true);
    }

    click (label (editor, "bankNameCaption"));
    EXPECT_EQ (label (editor, "bankNameCaption").getCurrentTextEditor(), nullptr) << "captions are not editable";
}

// The play button is listed with an empty tooltip so that the check fails if one is ever given.
TEST (BankEditor, ShowsTooltips)
{
    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 0);

    const struct
    {
        const char* name;
        juce::SettableTooltipClient& client;
        const char* text;
    } cases[] = {
        { "export", child<juce::TextButton> (editor, "export"), "Browse for export location" },
        { "bank name", label (editor, "bankName"), "Name the bank" },
        { "bank number", label (editor, "bankNumber"), "This should be a number between 1 and 99" },
        { "slot name", label (slot, "name"), "Name the sample" },
        { "browse", child<juce::TextButton> (slot, "browse"), "Select a .wav/.aif/.mp3 file" },
        { "play", child<juce::TextButton> (slot, "play"), "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.client.getTooltip(), c.text) << c.name;
}

// Slot 6 stands for any slot. Captions must be 10 points and fields and the slot number 14 points,
// all in the embedded typeface.
TEST (BankEditor, CaptionsAndFieldsUseTheEmbeddedTypeface)
{
    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 5);
    const auto embedded = getEmbeddedFont().getTypefacePtr();
    ASSERT_NE (embedded, nullptr);

    const struct
    {
        const char* name;
        juce::Label& label;
        float points;
    } cases[] = {
        { "bank name caption", label (editor, "bankNameCaption"), 10.0f },
        { "bank name field", label (editor, "bankName"), 14.0f },
        { "bank number caption", label (editor, "bankNumberCaption"), 10.0f },
        { "bank number field", label (editor, "bankNumber"), 14.0f },
        { "slot name", label (slot, "name"), 14.0f },
        { "slot name caption", label (slot, "caption"), 10.0f },
        { "slot number", label (slot, "number"), 14.0f },
    };

    for (const auto& c : cases)
    {
        const auto font = c.label.getFont();
        // The typeface pointer and name are both compared, so a system font with the same family
        // name would still fail the first check.
        EXPECT_EQ (font.getTypefacePtr(), embedded) << c.name;
        EXPECT_EQ (font.getTypefaceName(), getEmbeddedFont().getTypefaceName()) << c.name;
        EXPECT_NEAR (font.getHeightInPoints(), c.points, 0.01f) << c.name;
    }
}

// getEmbeddedFont must return one object every time, and withPointHeight must give new fonts while
// the shared one keeps its 14-point height.
TEST (EmbeddedFont, IsOneSharedFontThatCopiesLeaveAlone)
{
    const auto& font = getEmbeddedFont();
    EXPECT_EQ (&font, &getEmbeddedFont());

    const auto small = font.withPointHeight (10.0f);
    const auto large = font.withPointHeight (14.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    EXPECT_NEAR (small.getHeightInPoints(), 10.0f, 0.01f);
    EXPECT_NEAR (large.getHeightInPoints(), 14.0f, 0.01f);
    EXPECT_GT (large.getHeight(), small.getHeight());

    // Made from the embedded data, not looked up among the system's fonts.
    EXPECT_EQ (font.getTypefaceName(), "Manrope");
    // A plain 14-point font resolves through the system's fonts. A different typeface pointer
    // shows the embedded one did not come from there.
    EXPECT_NE (font.getTypefacePtr(), juce::Font (14.0f).getTypefacePtr());
}

namespace
{
// The text colours the status line uses for export failures (red) and for notes and results
// (mutedGrey).
const juce::Colour red { 0xffff0000 };
const juce::Colour mutedGrey { 0xff656d76 };
} // namespace

// A cancelled folder choice must leave everything as it was, both in a fresh editor and after an
// earlier failure. The loop checks that the red failure text and colour survive the cancel.
TEST (BankEditorExport, ACancelledFolderChoiceChangesNothing)
{
    TempFolder temp;
    const auto exportFolder = temp.getFile ("export");
    // An empty File would resolve to the working directory if taken as a relative path, so the
    // test proves no bank is written there. It asserts first that none is there to begin with.
    const auto bankInWorkingFolder = juce::File::getCurrentWorkingDirectory().getChildFile ("Bank 1");
    ASSERT_FALSE (bankInWorkingFolder.exists());

    for (const bool failedBefore : { false, true })
    {
        Vesk::KelpoAppWindow editor;
        auto& status = label (editor, "status");

        if (failedBefore)
        {
            // A ':' in a sample name fails validation at once, which puts a known red message on
            // the status line before the cancel.
            editor.getDocument().setSampleName (0, "a:b");
            editor.exportBankTo (exportFolder);
            ASSERT_EQ (status.getText(), "Export fail. Slot 1: \"a:b\" holds \":\", which file names can't");
        }

        const auto text = status.getText();
        const auto colour = status.findColour (juce::Label::textColourId);

        // What the folder chooser hands over when it is cancelled.
        editor.exportBankTo (juce::File());

        // The cancel must also leave the export button enabled, so that a new export can start.
        EXPECT_FALSE (editor.isExporting()) << failedBefore;
        EXPECT_EQ (status.getText(), text) << failedBefore;
        EXPECT_EQ (status.findColour (juce::Label::textColourId), colour) << failedBefore;
        EXPECT_TRUE (child<juce::TextButton> (editor, "export").isEnabled()) << failedBefore;
        EXPECT_FALSE (exportFolder.exists()) << failedBefore;
        EXPECT_FALSE (bankInWorkingFolder.exists()) << failedBefore;
    }
}

// Each case loads a real sample into slot 1, breaks one rule, and expects exportBankTo to fail
// before it returns. That is why isExporting is false with no waiting, and why the export folder
// is never created.
TEST (BankEditorExport, ABankThatCannotBeWrittenIsRefusedAtOnceInRed)
{
    TempFolder temp;
    const auto exportFolder = temp.getFile ("export");
    const auto source = writeWav (temp.getFile ("kick.wav"),
                                  makeSignal (1, 441, [] (int, int i) { return i % 2 == 0 ? 0.5f : -0.5f; }));

    const struct
    {
        const char* what;
        std::function<void (Vesk::BankDocument&)> edit;
        const char* status;
    } cases[] = {
        { "an empty sample name", [] (Vesk::BankDocument& d) { d.setSampleName (0, ""); },
          "Export fail. Slot 1: the sample has no name" },
        { "a device name on an empty slot", [] (Vesk::BankDocument& d) { d.setSampleName (5, "CON"); },
          "Export fail. Slot 6: \"CON\" is a name Windows keeps for devices" },
        { "a device name in lower case", [] (Vesk::BankDocument& d) { d.setSampleName (0, "lpt9"); },
          "Export fail. Slot 1: \"lpt9\" is a name Windows keeps for devices" },
        { "a control character", [] (Vesk::BankDocument& d) { d.setSampleName (0, "a\tb"); },
          "Export fail. Slot 1: its name holds a control character" },
        { "an empty bank number", [] (Vesk::BankDocument& d) { d.setBankNumber (""); },
          "Export fail. The bank has no number" },
        { "bank number 00", [] (Vesk::BankDocument& d) { d.setBankNumber ("00"); },
          "Export fail. The bank number \"00\" isn't a number from 1 to 99" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Vesk::KelpoAppWindow editor;
        ASSERT_TRUE (loadAndWait (slotOf (editor, 0), source));
        c.edit (editor.getDocument());

        editor.exportBankTo (exportFolder);

        auto& status = label (editor, "status");
        EXPECT_FALSE (editor.isExporting());
        EXPECT_EQ (status.getText(), c.status);
        // A message this short fits the line, so the tooltip repeats it unchanged.
        EXPECT_EQ (status.getTooltip(), c.status);
        EXPECT_EQ (status.findColour (juce::Label::textColourId), red);
        EXPECT_FALSE (exportFolder.exists());
    }
}

// Slots 4 to 8 of the target bank already hold an old.wav from an earlier export, while the editor
// fills only slots 1 to 3. The export must ask what to do with those five. "Keep them" leaves all
// five, "Remove them" leaves none, and "Cancel" writes nothing at all.
TEST (BankEditorExport, AFolderHoldingSamplesInSlotsTheBankLeavesEmptyIsAskedAboutThenKeptOrRemoved)
{
    struct Case
    {
        juce::String answer, said;
        int samplesLeft; // of the five earlier ones
    };

    for (const auto& [answer, said, samplesLeft] :
         { Case { "Keep them", "Bank 1 written: 3 samples. Kept slots 4, 5, 6, 7, 8 from an earlier export", 5 },
           Case { "Remove them", "Bank 1 written: 3 samples. Removed slots 4, 5, 6, 7, 8", 0 },
           Case { "Cancel", "Not exported: Bank 1 is as it was", 5 } })
    {
        SCOPED_TRACE (answer);
        TempFolder temp;
        const auto exportFolder = temp.getFile ("export");
        const auto bank = exportFolder.getChildFile ("Bank 1");
        const auto source = writeWav (temp.getFile ("kick.wav"),
                                      makeSignal (1, 441, [] (int, int i) { return i % 2 == 0 ? 0.5f : -0.5f; }));

        for (int n = 4; n <= 8; ++n)
        {
            const auto old = bank.getChildFile (juce::String (n) + "/old.wav");
            ASSERT_TRUE (old.getParentDirectory().createDirectory().wasOk() && source.copyFileTo (old));
        }

        // filesBelow gives each path under the bank with its bytes. An old.wav counts as left only
        // if it is still there with its bytes unchanged.
        const auto before = filesBelow (bank);
        Vesk::KelpoAppWindow editor;

        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (loadAndWait (slotOf (editor, i), source));

        editor.exportBankTo (exportFolder);
        ASSERT_TRUE (answerQuestion (answer));
        // The answer is handled asynchronously, so the test waits for the export to finish before
        // reading the status.
        ASSERT_TRUE (runUntil ([&editor] { return ! editor.isExporting(); }));

        auto& status = label (editor, "status");
        EXPECT_EQ (status.getText(), said);
        EXPECT_EQ (status.findColour (juce::Label::textColourId), mutedGrey);
        auto left = 0;

        for (const auto& [path, bytes] : filesBelow (bank))
            left += path.endsWith ("old.wav") && before.at (path) == bytes ? 1 : 0;

        EXPECT_EQ (left, samplesLeft);
        // Slot 3's kick.wav is the proof that the bank was written. It must be missing only after
        // a cancel.
        EXPECT_EQ (bank.getChildFile ("3/kick.wav").existsAsFile(), answer != "Cancel");

        if (answer == "Cancel")
            continue;

        // The bank now belongs to its folder: an export there again asks nothing, keeps what it was told to
        // keep, and removes a slot emptied since.
        editor.getDocument().clearSlot (1);
        // The second export into the same folder must raise no question. It repeats the earlier
        // keep decision in its message, and removes folder 2, since slot 2 was cleared after the
        // first export.
        ASSERT_TRUE (exportAndWait (editor, exportFolder));
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_EQ (status.getText(), answer == "Keep them" ? "Bank 1 written: 2 samples. Kept slots 4, 5, 6, 7, 8 "
                                                             "from an earlier export. Removed slot 2"
                                                           : "Bank 1 written: 2 samples. Removed slot 2");
        EXPECT_FALSE (bank.getChildFile ("2").exists());
    }
}

// A bank with no loaded sample must ask before writing anything. "Cancel" leaves the folder
// uncreated, while "Export" writes only the bank folder and its info.txt.
TEST (BankEditorExport, ABankWithoutSamplesIsAskedAboutBeforeItIsWritten)
{
    for (const auto& [answer, said, written] :
         { std::tuple { "Cancel", "Not exported: Bank 1 holds no samples", "" },
           std::tuple { "Export", "Bank 1 written: no samples", "Bank 1/, Bank 1/info.txt" } })
    {
        SCOPED_TRACE (answer);
        TempFolder temp;
        const auto exportFolder = temp.getFile ("export");
        Vesk::KelpoAppWindow editor;
        // Renaming slot 3 without loading a file shows that a name does not count as a sample.
        editor.getDocument().setSampleName (2, "Named"); // a name alone is no sample

        editor.exportBankTo (exportFolder);
        const auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (question, nullptr) << "asked before anything is written";
        EXPECT_EQ (question->getName(), "Bank 1 holds no samples");
        EXPECT_FALSE (exportFolder.exists());

        ASSERT_TRUE (answerQuestion (answer));
        ASSERT_TRUE (runUntil ([&editor] { return ! editor.isExporting(); }));
        EXPECT_EQ (label (editor, "status").getText(), said);

        juce::StringArray files;

        for (const auto& entry : filesBelow (exportFolder))
            files.add (entry.first);

        EXPECT_EQ (files.joinIntoString (", "), written);
    }
}

// Picking the folder "Bank 1" itself as the target, with the bank now numbered 2, must write "Bank
// 2" beside it, not inside it. The tooltip must say where the bank went.
TEST (BankEditorExport, ABankFolderPickedForTheExportMeansTheFolderThatHoldsIt)
{
    TempFolder temp;
    const auto card = temp.getFile ("card");
    const auto source = writeWav (temp.getFile ("kick.wav"), makeSignal (1, 441, [] (int, int) { return 0.5f; }));
    Vesk::KelpoAppWindow editor;
    ASSERT_TRUE (loadAndWait (slotOf (editor, 0), source));
    ASSERT_TRUE (exportAndWait (editor, card));

    editor.getDocument().setBankNumber ("2");
    ASSERT_TRUE (exportAndWait (editor, card.getChildFile ("Bank 1")));
    EXPECT_TRUE (card.getChildFile ("Bank 2/1/kick.wav").existsAsFile());
    EXPECT_FALSE (card.getChildFile ("Bank 1/Bank 2").exists());
    EXPECT_TRUE (
        label (editor, "status")
            .getTooltip()
            .contains ("Bank 1 is a bank: the bank went into the folder that holds it, " + card.getFullPathName()))
        << label (editor, "status").getTooltip();
}

TEST (BankEditorExport, ALongFailureIsSqueezedIntoTheStatusLineAndWholeInItsTooltip)
{
    TempFolder temp;
    const auto exportFolder = temp.getFile ("export");
    const auto bank = exportFolder.getChildFile ("Bank 1");
    const auto source = writeWav (temp.getFile ("kick.wav"),
                                  makeSignal (1, 441, [] (int, int i) { return i % 2 == 0 ? 0.5f : -0.5f; }));

    // A file where every slot folder goes, a folder where info.txt goes.
    ASSERT_TRUE (bank.createDirectory().wasOk());

    for (int n = 1; n <= 8; ++n)
        bank.getChildFile (juce::String (n)).replaceWithText ("in the way");

    bank.getChildFile ("info.txt/inside").create();

    Vesk::KelpoAppWindow editor;

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        ASSERT_TRUE (loadAndWait (slotOf (editor, i), source));

    ASSERT_TRUE (exportAndWait (editor, exportFolder));

    auto& status = label (editor, "status");
    const juce::String notPlaced { "its sample couldn't be put in place" };
    // With nine failures the line names the first and counts the other eight.
    const auto failure = "Export fail. Slot 1: " + notPlaced + " and 8 more";
    ASSERT_EQ (status.getText(), failure);

    // The tooltip lists every failure, one per line, under a heading.
    juce::StringArray all { "Export fail:" };

    for (int n = 1; n <= 8; ++n)
        all.add ("Slot " + juce::String (n) + ": " + notPlaced);

    all.add ("info.txt couldn't be written");
    EXPECT_EQ (status.getTooltip(), all.joinIntoString ("\n"));
    EXPECT_EQ (status.findColour (juce::Label::textColourId), red);

    // Whole, however squeezed: a change to its first or its last character shows.
    const auto paintWith = [&status] (const juce::String& text)
    {
        status.setText (text, juce::dontSendNotification);
        return paintToImage (status);
    };

    const auto shown = paintWith (failure);
    EXPECT_FALSE (sameImages (shown, paintWith ("X" + failure.substring (1)))) << "the first character is drawn";
    EXPECT_FALSE (sameImages (shown, paintWith (failure.dropLastCharacters (1) + "X")))
        << "the last character is drawn";

    const auto ink = inkBounds (shown, status.getLocalBounds(), juce::Colours::white);
    // The ink must also span more than three quarters of the label's width, so the fit does not
    // come from shrinking the text to a sliver.
    EXPECT_GT (ink.getWidth(), status.getWidth() * 3 / 4) << "it fills the line";
}

// The stereo source has signal only on channel 1, so its left channel is silent. The note must
// appear in muted grey at load time and again after the export, and the file is still written.
TEST (BankEditorExport, ASilentChosenChannelIsNotedAtLoadAndAgainAfterTheExport)
{
    TempFolder temp;
    const auto source = writeWav (
        temp.getFile ("right.wav"),
        makeSignal (2, 441, [] (int channel, int i) { return channel == 1 && i % 2 == 0 ? 0.5f : 0.0f; }));

    Vesk::KelpoAppWindow editor;
    ASSERT_TRUE (loadAndWait (slotOf (editor, 2), source));

    auto& status = label (editor, "status");
    EXPECT_EQ (status.getText(), "Slot 3: its left channel is silent");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), mutedGrey);

    ASSERT_TRUE (exportAndWait (editor, temp.getFile ("export")));
    EXPECT_EQ (status.getText(), "Bank 1 written: 1 sample. Slot 3: its left channel is silent");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), mutedGrey);
    EXPECT_TRUE (temp.getFile ("export/Bank 1/3/right.wav").existsAsFile()) << "written all the same";
}

// Slot 2 is loaded and then cleared, so only slot 1's folder and the info.txt may appear in the
// export.
TEST (BankEditorExport, AClearedSlotIsNotExported)
{
    TempFolder temp;
    const auto source = writeWav (temp.getFile ("kick.wav"),
                                  makeSignal (1, 441, [] (int, int i) { return i % 2 == 0 ? 0.5f : -0.5f; }));

    Vesk::KelpoAppWindow editor;
    ASSERT_TRUE (loadAndWait (slotOf (editor, 0), source));
    ASSERT_TRUE (loadAndWait (slotOf (editor, 1), source));
    slotOf (editor, 1).clear();
    ASSERT_TRUE (exportAndWait (editor, temp.getFile ("export")));

    juce::StringArray written;

    for (const auto& entry : filesBelow (temp.getFile ("export")))
        written.add (entry.first);

    EXPECT_EQ (written.joinIntoString (", "), "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt");
}

namespace
{
/** Points HOME at a folder of the test's for the scope, so that the user's settings are neither read nor written. */
class ScopedHome
{
public:
    // The old HOME is saved before it is replaced, so that the destructor can restore it. The
    // folder is created first so that HOME names a directory that exists.
    explicit ScopedHome (const juce::File& folder)
    {
        if (const auto* home = std::getenv ("HOME"))
            previous = home;

        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    // If HOME was unset when the scope began, it is unset again rather than left pointing at the
    // test's folder.
    ~ScopedHome()
    {
        if (previous)
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");
    }

private:
    // Empty when HOME was not set at construction.
    std::optional<std::string> previous;

    // Not copyable, so the restore in the destructor can run only once per HOME change.
    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};
} // namespace

// Three exports of the same file with the resampler set before each editor is made. The two
// resamplers must give output of equal length but different bytes, and a second Lagrange export
// must match the first byte for byte.
TEST (BankEditorExport, TheHighQualitySettingChangesWhatTheExportWrites)
{
    TempFolder temp;
    const ScopedHome home (temp.getFile ("home"));
    // The check proves the settings file now lives under the test's HOME before any setting is
    // written.
    ASSERT_TRUE (Vesk::UserSettings().getFile().isAChildOf (temp.getFile ("home")));

    // A tone near the top of the band at 48 kHz: the two resamplers treat it differently.
    const auto source = writeWav (temp.getFile ("tone.wav"),
                                  makeSignal (1, 4800, [] (int, int i) { return 0.5f * std::sin (2.6f * (float) i); }),
                                  48000.0);

    const auto exportWith = [&] (Vesk::Resampler resampler, const juce::String& folder)
    {
        EXPECT_TRUE (Vesk::UserSettings().setResampler (resampler));
        Vesk::KelpoAppWindow editor;
        EXPECT_TRUE (loadAndWait (slotOf (editor, 0), source));
        EXPECT_TRUE (exportAndWait (editor, temp.getFile (folder)));
        juce::MemoryBlock bytes;
        temp.getFile (folder).getChildFile ("Bank 1/1/tone.wav").loadFileAsData (bytes);
        return bytes;
    };

    const auto lagrange = exportWith (Vesk::Resampler::lagrange, "lagrange");
    const auto highQuality = exportWith (Vesk::Resampler::highQuality, "hq");
    const auto lagrangeAgain = exportWith (Vesk::Resampler::lagrange, "again");

    ASSERT_GT (lagrange.getSize(), 44u);
    EXPECT_EQ (highQuality.getSize(), lagrange.getSize()) << "the same length either way";
    EXPECT_FALSE (highQuality == lagrange);
    EXPECT_TRUE (lagrangeAgain == lagrange);
}

namespace
{
/** The level ticked in the background menu's "Silence threshold", e.g. "−60 dBFS". */
juce::String tickedThreshold (Vesk::KelpoAppWindow& editor)
{
    // The menu is built fresh on each call, so it shows the editor's current threshold.
    const auto menu = editor.createMenu();

    // The iterator searches recursively because of the true argument, so ticked items inside
    // submenus are found too. The first ticked item ending in " dBFS" is returned, or an empty
    // string if none is ticked.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().isTicked && it.getItem().text.endsWith (" dBFS"))
            return it.getItem().text;

    return {};
}

/** What "Trim silence" of the slot makes of the file: "trimmed", or what the status line says instead. */
juce::String trimSilenceOf (Vesk::KelpoAppWindow& editor, int index, const juce::File& file)
{
    // The result is "not loaded", "no answer", "trimmed", or the status text that replaced a trim.
    auto& slot = slotOf (editor, index);

    if (! loadAndWait (slot, file))
        return "not loaded";

    auto& status = child<juce::Label> (editor, "status");
    const auto isTrimmed = [&editor, index] { return editor.getDocument().getSlot (index).isTrimmed(); };
    slot.trimSilence();

    // The wait ends when the slot is trimmed or when the status reports nothing above the
    // threshold, whichever comes first.
    if (! runUntil ([&] { return isTrimmed() || status.getText().contains ("nothing above"); }))
        return "no answer";

    return isTrimmed() ? "trimmed" : status.getText();
}
} // namespace

// The passage has amplitude 0.003 over samples 10000 to 30000, and 20·log10(0.003) ≈ −50.5 dBFS.
// At the default threshold of −60 it counts as sound and is trimmed. At −40 it counts as silence
// and the trim is refused.
TEST (BankEditorSettings, TheSilenceThresholdIsTickedInTheMenuTakenByEverySlotAndRemembered)
{
    TempFolder temp;
    const auto settings = temp.getFile ("settings");
    // A passage at about -50 dBFS between silences: sound at a threshold of -60 dBFS, silence at -40.
    const auto quiet = writeWav (
        temp.getFile ("quiet.wav"),
        makeSignal (1, 44100,
                    [] (int, int i) { return i >= 10000 && i < 30000 ? (i % 2 == 0 ? 0.003f : -0.003f) : 0.0f; }));
    const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

    {
        Vesk::KelpoAppWindow editor (settings);
        EXPECT_EQ (tickedThreshold (editor), minus + "60 dBFS");
        EXPECT_EQ (trimSilenceOf (editor, 0, quiet), "trimmed");

        editor.setSilenceThreshold (-40.0f);
        EXPECT_EQ (tickedThreshold (editor), minus + "40 dBFS");
        // The threshold set through the window applies to a different slot (6) than the one
        // trimmed before, so it is not held per slot.
        EXPECT_EQ (trimSilenceOf (editor, 5, quiet), "Slot 6: nothing above " + minus + "40 dBFS to keep");
    }

    Vesk::KelpoAppWindow next (settings);
    EXPECT_EQ (tickedThreshold (next), minus + "40 dBFS");
    EXPECT_EQ (trimSilenceOf (next, 2, quiet), "Slot 3: nothing above " + minus + "40 dBFS to keep");
}

// The loaded file is moved away after its slot gets a name, kept range and gain. Playing must then
// fail with a red note, and "Locate file..." must be offered in the slot's menu.
TEST (BankEditor, AMissingFileIsSaidInRedDoesNotPlayAndIsFoundAgainWithItsChoicesKept)
{
    TempFolder temp;
    const auto square = [] (int, int i) { return i % 2 == 0 ? 0.5f : -0.5f; };
    const auto kick = writeWav (temp.getFile ("kick.wav"), makeSignal (1, 4410, square));
    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 0);
    ASSERT_TRUE (loadAndWait (slot, kick));
    auto& bank = editor.getDocument();
    bank.setSampleName (0, "Boom");
    bank.setKeptRange (0, { 100, 4000 });
    bank.setGain (0, -3.0f);

    const auto moved = temp.getFile ("moved/kick.wav");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory().wasOk() && kick.moveFileTo (moved));

    // A fresh menu is built on each call, so the result follows the slot's current state.
    const auto offersLocate = [&slot]
    {
        const auto menu = slot.createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Locate file...")
                return true;

        return false;
    };

    EXPECT_TRUE (offersLocate());
    child<juce::TextButton> (slot, "play").onClick();
    const auto& status = label (editor, "status");
    EXPECT_EQ (status.getText(),
               "Slot 1: kick.wav is missing, so it can't play; \"Locate file...\" in the slot's menu finds it");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colours::red);

    // Found where it went: the same file, with the slot's name, trim and gain.
    editor.locateFile (0, moved);
    ASSERT_TRUE (runUntil ([&] { return ! slot.isLoading() && bank.getSlot (0).getFile() == moved; }));
    EXPECT_EQ (bank.getSlot (0).sampleName, "Boom");
    EXPECT_EQ (bank.getSlot (0).keptRange(), juce::Range<juce::int64> (100, 4000));
    EXPECT_EQ (bank.getSlot (0).gainDecibels, -3.0f);
    EXPECT_FALSE (offersLocate());

    // Another file picked in its place is a new file.
    const auto snare = writeWav (temp.getFile ("snare.wav"), makeSignal (1, 2205, square));
    // Deleting the moved file makes the slot's file missing again, so locateFile applies to a
    // missing slot once more. A different file chosen there takes its own name, "snare", and drops
    // the earlier trim.
    ASSERT_TRUE (moved.deleteFile());
    editor.locateFile (0, snare);
    ASSERT_TRUE (runUntil ([&] { return ! slot.isLoading() && bank.getSlot (0).getFile() == snare; }));
    EXPECT_EQ (bank.getSlot (0).sampleName, "snare");
    EXPECT_FALSE (bank.getSlot (0).isTrimmed());
}
