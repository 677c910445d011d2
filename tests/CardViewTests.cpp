#include "CardTestFiles.h"
#include "UiTestFixtures.h"

#include "card/CardView.h"
#include "style/Palette.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
bool waitForRead (const Vesk::CardView& view)
{
    return runUntil ([&view] { return view.getResult() != nullptr && ! view.isChecking(); });
}
} // namespace

TEST (CardView, ShowsEachPositionAndMarksWhatTheCheckFound)
{
    const Vesk::CardTestFiles card;
    card.sample ("Bank 1/2/snare.wav");
    card.text ("Bank 7/info.txt", "Loops");
    card.sample ("Bank 7/1/pad.wav", 48000.0, 2, 24);
    card.text ("Bank 7/.DS_Store", "");

    Vesk::CardView view (card.getCard());
    ASSERT_TRUE (waitForRead (view));

    EXPECT_EQ (view.describeRow (1), "1 Drums [k s - - - - - -] 0.02 s 1.9 KB");
    EXPECT_EQ (view.describeRow (2), "2");
    EXPECT_EQ (view.describeRow (7), "7 Loops [! - - - - - - -] 0.01 s 2.7 KB !");

    // A filled cell in the accent colour, a marked one in red, in the first row; nothing in an empty one.
    view.setSize (640, 620);
    const auto image = paintToImage (view);
    const auto rowArea = [list = child<juce::ListBox> (view, "banks").getBoundsInParent()] (int number)
    {
        return list.withTop (list.getY() + 1 + (number - 1) * Vesk::CardView::rowHeight)
            .withHeight (Vesk::CardView::rowHeight);
    };

    EXPECT_GT (countPixels (image, rowArea (1), accentColour), 100);
    EXPECT_EQ (countPixels (image, rowArea (2), accentColour), 0);
    EXPECT_GT (countPixels (image, rowArea (7), juce::Colour (0xffd1242f)), 100);

    // The whole check lists the findings by bank, with their fixes.
    view.checkWholeCard();
    EXPECT_TRUE (view.isChecking());
    ASSERT_TRUE (waitForRead (view));
    const auto findings = view.describeFindings();
    EXPECT_TRUE (findings.contains ("Bank 7\n")) << findings;
    EXPECT_TRUE (findings.contains ("1/pad.wav: 48000 Hz stereo 24-bit")) << findings;
    EXPECT_TRUE (findings.contains (".DS_Store: ")) << findings;
    EXPECT_FALSE (findings.contains ("Bank 1\n")) << findings;
}

TEST (CardView, OpensTheBankOfARowAndSaysWhenThePositionIsEmpty)
{
    const Vesk::CardTestFiles card;
    Vesk::CardView view (card.getCard());
    ASSERT_TRUE (waitForRead (view));

    juce::File opened;
    view.onOpenBank = [&opened] (const juce::File& bank) { opened = bank; };

    auto& rows = child<juce::ListBox> (view, "banks");
    rows.selectRow (0);
    rows.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (opened, card.getCard().getChildFile ("Bank 1"));

    opened = juce::File();
    rows.selectRow (4);
    rows.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (opened, juce::File());
    EXPECT_EQ (child<juce::Label> (view, "status").getText(), "Bank 5 is empty on this card");
}

TEST (CardView, AFolderThatIsNotThereIsSaidInRed)
{
    const Vesk::CardTestFiles card;
    Vesk::CardView view (card.getCard().getChildFile ("gone"));
    ASSERT_TRUE (waitForRead (view));

    const auto& status = child<juce::Label> (view, "status");
    EXPECT_TRUE (status.getText().endsWith ("can't be read as a folder")) << status.getText();
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colours::red);
}
