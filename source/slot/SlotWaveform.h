#pragma once

#include "bank/document/BankDocument.h"
#include "slot/SlotLoader.h"
#include "slot/SlotPreview.h"
#include "slot/WaveformCache.h"
#include "slot/WaveformZoom.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace Vesk
{
/** The waveform of a slot: its sample's thumbnail in a strip, the parts the trim leaves out shaded, the two
    handles at the kept part's ends, the preview's play line, and a note while a load is under way or the file is
    missing ("Empty" without one). Dragging a handle moves the trim, a double click on it puts it back; the
    tooltip says how much is kept.

    It shows the whole source, or a part of it across its width: the kept part (zoomToKeptPart), or where the
    mouse wheel with Ctrl zooms in or out around the pointer. A double click beside the handles shows the whole
    source again, and so does a new file. A handle dragged while zoomed moves by the samples under the pointer's
    move, to the sample.

    It lies over the whole slot, so that it draws in the slot's coordinates, on the same pixels as the slot's
    outline at any desktop scale, but takes the mouse over its strip and the handles' grab margin only. It draws
    the document's value of the slot, and repaints on its timer only what has changed. */
class SlotWaveform : public juce::Component,
                     public juce::TooltipClient,
                     private juce::Timer,
                     private juce::ChangeListener,
                     private BankDocument::Listener
{
public:
    SlotWaveform (BankDocument&, int slotIndex, const SlotPreview&, const SlotLoader&);
    ~SlotWaveform() override;

    /** Where the strip is, in the waveform's (and the slot's) coordinates. */
    void setStrip (juce::Rectangle<int> area);

    /** Draws the waveform of this reader from now on. The hash tells the shared cache which waveform it is: the
        same file and signal draws without being read again. */
    void setReader (std::unique_ptr<juce::AudioFormatReader>, juce::int64 hash);

    /** Draws no waveform. */
    void clear();

    /** Fades the waveform behind "File missing" while the slot's file is gone from where it was loaded. */
    void showFileMissing (bool isMissing);
    bool showsFileMissing() const noexcept { return fileMissing; }

    /** Something it draws may have changed, such as a load started or a play state moved: it looks from now on,
        and repaints what has. */
    void noteChange();

    /** The trim handles' x positions, for the kept part's start and end. */
    std::pair<float, float> getHandlePositions() const;

    /** Shows the kept part across the strip; does nothing when the slot keeps the whole source. */
    void zoomToKeptPart();

    /** Shows the whole source again. */
    void showWholeSource();

    /** Whether there is a kept part to zoom to: a loaded slot, trimmed, with its waveform shown. */
    bool canZoomToKeptPart() const;

    /** Whether it shows a part of the source rather than the whole. */
    bool isZoomed() const;

    /** The source samples the strip spans from its left edge to its right. */
    juce::Range<double> getVisibleRange() const;

    /** How much of the source the sample keeps, as "0.48 s of 2.10 s"; empty for an empty slot. */
    juce::String describeKeptLength() const;

    /** Over the strip of a loaded slot: how much of the source is kept (describeKeptLength), and where the
        exported sample will peak. */
    juce::String getTooltip() override;

    /** Told when the waveform, pressed anywhere but on a handle, is dragged away: the slot's sample goes with it. */
    std::function<void()> onDraggedAway;

    /** What its timer does every repaintPeriodMs: asks for a repaint when anything it draws has changed since
        it last asked, and rests once nothing has for idleTicksBeforeRest ticks, until something wakes it. */
    void repaintIfChanged();

    /** Whether anything it draws has changed since it last asked for a repaint. */
    bool needsRepaint() const;

    /** Whether its timer runs: an idle waveform costs nothing. */
    bool isWatching() const noexcept { return isTimerRunning(); }

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    static constexpr int repaintPeriodMs = 40;
    static constexpr int idleTicksBeforeRest = 25;
    static constexpr int handleGrabWidth = 6;

private:
    static constexpr int thumbnailResolution = 512;

    enum class Handle
    {
        none,
        start,
        end
    };

    // What was last asked to be repainted, so that an idle waveform need not repaint.
    struct ShownState
    {
        double position = -1.0;
        juce::int64 samplesFinished = -1;
        int channels = -1;
        int readerCount = -1;
        bool loading = false;
        bool fileMissing = false;
        bool operator== (const ShownState&) const = default;
    };

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void slotChanged (int index) override;

    void drawThumbnail (juce::Graphics&, double totalLength);
    void drawTrim (juce::Graphics&, bool withHandles);
    void drawPlayLine (juce::Graphics&, double totalLength);
    ShownState currentShownState() const;
    Handle handleAt (juce::Point<float>) const;
    WaveformZoom currentZoom() const;
    void setZoom (const WaveformZoom&);
    bool isInView (double sample) const;
    float xForSample (double sample) const;
    void moveHandle (float x);

    BankDocument& document;
    const int slotIndex;
    const SlotPreview& preview;
    const SlotLoader& loader;
    juce::Rectangle<int> strip;

    juce::AudioFormatManager formatManager;
    // One cache for every slot: a sample swapped or undone into another slot draws without being read again.
    juce::SharedResourcePointer<WaveformCache> cache;
    juce::AudioThumbnail thumbnail { thumbnailResolution, formatManager, *cache };

    bool fileMissing = false;
    Handle draggedHandle = Handle::none;
    BankDocument::Step dragStep;
    // Where the dragged handle and the pointer were at the press: the handle moves as far as the pointer does.
    juce::int64 grabbedSample = 0;
    float grabbedX = 0.0f;
    bool draggedAway = false;

    // Counts the readers given, so that a new file of the same length as the old one still gets drawn.
    int readerCount = 0;
    int idleTicks = 0;
    ShownState lastShown;

    // The part shown, of the file it was zoomed on: another file shows whole.
    WaveformZoom zoom;
    FileIdentity zoomedSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotWaveform)
};
} // namespace Vesk
