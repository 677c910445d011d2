#pragma once

#include "bank/jobs/TrimRequest.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"

#include <optional>

namespace Vesk
{
/** The command-line bank maker: turns its arguments into a bank's description, has the engine build it as the
    window loads its slots, and exports it through the same engine as the window's Export button. */
class ExportCommand
{
public:
    enum ExitCode
    {
        success = 0,
        failure = 1,
        usageError = 2
    };

    /** The levels --silence-threshold takes, in dBFS. */
    static constexpr float quietestSilenceThreshold = -120.0f;
    static constexpr float loudestSilenceThreshold = 0.0f;

    struct Options
    {
        juce::String bankNumber { BankContents::defaultBankNumber };
        juce::String bankName { BankContents::defaultBankName };
        bool bankNumberGiven = false;
        bool bankNameGiven = false;
        juce::File outputFolder;
        juce::File fromBank;
        std::array<bool, BankExporter::numSlots> clearedSlots {};
        std::array<std::optional<ChannelChoice>, BankExporter::numSlots> channels;
        std::array<juce::File, BankExporter::numSlots> files;
        std::array<std::optional<juce::String>, BankExporter::numSlots> sampleNames;
        std::array<std::optional<TrimRequest>, BankExporter::numSlots> trims;
        std::array<bool, BankExporter::numSlots> trimSilence {}; // slots named by --trim-silence
        bool trimSilenceOfAll = false;
        float silenceThreshold = SampleLoader::defaultSilenceThreshold;
        std::optional<juce::String> silenceThresholdGiven; // as typed
        Resampler resampler = Resampler::lagrange;
        Levels levels = Levels::eachSample;
        std::array<std::optional<float>, BankExporter::numSlots> gains; // in decibels
        bool dither = false;
        bool replace = false; // the bank folder's samples in slots this bank leaves empty are removed
        bool showHelp = false;
        bool showVersion = false;
    };

    /** Parses the arguments (without the program name); on a usage error, the message says why. */
    static std::optional<Options> parse (const juce::StringArray& args, juce::String& error);

    /** Runs the whole command and returns the exit status; messages go to the two streams. */
    static int run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err, bool showProgress);

    /** Asks the running command to stop, from a signal handler (async-signal-safe): an export that has not
        begun to put its files in place stops and leaves the bank folder as it was, and run() returns
        128 + the signal's number. */
    static void requestStop (int signalNumber) noexcept;

    static juce::String usage();
    static inline const juce::String programName { "kelpo-export" };
    static inline const juce::String version { KELPO_VERSION };
};
} // namespace Vesk
