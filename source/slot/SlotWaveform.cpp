#include "slot/SlotWaveform.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/ExportEstimate.h"
#include "style/EmbeddedFont.h"
#include "style/Palette.h"

#include <cmath>
#include <limits>

namespace Vesk
{
namespace
{
    // A notch of a mouse wheel (about 0.2) zooms by about 1.7 times.
    constexpr double wheelZoomPerUnit = 4.0;
}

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
    zoom = WaveformZoom();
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
    if (index != slotIndex)
        return;

    // Another file (a new one, undone or swapped here, or this one changed on disk) shows whole.
    if (zoom.isZoomed() && document.getSlot (slotIndex).source != zoomedSource)
        zoom = WaveformZoom();

    // A trim moved: only the strip is drawn again, and no file is read.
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

    const auto area = (strip.toFloat() * scale).getSmallestIntegerContainer();
    const auto zoomed = currentZoom();

    if (! zoomed.isZoomed())
    {
        thumbnail.drawChannel (g, area, 0.0, totalLength, 0, 1.0f);
        return;
    }

    // Zoomed, the same columns span the part shown; its ends are fractions of the thumbnail's length, whatever the
    // rate of the reader that drew it.
    const auto visible = zoomed.getVisibleRange();
    const auto toTime = totalLength / (double) zoomed.getSourceLength();
    const auto pixelsPerSample = area.getWidth() / visible.getLength();

    if (pixelsPerSample <= 1.0)
    {
        thumbnail.drawChannel (g, area, visible.getStart() * toTime, visible.getEnd() * toTime, 0, 1.0f);
        return;
    }

    // Closer than a sample a pixel: a column a sample, stretched over the pixels its sample spans, so that it lines
    // up with the handles. The thumbnail then reads each sample once and in order, instead of reading one sample
    // again for each of its pixels, which sends a compressed source's reader back to decode it every time.
    const auto first = std::floor (visible.getStart());
    const auto columns = (int) (std::ceil (visible.getEnd()) - first);
    const auto left = area.getX() + (first - visible.getStart()) * pixelsPerSample;
    g.reduceClipRegion (area);
    g.addTransform (juce::AffineTransform::scale ((float) pixelsPerSample, 1.0f).translated ((float) left, 0.0f));
    thumbnail.drawChannel (g, { 0, area.getY(), columns, area.getHeight() }, first * toTime, (first + columns) * toTime,
                           0, 1.0f);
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
    const auto kept = slot.keptRange();

    for (const auto& [x, inward, sample] :
         { std::tuple { startX, 1.0f, kept.getStart() }, std::tuple { endX, -1.0f, kept.getEnd() } })
    {
        // Zoomed, a handle outside the part shown is not drawn at the edge.
        if (! isInView ((double) sample))
            continue;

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

    // Zoomed, a play line outside the part shown is not drawn at the edge.
    if (totalLength > 0.0 && slot.isLoaded() && ! isInView ((double) slot.keptRange().getStart() + played))
        return;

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

WaveformZoom SlotWaveform::currentZoom() const
{
    // What was zoomed on a source of another length is of no use: the whole source shows.
    const auto length = document.getSlot (slotIndex).measured.lengthInSamples;
    return zoom.getSourceLength() == length ? zoom : WaveformZoom (length);
}

void SlotWaveform::setZoom (const WaveformZoom& newZoom)
{
    if (newZoom == currentZoom())
        return;

    zoom = newZoom;
    zoomedSource = document.getSlot (slotIndex).source;
    repaint (strip.expanded (handleGrabWidth, 0));
}

bool SlotWaveform::canZoomToKeptPart() const
{
    const auto& slot = document.getSlot (slotIndex);
    return slot.isTrimmed() && thumbnail.getNumChannels() > 0 && ! loader.isLoading();
}

void SlotWaveform::zoomToKeptPart()
{
    if (canZoomToKeptPart())
        setZoom (WaveformZoom::ofKeptPart (currentZoom().getSourceLength(), document.getSlot (slotIndex).keptRange()));
}

void SlotWaveform::showWholeSource()
{
    setZoom (WaveformZoom (currentZoom().getSourceLength()));
}

bool SlotWaveform::isZoomed() const
{
    return currentZoom().isZoomed();
}

juce::Range<double> SlotWaveform::getVisibleRange() const
{
    return currentZoom().getVisibleRange();
}

bool SlotWaveform::isInView (double sample) const
{
    const auto visible = currentZoom().getVisibleRange();
    return visible.getStart() <= sample && sample <= visible.getEnd();
}

float SlotWaveform::xForSample (double sample) const
{
    const auto fraction = juce::jlimit (0.0, 1.0, currentZoom().fractionOf (sample));
    return (float) (strip.getX() + strip.getWidth() * fraction);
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

SlotWaveform::Handle SlotWaveform::handleAt (juce::Point<float> point) const
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded() || slot.measured.lengthInSamples <= 0 || loader.isLoading()
        || ! strip.expanded (handleGrabWidth, 0).toFloat().contains (point))
        return Handle::none;

    // Zoomed, a handle outside the part shown can't be grabbed at the edge.
    const auto kept = slot.keptRange();
    const auto [startX, endX] = getHandlePositions();
    const auto far = std::numeric_limits<float>::max();
    const auto toStart = isInView ((double) kept.getStart()) ? std::abs (point.x - startX) : far;
    const auto toEnd = isInView ((double) kept.getEnd()) ? std::abs (point.x - endX) : far;

    if (juce::jmin (toStart, toEnd) > (float) handleGrabWidth)
        return Handle::none;

    // Handles that meet: the one on the side the pointer is on.
    if (toStart == toEnd)
        return point.x < startX ? Handle::start : Handle::end;

    return toStart < toEnd ? Handle::start : Handle::end;
}

void SlotWaveform::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (handleAt (event.position) != Handle::none ? juce::MouseCursor::LeftRightResizeCursor
                                                              : juce::MouseCursor::NormalCursor);
}

void SlotWaveform::mouseDown (const juce::MouseEvent& event)
{
    // The slot sees the press too: it takes the focus, and a right click opens its menu.
    draggedAway = false;
    draggedHandle = event.mods.isPopupMenu() ? Handle::none : handleAt (event.position);

    // However far a handle is dragged, undo takes the whole drag back at once.
    if (draggedHandle == Handle::none)
        return;

    dragStep = document.beginStep ("Trim slot " + juce::String (slotIndex + 1));
    const auto kept = document.getSlot (slotIndex).keptRange();
    grabbedSample = draggedHandle == Handle::start ? kept.getStart() : kept.getEnd();
    grabbedX = event.position.x;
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
    // The handle moves by the samples the pointer's move spans at this zoom, rounded once, and stays within the part
    // shown. The kept part never gets shorter than a sample, whichever way a handle is pushed.
    const auto length = document.getSlot (slotIndex).measured.lengthInSamples;
    const auto kept = document.getSlot (slotIndex).keptRange();
    const auto visible = currentZoom().getVisibleRange();
    const auto shift = ((double) x - (double) grabbedX) / strip.getWidth() * visible.getLength();
    const auto at = (juce::int64) std::llround (
        juce::jlimit (visible.getStart(), visible.getEnd(), (double) grabbedSample + shift));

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
    const auto handle = handleAt (event.position);

    // On a handle it puts that end back; anywhere else on the strip it shows the whole source again.
    if (handle == Handle::none)
    {
        if (strip.contains (event.getPosition()))
            showWholeSource();

        return;
    }

    const auto step = document.beginStep ("Reset trim of slot " + juce::String (slotIndex + 1));

    if (handle == Handle::start)
        document.setKeptRange (slotIndex, { 0, kept.getEnd() }, step);
    else
        document.setKeptRange (slotIndex, { kept.getStart(), slot.measured.lengthInSamples }, step);
}

void SlotWaveform::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Without Ctrl the wheel is the window's, as anywhere else.
    if (! event.mods.isCtrlDown())
    {
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }

    // A handle being dragged keeps the zoom it was grabbed at; a slot without a waveform has nothing to zoom.
    const auto& slot = document.getSlot (slotIndex);

    if (draggedHandle != Handle::none || ! slot.isLoaded() || thumbnail.getNumChannels() == 0 || loader.isLoading())
        return;

    // Pushed away from the user, the wheel zooms in, whichever way the system turns its scrolling.
    const auto away = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;

    if (away == 0.0f)
        return;

    const auto fraction = ((double) event.position.x - strip.getX()) / strip.getWidth();
    setZoom (currentZoom().zoomedAround (fraction, std::exp2 (-(double) away * wheelZoomPerUnit)));

    // A handle may have come under the pointer.
    mouseMove (event);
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
