#include "UiTestFixtures.h"

#include "editor/KelpoAppWindow.h"
#include "style/EmbeddedFont.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
std::string describe (juce::Rectangle<int> r)
{
    return r.toString().toStdString();
}
} // namespace

TEST (BankEditor, StartsWithTheDefaultBankAndNumberedSlots)
{
    Vesk::KelpoAppWindow editor;

    EXPECT_EQ (editor.bankNumberField.getText(), "1");
    EXPECT_EQ (editor.bankNameField.getText(), "BankName");
    EXPECT_EQ (editor.statusLabel.getText(), "");
    EXPECT_EQ (editor.bankNumberLabel.getText(), "Bank number:");
    EXPECT_EQ (editor.bankNameLabel.getText(), "Bank name:");
    EXPECT_EQ (editor.exportButton.getButtonText(), "Export");

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
    {
        const auto& slot = editor.slots[(size_t) i];
        EXPECT_EQ (slot.nameLabel.getText(), "Chan " + juce::String (i + 1)) << "slot " << i + 1;
        EXPECT_EQ (slot.slotNumberLabel.getText(), juce::String (i + 1) + ":") << "slot " << i + 1;
        EXPECT_EQ (slot.nameCaptionLabel.getText(), "Name:") << "slot " << i + 1;
        EXPECT_EQ (slot.readerSource, nullptr) << "slot " << i + 1;
        EXPECT_FALSE (slot.playButton.isEnabled()) << "slot " << i + 1;
    }
}

TEST (BankEditor, LaysOutTwoColumnsOfSlotsAboveTheBankStrip)
{
    Vesk::KelpoAppWindow editor;
    ASSERT_EQ (editor.getWidth(), 532);
    ASSERT_EQ (editor.getHeight(), 719);

    const struct
    {
        const char* name;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "slot 1", editor.slots[0], { 8, 8, 254, 154 } },
        { "slot 2", editor.slots[1], { 270, 8, 254, 154 } },
        { "slot 3", editor.slots[2], { 8, 170, 254, 154 } },
        { "slot 4", editor.slots[3], { 270, 170, 254, 154 } },
        { "slot 5", editor.slots[4], { 8, 332, 254, 154 } },
        { "slot 6", editor.slots[5], { 270, 332, 254, 154 } },
        { "slot 7", editor.slots[6], { 8, 494, 254, 154 } },
        { "slot 8", editor.slots[7], { 270, 494, 254, 154 } },
        { "bank number caption", editor.bankNumberLabel, { 8, 656, 160, 20 } },
        { "bank number field", editor.bankNumberField, { 8, 676, 160, 35 } },
        { "bank name caption", editor.bankNameLabel, { 173, 656, 160, 20 } },
        { "bank name field", editor.bankNameField, { 173, 676, 160, 35 } },
        { "status line", editor.statusLabel, { 364, 656, 160, 20 } },
        { "export button", editor.exportButton, { 364, 676, 160, 35 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (describe (c.component.getBounds()), describe (c.bounds)) << c.name;
        EXPECT_TRUE (c.component.isVisible()) << c.name;
    }
}

TEST (BankEditor, PlacesEverySlotsControlsAtFixedPositions)
{
    Vesk::KelpoAppWindow editor;

    for (auto& slot : editor.slots)
    {
        const struct
        {
            const char* name;
            juce::Component& component;
            juce::Rectangle<int> bounds;
        } cases[] = {
            { "number", slot.slotNumberLabel, { 7, 7, 160, 20 } },
            { "caption", slot.nameCaptionLabel, { 7, 92, 160, 20 } },
            { "name", slot.nameLabel, { 7, 112, 160, 35 } },
            { "play", slot.playButton, { 172, 112, 35, 35 } },
            { "browse", slot.browseButton, { 212, 112, 35, 35 } },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (describe (c.component.getBounds()), describe (c.bounds))
                << c.name << " of slot " << slot.slotNumberLabel.getText();
            EXPECT_TRUE (c.component.isVisible()) << c.name;
        }
    }
}

TEST (BankEditor, FieldsRestrictWhatCanBeTyped)
{
    Vesk::KelpoAppWindow editor;
    auto& slotName = editor.slots[0].nameLabel;

    const struct
    {
        const char* name;
        juce::Label& field;
        bool emptyFirst;
        const char* keys;
        const char* expected;
    } cases[] = {
        { "bank number drops letters and a third digit", editor.bankNumberField, true, "12a3", "12" },
        { "bank number takes a second digit", editor.bankNumberField, false, "9", "19" },
        { "bank name takes 8 characters of any kind", editor.bankNameField, true, "Drums 1!x", "Drums 1!" },
        { "bank name refuses a ninth character", editor.bankNameField, false, "X", "BankName" },
        { "slot name takes 8 characters of any kind", slotName, true, "a b.c/d:e!", "a b.c/d:" },
        { "slot name grows to 8 characters", slotName, false, "2345", "Chan 123" },
    };

    for (const auto& c : cases)
    {
        const auto original = c.field.getText();
        c.field.showEditor();
        auto* textEditor = c.field.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr) << c.name;
        EXPECT_EQ (textEditor->getLeftIndent(), 8) << c.name;
        EXPECT_EQ (textEditor->getTopIndent(), 7) << c.name;

        // The editor opens with its whole text selected: a backspace empties it, a caret move keeps it.
        if (c.emptyFirst)
            textEditor->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        else
            textEditor->moveCaretToEnd();

        typeKeys (*textEditor, c.keys);
        EXPECT_EQ (textEditor->getText(), juce::String (c.expected)) << c.name;

        EXPECT_TRUE (commitEdit (c.field)) << c.name;
        EXPECT_EQ (c.field.getText(), juce::String (c.expected)) << c.name;

        c.field.setText (original, juce::dontSendNotification);
    }
}

TEST (BankEditorOnScreen, ClickingAnEmptySlotsNameMutesItsColourEvenWithoutAnEdit)
{
    Vesk::KelpoAppWindow editor;
    const ShownOnDesktop shown (editor);
    auto& name = editor.slots[2].nameLabel;
    ASSERT_EQ (name.findColour (juce::Label::textColourId), juce::Colour (0xffcfd7df));

    click (name);
    auto* textEditor = name.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr) << "a single click opens the editor";
    EXPECT_EQ (textEditor->getText(), "Chan 3");

    textEditor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (runUntil ([&name] { return ! name.isBeingEdited(); }, 1000)) << "Escape closes the editor";
    EXPECT_EQ (name.getText(), "Chan 3");
    EXPECT_EQ (name.findColour (juce::Label::textColourId), juce::Colour (0xff656d76));
    EXPECT_EQ (editor.slots[3].nameLabel.findColour (juce::Label::textColourId), juce::Colour (0xffcfd7df))
        << "other slots keep theirs";
}

TEST (BankEditorOnScreen, FieldsOpenOnASingleClick)
{
    Vesk::KelpoAppWindow editor;
    const ShownOnDesktop shown (editor);

    for (auto* field : { &editor.bankNumberField, &editor.bankNameField })
    {
        click (*field);
        EXPECT_NE (field->getCurrentTextEditor(), nullptr) << field->getName();
        field->hideEditor (true);
    }

    click (editor.bankNameLabel);
    EXPECT_EQ (editor.bankNameLabel.getCurrentTextEditor(), nullptr) << "captions are not editable";
}

TEST (BankEditor, ShowsTooltips)
{
    Vesk::KelpoAppWindow editor;
    auto& slot = editor.slots[0];

    const struct
    {
        const char* name;
        juce::SettableTooltipClient& client;
        const char* text;
    } cases[] = {
        { "export", editor.exportButton, "Browse for export location" },
        { "bank name", editor.bankNameField, "Name the bank" },
        { "bank number", editor.bankNumberField, "This should be a number between 1 and 99" },
        { "slot name", slot.nameLabel, "Name the sample" },
        { "browse", slot.browseButton, "Select a .wav/.aif/.mp3 file" },
        { "play", slot.playButton, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.client.getTooltip(), c.text) << c.name;
}

TEST (BankEditor, CaptionsAndFieldsUseTheEmbeddedTypeface)
{
    Vesk::KelpoAppWindow editor;
    auto& slot = editor.slots[5];
    const auto embedded = getEmbeddedFont().getTypefacePtr();
    ASSERT_NE (embedded, nullptr);

    const struct
    {
        const char* name;
        juce::Label& label;
        float points;
    } cases[] = {
        { "bank name caption", editor.bankNameLabel, 10.0f },
        { "bank name field", editor.bankNameField, 14.0f },
        { "bank number caption", editor.bankNumberLabel, 10.0f },
        { "bank number field", editor.bankNumberField, 14.0f },
        { "slot name", slot.nameLabel, 14.0f },
        { "slot name caption", slot.nameCaptionLabel, 10.0f },
        { "slot number", slot.slotNumberLabel, 14.0f },
    };

    for (const auto& c : cases)
    {
        const auto font = c.label.getFont();
        EXPECT_EQ (font.getTypefacePtr(), embedded) << c.name;
        EXPECT_EQ (font.getTypefaceName(), getEmbeddedFont().getTypefaceName()) << c.name;
        EXPECT_NEAR (font.getHeightInPoints(), c.points, 0.01f) << c.name;
    }
}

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
    EXPECT_NE (font.getTypefacePtr(), juce::Font (14.0f).getTypefacePtr());
}
