#pragma once

#include "slot/PlayState.h"
#include "style/FolderLookAndFeel.h"
#include "style/Palette.h"
#include "style/TextFieldLookAndFeel.h"
#include "style/TransportLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace Vesk
{
/** One of the bank's eight sample slots: loads a file, names it, previews it and draws it. */
class SampleComponent : public juce::Component,
                        public juce::FileBrowserListener,
                        public juce::Timer,
                        public juce::ChangeListener,
                        public juce::FileDragAndDropTarget
{
public:
    SampleComponent();
    ~SampleComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}
    void browserRootChanged (const juce::File&) override {}

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void setSlotNumber (int number);
    void loadFile (const juce::File& file);
    void changeState (PlayState newState);

    PlayState getPlayState() const noexcept { return playState; }
    const juce::File& getLoadedFile() const noexcept { return loadedFile; }

    /** Whether anything the slot draws itself has changed since its timer last asked for a repaint. */
    bool needsRepaint() const;

    static constexpr int repaintPeriodMs = 40;
    static constexpr int idleTicksBeforeRest = 25;
    static constexpr int thumbnailResolution = 512;
    static constexpr int thumbnailCacheSize = 5;
    static inline const juce::Rectangle<int> thumbnailArea { 7, 27, 242, 60 };

    juce::Colour borderColour { lineColour };
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::StringPairArray fileMetadata { false };

private:
    TransportLookAndFeel transportLookAndFeel;
    FolderLookAndFeel folderLookAndFeel;

public:
    juce::TextButton playButton;
    juce::TextButton browseButton;

private:
    PlayState playState = stopped;

public:
    juce::Label nameLabel;
    juce::Label nameCaptionLabel;
    juce::Label slotNumberLabel;

private:
    std::unique_ptr<juce::FileChooser> browseChooser;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { thumbnailCacheSize };
    juce::AudioThumbnail thumbnail { thumbnailResolution, formatManager, thumbnailCache };
    TextFieldLookAndFeel textFieldLookAndFeel;

public:
    juce::AudioTransportSource transportSource;
    double fileSampleRate = 1.0;

private:
    void browseForFile();
    void togglePlayback();
    void wakeRepaintTimer();

    // The file loaded last: the export reads it through a reader of its own.
    juce::File loadedFile;
    // Counts loads, so that a new file of the same length as the old one still gets drawn.
    int loadCount = 0;
    int idleTicks = 0;

    // What the timer last asked to be repainted, so that an idle slot need not repaint.
    struct ShownState
    {
        juce::Colour border;
        double position = -1.0;
        juce::int64 samplesFinished = -1;
        int channels = -1;
        int loadCount = -1;
        bool operator== (const ShownState&) const = default;
    };
    ShownState currentShownState() const;
    ShownState lastShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleComponent)
};
} // namespace Vesk
