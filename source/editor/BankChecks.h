#pragma once

#include "bank/document/BankDocument.h"
#include "editor/BankOpener.h"
#include "style/StatusLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace Vesk
{
/** What the export would refuse, marked where it is, with the export's own checks: a bank number or name in the
    failure red with the reason in the field's tooltip, at each key and once entered; a slot at fault (its name or
    trim, its file gone from disk, or a failure of the last export naming it) in a red border until it is put
    right. What is entered wrong is said on the status line, and Export asks for no folder while anything is. */
class BankChecks : private BankDocument::Listener,
                   private juce::Label::Listener
{
public:
    BankChecks (BankDocument&, StatusLine&, BankOpener::Slots&, juce::Label& bankNumberField,
                juce::Label& bankNameField);
    ~BankChecks() override;

    /** Says on the status line why the export would refuse a name just entered into the slot; a name put right
        takes back what was said of the slot's earlier one. */
    void nameEntered (int slotIndex, const juce::String& problem);

    /** What the editor's look at the disk found of the slot's file. */
    void setFileMissing (int slotIndex, bool isMissing);

    /** Marks the slots that an export's failures name ("Slot 3: ..."), each until it changes; an export without
        failures takes every such mark away. */
    void exportFailed (const juce::StringArray& failures);

    /** What stops an export wherever it goes, one line each, by slot: the bank's own problems
        (BankExporter::problemsWith) and each slot's file gone from disk. */
    juce::StringArray problemsBeforeExport() const;

private:
    static constexpr int numSlots = BankDocument::numSlots;
    static constexpr int bankNumberPlace = numSlots;
    static constexpr int bankNamePlace = numSlots + 1;

    void slotChanged (int index) override;
    void bankDetailsChanged() override;
    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    juce::String problemWith (const juce::Label& field, const juce::String& text) const;
    void markField (juce::Label& field, const juce::String& problem);
    void markSlots();
    void say (int place, const juce::String& line);
    bool isFileMissing (int slotIndex) const;

    BankDocument& document;
    StatusLine& statusLine;
    BankOpener::Slots& slots;
    juce::Label& bankNumberField;
    juce::Label& bankNameField;
    std::array<std::optional<juce::String>, 2> markedFields; // a marked field's own tooltip: number, name

    std::array<juce::File, numSlots> missingFiles; // as the last look at the disk found them
    std::array<bool, numSlots> failedExport {};
    std::array<juce::String, numSlots + 2> said; // what the status line was last told of each place

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankChecks)
};
} // namespace Vesk
