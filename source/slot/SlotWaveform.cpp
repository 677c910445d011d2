#include "slot/SlotWaveform.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/ExportEstimate.h"
#include "style/EmbeddedFont.h"
#include "style/Palette.h"

#include <cmath>

namespace Vesk
{
SlotWaveform::SlotWaveform (BankDocument& bank, int index, const SlotPreview& slotPreview, const SlotLoader& slotLoader)
    : document (bank),
      slotIndex (index),
      preview (slotPreview),
      loader (slotLoader)
{
    // The slot tells what it holds.
    setAccessible (false);
    SampleLoader::registerFormats (formatManager);
    thumbnail.addChangeListener (this);
    document.addListener (this);
    startTimer (repaintPeriodMs);
}

SlotWaveform::~SlotWaveform()
{
    document.removeListener (this);
    stopTimer();
    thumbnail.clear();
    thumbnail.removeChangeListener (this);
}

void SlotWaveform::setStrip (juce::Rectangle<int> area)
{
    strip = area;
}

void SlotWaveform::setReader (std::unique_ptr<juce::AudioFormatReader> reader, juce::int64 hash)
{
    thumbnail.setReader (reader.release(), hash);
    fileMissing = false;
    ++readerCount;
    noteChange();
}

void SlotWaveform::clear()
{
    thumbnail.clear();
    fileMissing = false;
    ++readerCount;
    noteChange();
}

void SlotWaveform::showFileMissing (bool isMissing)
{
    fileMissing = isMissing;
    noteChange();
}

void SlotWaveform::slotChanged (int index)
{
    // A trim moved: only the strip is drawn again, and no file is read.
    if (index == slotIndex)
        repaint (strip.expanded (handleGrabWidth, 0));
}

void SlotWaveform::paint (juce::Graphics& g)
{
    g.setColour (accentColour);
    g.setFont (getEmbeddedFont().withPointHeight (14.0f));

    // A slot undone or swapped to a file that is gone has no waveform to fade.
    if (thumbnail.getNumChannels() == 0)
    {
        const auto note = loader.isLoading()                      ? "Loading..."
                        : document.getSlot (slotIndex).isLoaded() ? "File missing"
                                                                  : "Empty";

        if (! loader.isLoading() && document.getSlot (slotIndex).isLoaded())
            g.setColour (failureColour);

        g.drawFittedText (note, strip, juce::Justification::centred, 1, 0.0f);
        return;
    }

    const auto totalLength = thumbnail.getTotalLength();
    const auto note = loader.isLoading() ? "Loading..." : fileMissing ? "File missing" : nullptr;

    // While another file loads, or while the file is gone, the waveform stays, faded behind the word.
    if (note != nullptr)
        g.setColour (accentColour.withAlpha (0.25f));

    // A file with channels but no samples has no waveform; its line stays at the start.
    if (totalLength > 0.0)
        drawThumbnail (g, totalLength);

    // Only a whole waveform that can be trimmed has handles: not one that loads or is missing.
    drawTrim (g, note == nullptr);
    drawPlayLine (g, totalLength);

    if (note != nullptr)
    {
        g.setColour (fileMissing && ! loader.isLoading() ? failureColour : accentColour);
        g.drawFittedText (note, strip, juce::Justification::centred, 1, 0.0f);
    }
}

void SlotWaveform::drawThumbnail (juce::Graphics& g, double totalLength)
{
    // One column of the waveform per pixel of the screen, not per point: at a desktop scale of 2 it keeps all
    // its detail.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    thumbnail.drawChannel (g, (strip.toFloat() * scale).getSmallestIntegerContainer(), 0.0, totalLength, 0, 1.0f);
}

void SlotWaveform::drawTrim (juce::Graphics& g, bool withHandles)
{
    const auto& slot = document.getSlot (slotIndex);
    const auto [startX, endX] = getHandlePositions();
    const auto top = (float) strip.getY();
    const auto height = (float) strip.getHeight();

    // What the trim leaves out is shaded; the handles stand at the kept part's ends.
    if (slot.isTrimmed())
    {
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.fillRect (juce::Rectangle<float> ((float) strip.getX(), top, startX - (float) strip.getX(), height));
        g.fillRect (juce::Rectangle<float> (endX, top, (float) strip.getRight() - endX, height));
    }

    if (! withHandles || ! slot.isLoaded() || slot.measured.lengthInSamples <= 0)
        return;

    g.setColour (accentColour);

    for (const auto& [x, inward] : { std::pair { startX, 1.0f }, std::pair { endX, -1.0f } })
    {
        g.fillRect (juce::Rectangle<float> (x - 1.0f, top, 2.0f, height));
        g.fillRect (juce::Rectangle<float> (inward > 0.0f ? x - 1.0f : x - 3.0f, top, 4.0f, 6.0f));
    }
}

void SlotWaveform::drawPlayLine (juce::Graphics& g, double totalLength)
{
    const auto& slot = document.getSlot (slotIndex);

    // The play line runs over the kept part only. Until it plays, a trim moved since the last stop leaves the
    // source's position behind the kept part.
    g.setColour (juce::Colours::red);
    const auto rate = slot.measured.sampleRate > 0.0 ? slot.measured.sampleRate : 0.0;
    const auto played = juce::jmax (0.0, preview.getPosition() * rate);
    const auto x = totalLength > 0.0 && slot.isLoaded() ? xForSample ((double) slot.keptRange().getStart() + played)
                                                        : (float) strip.getX();
    g.drawLine (x, (float) strip.getY(), x, (float) strip.getBottom(), 2.0f);
}

SlotWaveform::ShownState SlotWaveform::currentShownState() const
{
    return { preview.getPosition(),      thumbnail.getNumSamplesFinished(),
             thumbnail.getNumChannels(), readerCount,
             loader.isLoading(),         fileMissing };
}

bool SlotWaveform::needsRepaint() const
{
    return ! (currentShownState() == lastShown);
}

void SlotWaveform::repaintIfChanged()
{
    // Skipping a repaint that would draw the same pixels keeps an idle window nearly free. What was asked for
    // is noted here, not in paint: a paint clipped to a sibling's repaint runs paint too, yet leaves the strip
    // on screen as it was.
    const auto shown = currentShownState();

    if (shown == lastShown)
    {
        // Nothing moves on an idle slot: let the timer rest until something wakes it.
        if (++idleTicks >= idleTicksBeforeRest && ! preview.isPlaying())
            stopTimer();

        return;
    }

    idleTicks = 0;
    lastShown = shown;
    repaint (strip.expanded (handleGrabWidth, 0));
}

void SlotWaveform::timerCallback()
{
    repaintIfChanged();
}

void SlotWaveform::noteChange()
{
    idleTicks = 0;

    if (! isTimerRunning())
        startTimer (repaintPeriodMs);
}

void SlotWaveform::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The thumbnail says when more of the waveform is ready to be drawn.
    noteChange();
}

float SlotWaveform::xForSample (double sample) const
{
    const auto length = (double) document.getSlot (slotIndex).measured.lengthInSamples;
    const auto fraction = length > 0.0 ? juce::jlimit (0.0, 1.0, sample / length) : 0.0;
    return (float) (strip.getX() + strip.getWidth() * fraction);
}

juce::int64 SlotWaveform::sampleForX (float x) const
{
    const auto length = document.getSlot (slotIndex).measured.lengthInSamples;
    const auto fraction = juce::jlimit (0.0, 1.0, (double) (x - (float) strip.getX()) / strip.getWidth());
    return (juce::int64) std::llround (fraction * (double) length);
}

std::pair<float, float> SlotWaveform::getHandlePositions() const
{
    const auto kept = document.getSlot (slotIndex).keptRange();
    return { xForSample ((double) kept.getStart()), xForSample ((double) kept.getEnd()) };
}

bool SlotWaveform::hitTest (int x, int y)
{
    return strip.expanded (handleGrabWidth, 0).contains (x, y);
}

SlotWaveform::Handle SlotWaveform::handleAt (juce::Point<int> point) const
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded() || slot.measured.lengthInSamples <= 0 || loader.isLoading()
        || ! strip.expanded (handleGrabWidth, 0).contains (point))
        return Handle::none;

    const auto [startX, endX] = getHandlePositions();
    const auto toStart = std::abs ((float) point.x - startX);
    const auto toEnd = std::abs ((float) point.x - endX);

    if (juce::jmin (toStart, toEnd) > (float) handleGrabWidth)
        return Handle::none;

    // Handles that meet: the one on the side the pointer is on.
    if (toStart == toEnd)
        return (float) point.x < startX ? Handle::start : Handle::end;

    return toStart < toEnd ? Handle::start : Handle::end;
}

void SlotWaveform::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (handleAt (event.getPosition()) != Handle::none ? juce::MouseCursor::LeftRightResizeCursor
                                                                   : juce::MouseCursor::NormalCursor);
}

void SlotWaveform::mouseDown (const juce::MouseEvent& event)
{
    // The slot sees the press too: it takes the focus, and a right click opens its menu.
    draggedAway = false;
    draggedHandle = event.mods.isPopupMenu() ? Handle::none : handleAt (event.getPosition());

    // However far a handle is dragged, undo takes the whole drag back at once.
    if (draggedHandle != Handle::none)
        dragStep = document.beginStep ("Trim slot " + juce::String (slotIndex + 1));
}

void SlotWaveform::mouseDrag (const juce::MouseEvent& event)
{
    if (draggedHandle != Handle::none)
    {
        moveHandle (event.position.x);
        return;
    }

    // The waveform, dragged onto another slot, moves the sample there.
    if (! draggedAway && document.getSlot (slotIndex).isLoaded() && strip.contains (event.getMouseDownPosition())
        && event.getDistanceFromDragStart() > 4)
    {
        draggedAway = true;

        if (onDraggedAway != nullptr)
            onDraggedAway();
    }
}

void SlotWaveform::moveHandle (float x)
{
    // The kept part never gets shorter than a sample, whichever way a handle is pushed.
    const auto length = document.getSlot (slotIndex).measured.lengthInSamples;
    const auto kept = document.getSlot (slotIndex).keptRange();
    const auto at = sampleForX (x);

    auto moved = kept;

    if (draggedHandle == Handle::start)
        moved.setStart (juce::jlimit ((juce::int64) 0, kept.getEnd() - 1, at));
    else
        moved.setEnd (juce::jlimit (kept.getStart() + 1, length, at));

    document.setKeptRange (slotIndex, moved, dragStep);
}

void SlotWaveform::mouseUp (const juce::MouseEvent&)
{
    draggedHandle = Handle::none;
    draggedAway = false;
}

void SlotWaveform::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto& slot = document.getSlot (slotIndex);
    const auto kept = slot.keptRange();

    const auto step = document.beginStep ("Reset trim of slot " + juce::String (slotIndex + 1));

    switch (handleAt (event.getPosition()))
    {
        case Handle::start: document.setKeptRange (slotIndex, { 0, kept.getEnd() }, step); break;
        case Handle::end:
            document.setKeptRange (slotIndex, { kept.getStart(), slot.measured.lengthInSamples }, step);
            break;
        case Handle::none: break;
    }
}

juce::String SlotWaveform::getTooltip()
{
    if (! strip.contains (getMouseXYRelative()))
        return {};

    juce::StringArray lines { describeKeptLength(), ExportEstimate::describePeak (document.getContents(), slotIndex) };
    lines.removeEmptyStrings();
    return lines.joinIntoString (", ");
}

juce::String SlotWaveform::describeKeptLength() const
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded() || ! (slot.measured.sampleRate > 0.0))
        return {};

    const auto seconds = [&slot] (juce::int64 samples)
    { return juce::String ((double) samples / slot.measured.sampleRate, 2); };
    return seconds (slot.keptRange().getLength()) + " s of " + seconds (slot.measured.lengthInSamples) + " s";
}
} // namespace Vesk
