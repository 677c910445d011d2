#include "card/CardView.h"

#include "style/EmbeddedFont.h"
#include "style/Palette.h"

#include <map>

namespace Vesk
{
namespace
{
    const juce::Colour failureColour { 0xffd1242f };
    constexpr int numSlots = 8;
    constexpr int numberWidth = 34, nameWidth = 92, cellSize = 13, cellGap = 4, lengthWidth = 64, sizeWidth = 72;

    // The sample the slot keeps, if it holds one.
    const CardFolder::Sample* keptSample (const CardFolder::Slot& slot)
    {
        return slot.samples.empty() ? nullptr : &slot.samples.front();
    }

    const CardFolder::Slot* slotOf (const CardFolder::Bank& bank, int number)
    {
        for (const auto& slot : bank.slots)
            if (slot.number == number)
                return &slot;

        return nullptr;
    }

    double lengthOf (const CardFolder::Bank& bank)
    {
        auto seconds = 0.0;

        for (const auto& slot : bank.slots)
            if (const auto* sample = keptSample (slot))
                seconds += sample->lengthInSeconds();

        return seconds;
    }

    juce::int64 sizeOf (const CardFolder::Bank& bank)
    {
        juce::int64 bytes = 0;

        for (const auto& slot : bank.slots)
            if (const auto* sample = keptSample (slot))
                bytes += sample->entry.size;

        return bytes;
    }

    juce::String bankName (const CardFolder::Bank& bank)
    {
        return bank.infoLine.value_or (juce::String());
    }
} // namespace

CardView::CardView (const juce::File& cardFolder)
    : card (cardFolder)
{
    setComponentID ("card");
    title.setText (card.getFullPathName(), juce::dontSendNotification);
    title.setFont (getEmbeddedFont().withPointHeight (12.0f));
    title.setColour (juce::Label::textColourId, inkColour);
    title.setMinimumHorizontalScale (0.5f);
    addAndMakeVisible (title);

    checkButton.setComponentID ("check");
    checkButton.setTooltip ("Read every sample of the card whole and list what the sampler would trip over");
    checkButton.onClick = [this] { checkWholeCard(); };
    addAndMakeVisible (checkButton);

    rows.setComponentID ("banks");
    rows.setRowHeight (rowHeight);
    rows.setMultipleSelectionEnabled (true);
    rows.setColour (juce::ListBox::backgroundColourId, juce::Colours::white);
    rows.setColour (juce::ListBox::outlineColourId, lineColour);
    rows.setOutlineThickness (1);
    rows.setTitle ("Banks");
    addAndMakeVisible (rows);

    findingsList.setMultiLine (true);
    findingsList.setReadOnly (true);
    findingsList.setScrollbarsShown (true);
    findingsList.setCaretVisible (false);
    findingsList.setFont (getEmbeddedFont().withPointHeight (11.0f));
    findingsList.setTitle ("Findings");
    addChildComponent (findingsList);

    addAndMakeVisible (status);
    setSize (640, 620);
    refresh();
}

CardView::~CardView()
{
    // The check's thread is stopped before the rows it feeds go.
    running.reset();
}

void CardView::refresh()
{
    start (CardCheck::Depth::headers);
}

void CardView::checkWholeCard()
{
    if (running != nullptr && runningDepth == CardCheck::Depth::wholeSamples)
    {
        running->stop();
        return;
    }

    start (CardCheck::Depth::wholeSamples);
}

void CardView::start (CardCheck::Depth depth)
{
    running.reset();
    runningDepth = depth;
    running = std::make_unique<BackgroundCardCheck> (
        card, depth,
        [safe = juce::Component::SafePointer<CardView> (this), depth] (const CardCheck::Result& checked)
        {
            if (safe != nullptr)
                safe->takeResult (checked, depth);
        });

    checkButton.setButtonText (depth == CardCheck::Depth::wholeSamples ? "Stop" : "Check card");
    status.showProgress (depth == CardCheck::Depth::wholeSamples ? "Checking..." : "Reading the card...");
    startTimer (100);
}

void CardView::timerCallback()
{
    if (running != nullptr && runningDepth == CardCheck::Depth::wholeSamples)
        status.showProgress ("Checking... " + juce::String (juce::roundToInt (running->getProgress() * 100.0)) + "%");
}

void CardView::takeResult (const CardCheck::Result& checked, CardCheck::Depth depth)
{
    stopTimer();
    running.reset();
    checkButton.setButtonText ("Check card");
    result = checked;
    positions = {};

    if (result->card)
        for (const auto& bank : result->card->banks)
            if (bank.number && *bank.number >= 1 && *bank.number <= highestBankNumber
                && positions[(size_t) *bank.number].bank == nullptr)
                positions[(size_t) *bank.number].bank = &bank;

    for (const auto& finding : result->findings)
    {
        if (! finding.bank || *finding.bank < 1 || *finding.bank > highestBankNumber)
            continue;

        auto& position = positions[(size_t) *finding.bank];
        ++position.findings;

        if (finding.slot && *finding.slot >= 1 && *finding.slot <= numSlots)
            position.slotFindings[(size_t) *finding.slot - 1] = true;
    }

    rows.updateContent();
    rows.repaint();
    repaint (spaceBarArea);

    if (! result->card)
    {
        status.show (card.getFullPathName() + " can't be read as a folder", true);
        return;
    }

    auto banks = 0;

    for (const auto& position : positions)
        banks += position.bank != nullptr ? 1 : 0;

    const auto found = (int) result->findings.size();
    const auto summary = juce::String (banks) + (banks == 1 ? " bank" : " banks") + ", "
                       + (found == 0 ? juce::String ("nothing found")
                                     : juce::String (found) + (found == 1 ? " finding" : " findings"))
                       + (result->stopped ? " (stopped before the end)" : "");

    if (depth == CardCheck::Depth::wholeSamples)
    {
        findingsList.setText (describeFindings(), false);
        findingsList.setVisible (true);
        resized();
        status.show ("Checked: " + summary, found > 0);
    }
    else
    {
        status.show (summary, false);
    }
}

juce::String CardView::describeFindings() const
{
    if (! result || result->findings.empty())
        return result && result->card ? "Nothing found: the sampler takes every bank as it is." : "";

    std::map<int, juce::StringArray> byBank;

    for (const auto& finding : result->findings)
    {
        // Where in its bank, as the card's own path shows it: "3/snare.wav".
        const auto place = finding.file.isEmpty() ? (finding.slot ? "Slot " + juce::String (*finding.slot) : "")
                         : finding.bank           ? finding.file.fromFirstOccurrenceOf ("/", false, false)
                                                  : finding.file;
        byBank[finding.bank.value_or (0)].add ((place.isEmpty() ? juce::String() : place + ": ") + finding.text
                                               + (finding.hasFix() ? " (fix: " + finding.fixText + ")" : ""));
    }

    juce::StringArray lines;

    for (const auto& [bank, findings] : byBank)
    {
        lines.add (bank == 0 ? juce::String ("The card") : "Bank " + juce::String (bank));

        for (const auto& line : findings)
            lines.add ("    " + line);
    }

    return lines.joinIntoString ("\n");
}

juce::String CardView::describeRow (int bankNumber) const
{
    const auto& position = positions[(size_t) bankNumber];

    if (position.bank == nullptr)
        return juce::String (bankNumber);

    juce::String cells;

    for (int n = 1; n <= numSlots; ++n)
    {
        const auto* slot = slotOf (*position.bank, n);
        const auto* sample = slot != nullptr ? keptSample (*slot) : nullptr;
        cells << (n > 1 ? " " : "")
              << (position.slotFindings[(size_t) n - 1] ? juce::String ("!")
                  : sample != nullptr                   ? sample->name().substring (0, 1)
                                                        : juce::String ("-"));
    }

    return juce::String (bankNumber) + " " + bankName (*position.bank) + " [" + cells + "] "
         + juce::String (lengthOf (*position.bank), 2) + " s "
         + juce::File::descriptionOfSizeInBytes (sizeOf (*position.bank)) + (position.findings > 0 ? " !" : "");
}

void CardView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto number = row + 1;
    const auto& position = positions[(size_t) number];
    auto area = juce::Rectangle<int> (width, height).reduced (6, 0);

    if (selected)
        g.fillAll (accentColour.withAlpha (0.15f));

    g.setColour (lineColour);
    g.drawHorizontalLine (height - 1, 0.0f, (float) width);

    const auto faint = position.bank == nullptr;
    g.setFont (getEmbeddedFont().withPointHeight (12.0f));
    g.setColour (faint ? lineColour : inkColour);
    g.drawText (juce::String (number), area.removeFromLeft (numberWidth), juce::Justification::centredLeft);

    if (faint)
        return;

    const auto& bank = *position.bank;
    g.drawText (bankName (bank), area.removeFromLeft (nameWidth), juce::Justification::centredLeft, true);

    auto cells = area.removeFromLeft (numSlots * (cellSize + cellGap))
                     .withSizeKeepingCentre (numSlots * (cellSize + cellGap), cellSize);

    for (int n = 1; n <= numSlots; ++n)
    {
        const auto cell = cells.removeFromLeft (cellSize + cellGap).withWidth (cellSize).toFloat();
        const auto* slot = slotOf (bank, n);
        const auto filled = slot != nullptr && keptSample (*slot) != nullptr;
        const auto marked = position.slotFindings[(size_t) n - 1];

        g.setColour (marked ? failureColour : filled ? accentColour : lineColour);

        if (filled || marked)
            g.fillRoundedRectangle (cell, 2.5f);
        else
            g.drawRoundedRectangle (cell.reduced (0.5f), 2.5f, 1.0f);
    }

    g.setColour (mutedTextColour);
    g.setFont (getEmbeddedFont().withPointHeight (11.0f));
    g.drawText (juce::String (lengthOf (bank), 2) + " s", area.removeFromLeft (lengthWidth),
                juce::Justification::centredRight);
    g.drawText (juce::File::descriptionOfSizeInBytes (sizeOf (bank)), area.removeFromLeft (sizeWidth),
                juce::Justification::centredRight);

    if (position.findings > 0)
    {
        g.setColour (failureColour);
        g.setFont (getEmbeddedFont().withPointHeight (12.0f).boldened());
        g.drawText (juce::String (position.findings) + (position.findings == 1 ? " finding" : " findings"),
                    area.withTrimmedLeft (8), juce::Justification::centredLeft);
    }
}

juce::String CardView::getTooltipForRow (int row)
{
    const auto& position = positions[(size_t) row + 1];

    if (position.bank == nullptr)
        return {};

    juce::StringArray lines;

    for (int n = 1; n <= numSlots; ++n)
        if (const auto* slot = slotOf (*position.bank, n))
            if (const auto* sample = keptSample (*slot))
                lines.add (juce::String (n) + ": " + sample->name());

    return lines.joinIntoString ("\n");
}

void CardView::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    openRow (row);
}

void CardView::returnKeyPressed (int lastRowSelected)
{
    openRow (lastRowSelected);
}

void CardView::openRow (int row)
{
    if (row < 0 || row >= highestBankNumber)
        return;

    const auto& position = positions[(size_t) row + 1];

    if (position.bank == nullptr)
    {
        status.show ("Bank " + juce::String (row + 1) + " is empty on this card", false);
        return;
    }

    if (onOpenBank != nullptr)
        onOpenBank (position.bank->folder.file);
}

void CardView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    paintSpaceBar (g, spaceBarArea);
}

void CardView::paintSpaceBar (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (! result || ! result->card)
        return;

    const auto& folder = *result->card;
    auto bar = area.removeFromTop (10).toFloat();
    g.setColour (buttonFaceColour);
    g.fillRoundedRectangle (bar, 3.0f);

    if (folder.bytesTotal > 0 && folder.bytesFree >= 0)
    {
        const auto used = 1.0 - (double) folder.bytesFree / (double) folder.bytesTotal;
        g.setColour (accentColour);
        g.fillRoundedRectangle (bar.withWidth ((float) (bar.getWidth() * juce::jlimit (0.0, 1.0, used))), 3.0f);
    }

    g.setColour (lineColour);
    g.drawRoundedRectangle (bar.reduced (0.5f), 3.0f, 1.0f);

    auto text = folder.describeSpace();

    if (folder.bytesTotal > 0)
        text << " of " << juce::File::descriptionOfSizeInBytes (folder.bytesTotal);

    g.setColour (mutedTextColour);
    g.setFont (getEmbeddedFont().withPointHeight (11.0f));
    g.drawText (text, area.withTrimmedTop (2), juce::Justification::centredLeft, true);
}

void CardView::resized()
{
    auto area = getLocalBounds().reduced (10);
    auto top = area.removeFromTop (28);
    checkButton.setBounds (top.removeFromRight (110));
    title.setBounds (top.withTrimmedRight (8));
    area.removeFromTop (6);
    spaceBarArea = area.removeFromTop (28);
    area.removeFromTop (6);
    status.setBounds (area.removeFromBottom (22));
    area.removeFromBottom (6);

    if (findingsList.isVisible())
    {
        findingsList.setBounds (area.removeFromBottom (juce::jmax (80, area.getHeight() / 3)));
        area.removeFromBottom (6);
    }

    rows.setBounds (area);
}
} // namespace Vesk
