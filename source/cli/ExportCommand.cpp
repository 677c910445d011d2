#include "cli/ExportCommand.h"

#include "bank/document/BankDocument.h"
#include "bank/writing/BankFolder.h"
#include "bank/reading/SampleLoader.h"

#include <atomic>
#include <thread>

namespace Vesk
{
namespace
{
    constexpr int maxBankNumberLength = 2;
    constexpr int maxBankNameLength = 8;

    // "N=VALUE" with N a slot number from 1 to 8; gives the slot index.
    std::optional<int> parseSlotAssignment (const juce::String& text, juce::String& value)
    {
        const auto equals = text.indexOfChar ('=');

        if (equals <= 0)
            return std::nullopt;

        const auto number = text.substring (0, equals);

        if (! number.containsOnly ("0123456789") || number.length() > 1)
            return std::nullopt;

        const auto slot = number.getIntValue();

        if (slot < 1 || slot > BankExporter::numSlots)
            return std::nullopt;

        value = text.substring (equals + 1);
        return slot - 1;
    }

    struct SlotRead
    {
        juce::File file;
        ChannelChoice channel = ChannelChoice::left;
        FileIdentity identity;
        std::optional<LoadedSample> loaded;
    };

    using SlotReads = std::array<SlotRead, BankDocument::numSlots>;

    // The loads are independent and each reads its whole file, so they run side by side. A slot without a
    // file is left alone.
    void loadSideBySide (SlotReads& reads)
    {
        std::atomic<size_t> next { 0 };

        const auto work = [&]
        {
            juce::AudioFormatManager formatManager;
            SampleLoader::registerFormats (formatManager);

            for (auto i = next++; i < reads.size(); i = next++)
            {
                auto& read = reads[i];

                if (read.file != juce::File())
                {
                    read.identity = FileIdentity::of (read.file);
                    read.loaded = SampleLoader::load (read.file, formatManager, read.channel);
                }
            }
        };

        std::vector<std::jthread> workers;

        for (auto n = juce::jlimit (1u, (unsigned int) reads.size(), std::thread::hardware_concurrency()); n > 0; --n)
            workers.emplace_back (work);
    }

    juce::File fileFromArgument (const juce::String& path)
    {
        if (path == "~" || path.startsWith ("~/"))
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (path.substring (2));

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
}

juce::String ExportCommand::usage()
{
    return "Usage: " + programName + " --out FOLDER [--from BANKFOLDER] [--bank NUMBER] [--name NAME]\n"
           "       [--sample-name N=NAME]... [--clear N]... [--channel N=left|right|mix]...\n"
           "       [--resampler lagrange|hq] N=FILE...\n"
           "\n"
           "Writes a sample bank: FOLDER/Bank NUMBER/N/NAME.wav (44100 Hz, 16-bit, mono) and info.txt.\n"
           "\n"
           "  N=FILE               load FILE (.wav, .aif, .aiff or .mp3) into slot N, 1 to 8\n"
           "  --out FOLDER         where the bank folder is written\n"
           "  --from BANKFOLDER    start from a bank an earlier export wrote (\"Bank 12\": its slots,\n"
           "                       sample names, number and name); the other options change it\n"
           "  --clear N            empty slot N\n"
           "  --channel N=WHICH    what slot N's mono sample is made of, for a source of two or more\n"
           "                       channels: left (default), right, or mix (the mean of the first two)\n"
           "  --bank NUMBER        bank number, at most two digits (default " + BankContents::defaultBankNumber + ")\n"
           "  --name NAME          bank name, at most 8 characters (default " + BankContents::defaultBankName + ")\n"
           "  --sample-name N=NAME name of slot N's sample, at most 8 characters\n"
           "                       (default: the file name before its first dot)\n"
           "  --resampler MODE     how other rates are brought to 44100 Hz:\n"
           "                       lagrange  4-point interpolation, no anti-aliasing filter (default;\n"
           "                                 the bytes of earlier versions, but that a 44100 Hz source\n"
           "                                 is now copied without their two-sample delay)\n"
           "                       hq        band-limited high-quality conversion (libsoxr): nothing above\n"
           "                                 22.05 kHz folds back into the audible band\n"
           "  --help               show this help\n"
           "  --version            show the version\n"
           "\n"
           "Exit status: 0 when everything was written, 1 when a file can't be loaded or the export\n"
           "fails, 2 for a usage error.\n";
}

std::optional<ExportCommand::Options> ExportCommand::parse (const juce::StringArray& args, juce::String& error)
{
    Options options;
    bool haveOutput = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        juce::String inlineValue;
        bool hasInlineValue = false;

        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        const auto takeValue = [&]() -> std::optional<juce::String>
        {
            if (hasInlineValue)
                return inlineValue;

            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }

            return args[++i];
        };

        // A folder's path, which can't be empty.
        const auto takeFolder = [&] (const char* what) -> std::optional<juce::File>
        {
            const auto value = takeValue();

            if (value && value->isEmpty())
                error = arg + " needs " + what;

            if (! value || value->isEmpty())
                return std::nullopt;

            return fileFromArgument (*value);
        };

        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
        }
        else if (arg == "--version")
        {
            options.showVersion = true;
        }
        else if (arg == "--bank")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            if (value->isEmpty() || value->length() > maxBankNumberLength || ! value->containsOnly ("0123456789"))
            {
                error = "the bank number must be one or two digits, not \"" + *value + "\"";
                return std::nullopt;
            }

            options.bankNumber = *value;
            options.bankNumberGiven = true;
        }
        else if (arg == "--name")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            if (value->length() > maxBankNameLength)
            {
                error = "the bank name must be at most 8 characters, not \"" + *value + "\"";
                return std::nullopt;
            }

            options.bankName = *value;
            options.bankNameGiven = true;
        }
        else if (arg == "--out")
        {
            const auto folder = takeFolder ("a folder");

            if (! folder)
                return std::nullopt;

            options.outputFolder = *folder;
            haveOutput = true;
        }
        else if (arg == "--from")
        {
            const auto folder = takeFolder ("a bank folder");

            if (! folder)
                return std::nullopt;

            options.fromBank = *folder;
        }
        else if (arg == "--channel")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            juce::String text;
            const auto slot = parseSlotAssignment (*value, text);
            const auto choice = channelChoiceFromString (text);

            if (! slot || ! choice)
            {
                error = "--channel takes N=left, N=right or N=mix with N from 1 to 8, not \"" + *value + "\"";
                return std::nullopt;
            }

            options.channels[(size_t) *slot] = *choice;
        }
        else if (arg == "--clear")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            const auto slot = value->getIntValue();

            if (value->length() != 1 || ! value->containsOnly ("12345678"))
            {
                error = "--clear takes a slot number from 1 to 8, not \"" + *value + "\"";
                return std::nullopt;
            }

            options.clearedSlots[(size_t) (slot - 1)] = true;
        }
        else if (arg == "--sample-name")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            juce::String name;
            const auto slot = parseSlotAssignment (*value, name);

            if (! slot)
            {
                error = "--sample-name takes N=NAME with N from 1 to 8, not \"" + *value + "\"";
                return std::nullopt;
            }

            if (name.length() > SampleLoader::maxNameLength)
            {
                error = "a sample name is at most 8 characters, not \"" + name + "\"";
                return std::nullopt;
            }

            options.sampleNames[(size_t) *slot] = name;
        }
        else if (arg == "--resampler")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            if (*value == "lagrange")
            {
                options.resampler = Resampler::lagrange;
            }
            else if (*value == "hq")
            {
                options.resampler = Resampler::highQuality;
            }
            else
            {
                error = "--resampler takes lagrange or hq, not \"" + *value + "\"";
                return std::nullopt;
            }
        }
        else if (arg.startsWith ("-"))
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        else
        {
            juce::String path;
            const auto slot = parseSlotAssignment (arg, path);

            if (! slot || path.isEmpty())
            {
                error = "expected N=FILE with N from 1 to 8, not \"" + arg + "\"";
                return std::nullopt;
            }

            if (options.files[(size_t) *slot] != juce::File())
            {
                error = "slot " + juce::String (*slot + 1) + " is given twice";
                return std::nullopt;
            }

            options.files[(size_t) *slot] = fileFromArgument (path);
        }
    }

    for (size_t i = 0; i < options.files.size(); ++i)
    {
        if (options.clearedSlots[i] && options.files[i] != juce::File())
        {
            error = "slot " + juce::String ((int) i + 1) + " is both loaded and cleared";
            return std::nullopt;
        }
    }

    if (! haveOutput && ! options.showHelp && ! options.showVersion)
    {
        error = "--out FOLDER is needed";
        return std::nullopt;
    }

    return options;
}

int ExportCommand::run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err,
                        bool showProgress)
{
    juce::String error;
    const auto options = parse (args, error);

    if (! options)
    {
        err << programName << ": " << error << "\n" << "Try '" << programName << " --help'.\n";
        return usageError;
    }

    if (options->showHelp)
    {
        out << usage();
        return success;
    }

    if (options->showVersion)
    {
        out << programName << " " << version << "\n";
        return success;
    }

    BankDocument bank;
    auto loadFailed = false;
    std::array<std::optional<BankFolder::Sample>, BankDocument::numSlots> fromBank;

    if (options->fromBank != juce::File())
    {
        const auto earlier = BankFolder::read (options->fromBank);

        if (! earlier)
        {
            err << programName << ": " << options->fromBank.getFullPathName() << " is not a bank folder\n"
                << programName << ": nothing was written\n";
            return failure;
        }

        bank.setBankNumber (earlier->bankNumber);
        bank.setBankName (earlier->bankName);
        fromBank = earlier->samples;
    }

    if (options->bankNumberGiven || options->fromBank == juce::File())
        bank.setBankNumber (options->bankNumber);

    if (options->bankNameGiven || options->fromBank == juce::File())
        bank.setBankName (options->bankName);

    // Load everything first: a script must not get a bank with a hole in it.
    SlotReads reads;

    for (size_t i = 0; i < reads.size(); ++i)
    {
        const auto& file = options->files[i];
        reads[i].channel = options->channels[i];

        if (file != juce::File())
        {
            if (SampleLoader::hasAcceptedExtension (file) && file.existsAsFile())
                reads[i].file = file;
        }
        else if (const auto& earlier = fromBank[i]; earlier && ! options->clearedSlots[i])
        {
            reads[i].file = earlier->file;
        }
    }

    loadSideBySide (reads);

    for (int i = 0; i < BankDocument::numSlots; ++i)
    {
        const auto& file = options->files[(size_t) i];
        const auto& read = reads[(size_t) i];

        if (file != juce::File())
        {
            const auto prefix = programName + ": slot " + juce::String (i + 1) + ": " + file.getFullPathName();

            if (! SampleLoader::hasAcceptedExtension (file))
            {
                err << prefix << " is not a .wav, .aif, .aiff or .mp3 file\n";
                loadFailed = true;
                continue;
            }

            if (! file.existsAsFile())
            {
                err << prefix << " does not exist\n";
                loadFailed = true;
                continue;
            }

            if (! read.loaded)
            {
                err << prefix << " can't be read as audio\n";
                loadFailed = true;
                continue;
            }

            bank.setSlot (i, BankSlot::fromLoad (read.identity, *read.loaded));
        }
        else if (read.loaded)
        {
            // As the window reopens a bank: a sample that can't be read leaves its slot empty.
            auto slot = BankSlot::fromLoad (read.identity, *read.loaded);
            slot.sampleName = fromBank[(size_t) i]->name;
            bank.setSlot (i, slot);
        }

        if (const auto& name = options->sampleNames[(size_t) i])
            bank.setSampleName (i, *name);
    }

    if (loadFailed)
    {
        err << programName << ": nothing was written\n";
        return failure;
    }

    int lastPercent = -1;
    const auto progress = [&] (double fraction)
    {
        const auto percent = juce::roundToInt (fraction * 100.0);

        if (percent != lastPercent)
        {
            lastPercent = percent;
            err << "\rExporting... " << percent << "%";
            err.flush();
        }
    };

    BankExporter exporter;
    exporter.setResampler (options->resampler);
    const auto result = exporter.exportBank (options->outputFolder, bank.getContents(),
                                             showProgress ? BankExporter::ProgressCallback (progress)
                                                          : BankExporter::ProgressCallback());

    if (showProgress && lastPercent >= 0)
        err << "\n";

    if (result.status.isNotEmpty())
    {
        err << programName << ": " << result.status << "\n";
        return failure;
    }

    // Written, but worth knowing: a silent channel, or slots an earlier export left in the bank.
    if (result.notice.isNotEmpty())
        err << programName << ": " << result.notice << "\n";

    return success;
}
} // namespace Vesk
