/*
 * The export command turns a command line into a written sample bank. CLI11 first collects the raw
 * strings into Arguments, and optionsFrom checks them in the tool's own words to make Options.
 * describeBank then builds a BankRequest from an earlier bank folder (--from) with the slot
 * options laid over it, and BankBuild loads every slot. reportLoads and
 * warnAboutOptionsWithoutEffect report on those loads before BankExporter writes anything. A stop
 * from a signal handler reaches the export through two lock-free atomics, stopSignal and
 * runningExport, which requestStop sets and exportWithProgress reads and clears.
 */
#include "cli/ExportCommand.h"

#include "bank/jobs/BankBuild.h"
#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankFolder.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>

namespace Vesk
{
namespace
{
    // Checked in takeBankDetails, whose error message also spells out the 8, so both must change
    // together.
    constexpr int maxBankNameLength = 8;

    // "N=VALUE" with N a slot number from 1 to 8; gives the slot index.
    std::optional<int> parseSlotAssignment (const juce::String& text, juce::String& value)
    {
        // With no '=' this is -1, and with '=' first it is 0; neither leaves room for a slot
        // number. value is written only when a slot is returned.
        const auto equals = text.indexOfChar ('=');

        if (equals <= 0)
            return std::nullopt;

        const auto number = text.substring (0, equals);

        // Only a single digit passes, so "01=x" and "10=x" are refused rather than read as slot 1
        // or slot 10.
        if (! number.containsOnly ("0123456789") || number.length() > 1)
            return std::nullopt;

        const auto slot = number.getIntValue();

        // "0=x" and "9=x" fail here. For "3=kick.wav" the value becomes "kick.wav" and the index 2
        // is returned.
        if (slot < 1 || slot > BankExporter::numSlots)
            return std::nullopt;

        value = text.substring (equals + 1);
        return slot - 1;
    }

    // Digits with at most one point among them: "2", "0.12", ".5".
    bool isPlainDecimal (const juce::String& text)
    {
        // With no point, both index searches give -1, so they are equal. "." fails because it has
        // no digit, and "1.2.3" fails because its first and last points differ. A sign is not
        // accepted, so the caller strips a leading '-' first.
        return text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789")
            && text.indexOfChar ('.') == text.lastIndexOfChar ('.') && text.length() <= 24;
    }

    // Rebuilds the option as it would be typed, with the 1-based slot: index 0 gives "--trim 1="
    // followed by the trim's text. This keeps messages about a trim in command-line form.
    juce::String trimOption (int slotIndex, const TrimRequest& trim)
    {
        return "--trim " + juce::String (slotIndex + 1) + "=" + trim.text();
    }

    // A bare "~" gives an empty substring and so the home folder itself. "~name" is not expanded
    // and stays relative to the working folder.
    juce::File fileFromArgument (const juce::String& path)
    {
        if (path == "~" || path.startsWith ("~/"))
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (path.substring (2));

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // The arguments as the parser collects them; their values are checked afterwards, in the tool's words.
    struct Arguments
    {
        // Options that take one value hold the last one given, or nothing.
        std::vector<std::string> bank, name, out, from, resampler, levels, silenceThreshold;
        // The options from clear to trimSilence keep every occurrence, in order. files holds the
        // positional N=FILE arguments.
        std::vector<std::string> clear, channel, gain, sampleName, trim, trimSilence, files;
        // Flags given more than once are still just true.
        bool dither = false, replace = false, help = false, version = false;
    };

    // The slot files are listed as what they look like: N=FILE.
    class HelpFormatter : public CLI::Formatter
    {
    public:
        // A positional is shown under its type name, "N=FILE", rather than its declared name
        // "files".
        std::string make_option_name (const CLI::Option* option, bool positional) const override
        {
            return positional ? option->get_type_name() : CLI::Formatter::make_option_name (option, positional);
        }

        // Positionals get no type column, so "N=FILE" is not printed twice.
        std::string make_option_opts (const CLI::Option* option) const override
        {
            return option->get_positional() ? std::string() : CLI::Formatter::make_option_opts (option);
        }
    };

    // The list and single declarers are passed in from declareOptions, so these options get the
    // same one-value-per-occurrence rules as the rest.
    template <typename List, typename Single>
    void declareTrimOptions (Arguments& arguments, const List& list, const Single& single)
    {
        list ("--trim", arguments.trim, "N=START:END",
              "keep only this part of slot N's source, in seconds (0.12:1.5) or\n"
              "in samples (5280s:); a side left empty keeps the start or the end.\n"
              "An end moved inside the source fades out over 5 ms");
        list ("--trim-silence", arguments.trimSilence, "N|all",
              "trim the silence before and after the sound of slot N (or of every\n"
              "slot), keeping 5 ms of it on either side; within --trim's part");
        // The default threshold is rounded to a whole number of dB only for the help text.
        const auto defaultThreshold = juce::String (juce::roundToInt (SampleLoader::defaultSilenceThreshold));
        single ("--silence-threshold", arguments.silenceThreshold, "DB",
                "what --trim-silence takes for silence: nothing above DB dBFS,\n"
                "from -120 to 0 (default "
                    + defaultThreshold.toStdString() + ")");
    }

    // The app is needed only for add_flag, since --dither takes no value.
    template <typename List, typename Single>
    void declareSoundOptions (CLI::App& app, Arguments& arguments, const List& list, const Single& single)
    {
        single ("--resampler", arguments.resampler, "lagrange|hq",
                "how other rates are brought to 44100 Hz:\n"
                "lagrange  4-point interpolation, no anti-aliasing filter (default;\n"
                "          the bytes of earlier versions, but that a 44100 Hz source\n"
                "          is now copied without their two-sample delay)\n"
                "hq        band-limited high-quality conversion (libsoxr): nothing above\n"
                "          22.05 kHz folds back into the audible band");
        single ("--levels", arguments.levels, "each|bank",
                "how the samples' levels are set:\n"
                "each  every sample to the same peak (default)\n"
                "bank  one gain for the whole bank: its loudest sample to that peak,\n"
                "      every other slot keeping its level relative to it");
        list ("--gain", arguments.gain, "N=DB",
              "slot N's gain on top of the levels', from -30 to +3 dB in steps of 0.5");
        app.add_flag ("--dither", arguments.dither, "triangular dither before the 16-bit rounding, the same each time");
    }

    // The returned app writes into arguments' vectors when it parses, so arguments must outlive
    // it. usage() passes a throwaway for that reason.
    std::unique_ptr<CLI::App> declareOptions (Arguments& arguments)
    {
        auto app = std::make_unique<CLI::App> ("", ExportCommand::programName.toStdString());
        app->formatter (std::make_shared<HelpFormatter>());
        app->get_formatter()->column_width (23);
        // With no arguments this removes CLI11's built-in help flag. Without that, --help would
        // print and stop before a bad argument could be refused.
        app->set_help_flag(); // an ordinary flag below: --help with a broken argument is still a usage error
        // Unrecognised arguments land in remaining(), where parse() turns them into "unknown
        // option" messages.
        app->allow_extras();  // unknown options are reported in the tool's own words

        // Each occurrence takes exactly one value; a repeated option adds to the list, or the last one wins.
        const auto list = [&] (const char* name, std::vector<std::string>& values, const char* type, const char* text)
        { app->add_option (name, values, text)->type_name (type)->expected (1)->allow_extra_args (false)->take_all(); };

        // take_last keeps only the last value. Even so, every value stays in the vector, and
        // lastOf reads its back.
        const auto single =
            [&] (const char* name, std::vector<std::string>& value, const char* type, const std::string& text)
        { app->add_option (name, value, text)->type_name (type)->expected (1)->allow_extra_args (false)->take_last(); };

        // The positional has no count limit, so it takes every argument that no option claims,
        // including everything after "--".
        app->add_option ("files", arguments.files,
                         "load FILE (" + InputFormats::extensionsInWords().toStdString() + ") into slot N, 1 to 8")
            ->type_name ("N=FILE");
        single ("--out", arguments.out, "FOLDER", "where the bank folder is written");
        single ("--from", arguments.from, "BANKFOLDER",
                "start from a bank an earlier export wrote (\"Bank 12\": its slots,\n"
                "sample names, number and name); the other options change it");
        list ("--clear", arguments.clear, "N", "empty slot N");
        list ("--channel", arguments.channel, "N=WHICH",
              "what slot N's mono sample is made of, for a source of two or more\n"
              "channels: left (default), right, or mix (the mean of the first two)");
        single ("--bank", arguments.bank, "NUMBER",
                "bank number from 1 to 99, one or two digits (default " + BankContents::defaultBankNumber.toStdString()
                    + ")");
        single ("--name", arguments.name, "NAME",
                "bank name, at most 8 characters (default " + BankContents::defaultBankName.toStdString() + ")");
        list ("--sample-name", arguments.sampleName, "N=NAME",
              "name of slot N's sample, at most 8 characters\n(default: the file name before its first dot)");
        declareTrimOptions (arguments, list, single);
        declareSoundOptions (*app, arguments, list, single);
        app->add_flag ("--replace", arguments.replace,
                       "replace the bank in --out whole: its samples in slots this bank\n"
                       "leaves empty are removed (without it, they are kept and named)");
        app->add_flag ("-h,--help", arguments.help, "show this help");
        app->add_flag ("--version", arguments.version, "show the version");

        // The exit statuses listed here are the ones run() and exportWithProgress return: success,
        // failure, usageError, and 128 plus the signal number.
        app->footer ("Writes a sample bank: FOLDER/Bank NUMBER/N/NAME.wav (44100 Hz, 16-bit, mono) and info.txt.\n"
                     "\n"
                     "Exit status: 0 when everything was written, 1 when a file can't be loaded or the export\n"
                     "fails, 2 for a usage error, 130 or 143 when SIGINT or SIGTERM stopped it (the bank\n"
                     "folder is then as it was). A stop that comes once the samples are being put in place is\n"
                     "too late: the export finishes, says so, and exits as it would have.");
        return app;
    }

    // An option given with an empty value, such as "--out=", yields an empty string rather than
    // nothing, so callers can tell it apart from an absent option.
    std::optional<juce::String> lastOf (const std::vector<std::string>& values)
    {
        return values.empty() ? std::nullopt : std::optional<juce::String> (juce::String (values.back()));
    }

    // The Given flags let describeBank lay --bank and --name over the number and name read from a
    // --from bank.
    bool takeBankDetails (const Arguments& arguments, ExportCommand::Options& options, juce::String& error)
    {
        if (const auto number = lastOf (arguments.bank))
        {
            if (! BankExporter::isLegalBankNumber (*number))
            {
                error = "the bank number must be a number from 1 to 99, not \"" + *number + "\"";
                return false;
            }

            options.bankNumber = *number;
            options.bankNumberGiven = true;
        }

        if (const auto name = lastOf (arguments.name))
        {
            // length() counts characters, so the limit is on characters and not on bytes.
            if (name->length() > maxBankNameLength)
            {
                error = "the bank name must be at most 8 characters, not \"" + *name + "\"";
                return false;
            }

            options.bankName = *name;
            options.bankNameGiven = true;
        }

        return true;
    }

    // A folder's path, which can't be empty.
    bool takeFolder (const std::vector<std::string>& values, const char* option, const char* what, juce::File& folder,
                     juce::String& error)
    {
        // When the option is absent, folder keeps its default File(), which describeBank reads as
        // "no --from" and which --out never reaches (optionsFrom refuses a missing --out).
        if (const auto path = lastOf (values))
        {
            if (path->isEmpty())
            {
                error = juce::String (option) + " needs " + what;
                return false;
            }

            folder = fileFromArgument (*path);
        }

        return true;
    }

    // Returns error.isEmpty(), which relies on error being empty on entry. That holds because
    // optionsFrom stops at the first failing step.
    bool takeResampler (const Arguments& arguments, ExportCommand::Options& options, juce::String& error)
    {
        if (const auto mode = lastOf (arguments.resampler))
        {
            if (*mode == "lagrange")
                options.resampler = Resampler::lagrange;
            else if (*mode == "hq")
                options.resampler = Resampler::highQuality;
            else
                error = "--resampler takes lagrange or hq, not \"" + *mode + "\"";
        }

        return error.isEmpty();
    }

    bool takeLevels (const Arguments& arguments, ExportCommand::Options& options, juce::String& error)
    {
        // Dither is copied here because it needs no checking.
        options.dither = arguments.dither;

        if (const auto text = lastOf (arguments.levels))
        {
            if (const auto levels = levelsFromString (*text))
                options.levels = *levels;
            else
                error = "--levels takes each or bank, not \"" + *text + "\"";
        }

        // A bad --gain records its message but the loop goes on. Later valid gains are still
        // stored, and the last bad message is the one reported. "2=-6" stores -6 dB at index 1.
        for (const juce::String value : arguments.gain)
        {
            juce::String text;
            const auto slot = parseSlotAssignment (value, text);
            const auto decibels = text.trim().getFloatValue();
            // getFloatValue reads junk such as "abc" as 0. This check keeps such text from passing
            // as a valid 0 dB gain.
            const auto isNumber = text.trim().isNotEmpty() && text.trim().containsOnly ("+-.0123456789");

            if (! slot || ! isNumber || ! BankSlot::isValidGain (decibels))
                error = "--gain takes N=DB with N from 1 to 8 and DB from -30 to +3 in steps of 0.5, not \"" + value
                      + "\"";
            else
                options.gains[(size_t) *slot] = decibels;
        }

        return error.isEmpty();
    }

    bool takeSlotSettings (const Arguments& arguments, ExportCommand::Options& options, juce::String& error)
    {
        // The first bad value ends the step. A later --channel for the same slot overwrites an
        // earlier one.
        for (const juce::String value : arguments.channel)
        {
            juce::String text;
            const auto slot = parseSlotAssignment (value, text);
            const auto choice = channelChoiceFromString (text);

            if (! slot || ! choice)
            {
                error = "--channel takes N=left, N=right or N=mix with N from 1 to 8, not \"" + value + "\"";
                return false;
            }

            options.channels[(size_t) *slot] = *choice;
        }

        for (const juce::String value : arguments.clear)
        {
            // Exactly one digit from 1 to 8 is accepted; "0", "9" and "12" are refused.
            if (value.length() != 1 || ! value.containsOnly ("12345678"))
            {
                error = "--clear takes a slot number from 1 to 8, not \"" + value + "\"";
                return false;
            }

            // The digit becomes a 0-based index: "3" marks clearedSlots[2].
            options.clearedSlots[(size_t) (value.getIntValue() - 1)] = true;
        }

        // Like --channel, a repeated --sample-name for a slot keeps the last name. The first bad
        // one ends the step.
        for (const juce::String value : arguments.sampleName)
        {
            juce::String name;
            const auto slot = parseSlotAssignment (value, name);

            if (! slot)
                error = "--sample-name takes N=NAME with N from 1 to 8, not \"" + value + "\"";
            else if (name.length() > SampleLoader::maxNameLength)
                error = "a sample name is at most 8 characters, not \"" + name + "\"";
            else
                options.sampleNames[(size_t) *slot] = name;

            if (error.isNotEmpty())
                return false;
        }

        return true;
    }

    bool takeTrims (const Arguments& arguments, ExportCommand::Options& options, juce::String& error)
    {
        for (const juce::String value : arguments.trim)
        {
            juce::String text;
            const auto slot = parseSlotAssignment (value, text);
            // Trim text is parsed only once a slot number was found. A bad slot or bad text both
            // end in the same usage message.
            const auto trim = slot ? TrimRequest::parse (text) : std::nullopt;

            if (! trim)
                error = "--trim takes N=START:END with N from 1 to 8 and times in seconds (0.12) or samples (5280s), "
                        "not \""
                      + value + "\"";
            else if (trim->endsBeforeItStarts())
                error = trimOption (*slot, *trim) + ": the end must come after the start";
            else
                options.trims[(size_t) *slot] = trim;

            if (error.isNotEmpty())
                return false;
        }

        for (const juce::String value : arguments.trimSilence)
        {
            // "all" sets one flag instead of marking each slot. describeBank and
            // warnAboutOptionsWithoutEffect test it alongside the per-slot flags.
            if (value == "all")
                options.trimSilenceOfAll = true;
            else if (value.length() == 1 && value.containsOnly ("12345678"))
                options.trimSilence[(size_t) (value.getIntValue() - 1)] = true;
            else
            {
                error = "--trim-silence takes a slot number from 1 to 8 or all, not \"" + value + "\"";
                return false;
            }
        }

        if (const auto level = lastOf (arguments.silenceThreshold))
        {
            // One leading '-' is set aside so the plain-decimal check sees only digits: "-48" is
            // checked as "48". A '+' sign or a second '-' fails.
            const auto magnitude = level->startsWithChar ('-') ? level->substring (1) : *level;
            // The value is read from the full text, sign included, so "-48" gives -48 dB to
            // compare with the allowed range.
            const auto decibels = level->getFloatValue();

            if (! isPlainDecimal (magnitude) || decibels < ExportCommand::quietestSilenceThreshold
                || decibels > ExportCommand::loudestSilenceThreshold)
            {
                error = "--silence-threshold takes a level from -120 to 0 dBFS, such as -48, not \"" + *level + "\"";
                return false;
            }

            options.silenceThreshold = decibels;
            // The text as typed is kept so that messages echo it exactly. silenceThresholdText
            // falls back to the rounded number when none was given.
            options.silenceThresholdGiven = *level;
        }

        return true;
    }

    // Runs after takeSlotSettings, so clearedSlots is already filled when a file is checked
    // against it.
    bool takeFiles (const Arguments& arguments, ExportCommand::Options& options, juce::String& error)
    {
        for (const juce::String argument : arguments.files)
        {
            juce::String path;
            const auto slot = parseSlotAssignment (argument, path);

            // "3=" has a slot but no path and is refused here.
            if (! slot || path.isEmpty())
                error = "expected N=FILE with N from 1 to 8, not \"" + argument + "\"";
            else if (options.files[(size_t) *slot] != juce::File())
                error = "slot " + juce::String (*slot + 1) + " is given twice";
            else if (options.clearedSlots[(size_t) *slot])
                error = "slot " + juce::String (*slot + 1) + " is both loaded and cleared";
            else
                options.files[(size_t) *slot] = fileFromArgument (path);

            if (error.isNotEmpty())
                return false;
        }

        return true;
    }

    // The steps run in order, and the first one that fails stops the chain, so error holds exactly
    // one message. takeFiles must come after takeSlotSettings because it reads the cleared slots.
    std::optional<ExportCommand::Options> optionsFrom (const Arguments& arguments, juce::String& error)
    {
        ExportCommand::Options options;
        options.showHelp = arguments.help;
        options.showVersion = arguments.version;
        options.replace = arguments.replace;

        if (! takeBankDetails (arguments, options, error)
            || ! takeFolder (arguments.out, "--out", "a folder", options.outputFolder, error)
            || ! takeFolder (arguments.from, "--from", "a bank folder", options.fromBank, error)
            || ! takeResampler (arguments, options, error) || ! takeLevels (arguments, options, error)
            || ! takeSlotSettings (arguments, options, error) || ! takeTrims (arguments, options, error)
            || ! takeFiles (arguments, options, error))
            return std::nullopt;

        // Arguments are checked before this, so --help together with a broken argument is still a
        // usage error. Only a missing --out is excused by --help or --version.
        if (arguments.out.empty() && ! options.showHelp && ! options.showVersion)
        {
            error = "--out FOLDER is needed";
            return std::nullopt;
        }

        return options;
    }
}

namespace
{
    // --from's bank: its number, name and samples, each slot's unless it is cleared. The folder's problems are
    // told, but not fatal: a slot that can't be taken is left empty, as the window reopens it.
    bool startFromEarlierBank (const ExportCommand::Options& options, BankRequest& request, juce::OutputStream& err)
    {
        // A folder that can't be read as a bank at all is the only fatal case. Its listed problems
        // are printed and the run goes on.
        const auto folder = BankFolder::read (options.fromBank);

        if (! folder)
        {
            err << ExportCommand::programName << ": " << options.fromBank.getFullPathName()
                << " is not a bank folder\n";
            return false;
        }

        for (const auto& problem : folder->problems)
            err << ExportCommand::programName << ": " << problem << "\n";

        request.bankNumber = folder->bankNumber;
        request.bankName = folder->bankName;
        request.reopenedFrom = options.fromBank;

        for (size_t i = 0; i < request.slots.size(); ++i)
        {
            // Records which slots the folder held, including slots that --clear is emptying, so
            // the request knows what the folder had.
            request.reopenedSlots[i] = folder->samples[i].has_value();

            // A cleared slot keeps its default, empty SlotRequest.
            if (const auto& sample = folder->samples[i]; sample && ! options.clearedSlots[i])
            {
                request.slots[i].file = sample->file;
                request.slots[i].sampleName = sample->name;
                request.slots[i].origin = SlotRequest::Origin::reopenedBank;
            }
        }

        return true;
    }

    // --from's bank, with --bank and --name over it; without --from, the defaults or what they say. Each slot
    // holds the file given for it, or the earlier bank's sample, with the slot's options.
    std::optional<BankRequest> describeBank (const ExportCommand::Options& options, juce::OutputStream& err)
    {
        // Fails only when --from names something that is not a bank folder.
        BankRequest request;
        const auto fromBank = options.fromBank != juce::File();

        if (fromBank && ! startFromEarlierBank (options, request, err))
            return std::nullopt;

        // An explicit --bank wins over the --from bank's number. Without --from, the option's
        // value is used, whether given or default.
        if (options.bankNumberGiven || ! fromBank)
            request.bankNumber = options.bankNumber;

        if (options.bankNameGiven || ! fromBank)
            request.bankName = options.bankName;

        request.levels = options.levels;

        for (size_t i = 0; i < request.slots.size(); ++i)
        {
            auto& slot = request.slots[i];

            // A file given on the command line replaces the slot whole, so the reopened sample's
            // name and origin are dropped with it.
            if (const auto& file = options.files[i]; file != juce::File())
            {
                slot = {};

                // A file with the wrong extension or that doesn't exist leaves the slot empty.
                // reportLoads later explains why, using options.files.
                if (SampleLoader::hasAcceptedExtension (file) && file.existsAsFile())
                    slot.file = file;
            }

            // Slots without --channel or --gain take the left channel and 0 dB.
            slot.channel = options.channels[i].value_or (ChannelChoice::left);
            slot.gainDecibels = options.gains[i].value_or (0.0f);
            slot.trim = options.trims[i];

            // The threshold is attached only to the slots that trim silence; other slots keep no
            // threshold.
            if (options.trimSilenceOfAll || options.trimSilence[i])
                slot.trimSilenceBelow = options.silenceThreshold;

            // A given sample name overrides the one taken from --from's bank; otherwise that name,
            // or none, stays.
            if (options.sampleNames[i])
                slot.sampleName = options.sampleNames[i];
        }

        // Replaced, the bank folder is the bank's own, as a bank taken back into the folder it came from.
        if (options.replace)
        {
            // The target bank folder is treated as the bank's own, with every slot counted as
            // reopened. This is how slots the request leaves empty come to be removed there, as
            // --replace's help describes.
            request.reopenedFrom = BankExporter::bankFolder (options.outputFolder, request.bankNumber);
            request.reopenedSlots.fill (true);
        }

        return request;
    }

    // Why a file given for a slot could not be loaded, or nothing when it was.
    juce::String loadFailure (const juce::File& file, const std::optional<SlotLoad>& load)
    {
        // The first two checks mirror describeBank's filter, so they explain why a slot was left
        // empty before any load.
        if (! SampleLoader::hasAcceptedExtension (file))
            return "is not a " + InputFormats::extensionsInWords() + " file";

        if (! file.existsAsFile())
            return "does not exist";

        // Reached when the load was attempted but gave nothing usable.
        if (! load || ! load->succeeded())
            return "can't be read as audio";

        return {};
    }

    juce::String silenceThresholdText (const ExportCommand::Options& options)
    {
        // Example: with no --silence-threshold, the default is rounded and printed as a whole
        // number.
        return options.silenceThresholdGiven.value_or (juce::String (juce::roundToInt (options.silenceThreshold)));
    }

    // False when a file given for a slot couldn't be loaded, after saying which. A trim that doesn't fit its
    // file is a usage error, told in trimProblems.
    bool reportLoads (const ExportCommand::Options& options, const BankBuild::Outcome& built,
                      juce::StringArray& trimProblems, juce::OutputStream& err)
    {
        // Only a failed file from the command line clears this. A failed sample from --from is
        // printed but does not stop the export.
        auto allLoaded = true;

        for (int i = 0; i < BankContents::numSlots; ++i)
        {
            const auto& file = options.files[(size_t) i];
            const auto& load = built.loads[(size_t) i];

            // A given file that failed is reported once, and the slot is skipped.
            if (file != juce::File())
            {
                if (const auto failure = loadFailure (file, load); failure.isNotEmpty())
                {
                    err << ExportCommand::programName << ": slot " << (i + 1) << ": " << file.getFullPathName() << " "
                        << failure << "\n";
                    allLoaded = false;
                    continue;
                }
            }

            // A slot without a given file that still failed came from the --from bank; its own
            // problem text is printed.
            if (load && ! load->succeeded() && file == juce::File())
                err << ExportCommand::programName << ": slot " << (i + 1) << ": " << load->problem << "\n";

            if (! load || ! load->succeeded())
                continue;

            // Trim problems are collected rather than printed, so run() can report them all
            // together as one usage error.
            if (load->trimProblem.isNotEmpty())
                trimProblems.add (trimOption (i, *options.trims[(size_t) i]) + ": " + load->trimProblem);

            // A warning, not a failure: the slot is exported untrimmed.
            if (load->foundNoSound)
                err << ExportCommand::programName << ": warning: slot " << (i + 1) << ": "
                    << load->identity.file.getFileName() << " has nothing above " << silenceThresholdText (options)
                    << " dBFS, so --trim-silence changes nothing\n";
        }

        return allLoaded;
    }

    // Options that name a slot but can't change what it exports. The bank is still written: a script that
    // passes the same options for every file should not fail on a mono one.
    void warnAboutOptionsWithoutEffect (const ExportCommand::Options& options, const BankContents& bank,
                                        juce::OutputStream& err)
    {
        // Warnings go to err only and never change the exit status.
        const auto warn = [&err] (const juce::String& text)
        { err << ExportCommand::programName << ": warning: " << text << "\n"; };

        for (int i = 0; i < BankContents::numSlots; ++i)
        {
            const auto& slot = bank.slots[(size_t) i];
            const auto number = juce::String (i + 1);

            // --channel is reported both for an empty slot and for a mono one, since it can only
            // pick from two or more channels.
            if (const auto& channel = options.channels[(size_t) i])
            {
                const auto option = "--channel " + number + "=" + toString (*channel);

                if (! slot.isLoaded())
                    warn ("slot " + number + " has no file, so " + option + " changes nothing");
                else if (slot.measured.numChannels < 2)
                    warn ("slot " + number + ": " + slot.getFile().getFileName() + " is mono, so " + option
                          + " changes nothing");
            }

            // --gain, --sample-name, --trim and --trim-silence are reported only for empty slots;
            // on a loaded slot they always apply.
            if (const auto& gain = options.gains[(size_t) i]; gain && ! slot.isLoaded())
                warn ("slot " + number + " has no file, so --gain " + number + "=" + juce::String (*gain)
                      + " changes nothing");

            if (const auto& name = options.sampleNames[(size_t) i]; name && ! slot.isLoaded())
                warn ("slot " + number + " has no file, so --sample-name " + number + "=" + *name + " is left out");

            if (const auto& trim = options.trims[(size_t) i]; trim && ! slot.isLoaded())
                warn ("slot " + number + " has no file, so " + trimOption (i, *trim) + " changes nothing");

            if (options.trimSilence[(size_t) i] && ! slot.isLoaded())
                warn ("slot " + number + " has no file, so --trim-silence " + number + " changes nothing");
        }

        // True when silence trimming is asked for any slot, either through "all" or through one
        // slot's flag.
        const auto trimsSilence = options.trimSilenceOfAll
                               || std::find (options.trimSilence.begin(), options.trimSilence.end(), true)
                                      != options.trimSilence.end();

        // Uses the text as typed, so the warning repeats exactly what was given.
        if (options.silenceThresholdGiven && ! trimsSilence)
            warn ("--silence-threshold " + *options.silenceThresholdGiven + " changes nothing without --trim-silence");
    }

    // Set from a signal handler: only a lock-free atomic may be touched there.
    std::atomic<int> stopSignal { 0 };
    // Points at the exporter on exportWithProgress's stack, and only while exportBank runs. It is
    // cleared before that exporter goes out of scope.
    std::atomic<BankExporter*> runningExport { nullptr };
    static_assert (std::atomic<int>::is_always_lock_free && std::atomic<BankExporter*>::is_always_lock_free);

    // SIGINT, signal 2, gives 130, and SIGTERM, signal 15, gives 143, as the help's footer says.
    int stoppedStatus (juce::OutputStream& err)
    {
        err << ExportCommand::programName << ": stopped; the bank folder is as it was\n";
        return 128 + stopSignal.load();
    }

    int exportWithProgress (const ExportCommand::Options& options, const BankContents& contents,
                            juce::OutputStream& err, bool showProgress)
    {
        BankExporter exporter;
        exporter.setResampler (options.resampler);
        exporter.setDither (options.dither);
        // Starting at -1 makes the first progress report print even at 0%.
        int lastPercent = -1;

        // A stop reaches the export whenever it comes: one that came before it began too.
        runningExport = &exporter;

        // A stop that came before runningExport was set found no exporter to cancel, so it is
        // applied here. requestStop stores the signal before it reads the pointer, so a stop is
        // seen by one side or the other.
        if (stopSignal != 0)
            exporter.cancel();

        const auto progress = [&] (double fraction)
        {
            // Each report is rounded to a whole percent, so a fraction of 0.456 prints 46%.
            // Unchanged percentages are not printed again.
            const auto percent = juce::roundToInt (fraction * 100.0);

            if (showProgress && percent != lastPercent)
            {
                lastPercent = percent;
                // "\r" returns to the start of the line, so each percentage overwrites the last on
                // one terminal line.
                err << "\rExporting... " << percent << "%";
                err.flush();
            }
        };

        const auto result = exporter.exportBank (options.outputFolder, contents, progress);
        // Cleared as soon as the export returns, so a later signal can't reach an exporter that no
        // longer exists.
        runningExport = nullptr;

        // The newline ends the progress line only if one was printed, so nothing is added when
        // progress is off.
        if (showProgress && lastPercent >= 0)
            err << "\n";

        // A cancelled export left the bank folder unchanged, so the stopped message and 128 +
        // signal are returned.
        if (result.cancelled)
            return stoppedStatus (err);

        // Once the samples are being put in place, the export finishes: the card holds the bank as written.
        if (stopSignal != 0)
            err << ExportCommand::programName
                << ": the stop came too late to change anything: the bank was already being put in place\n";

        // A non-empty status means the export failed, and it is the message shown to the user.
        if (result.status.isNotEmpty())
        {
            err << ExportCommand::programName << ": " << result.status << "\n";
            return ExportCommand::failure;
        }

        // Written, but worth knowing: a silent channel, or slots an earlier export left in the bank.
        if (result.notice.isNotEmpty())
            err << ExportCommand::programName << ": " << result.notice << "\n";

        return ExportCommand::success;
    }
}

// Stores the signal before reading runningExport, pairing with exportWithProgress, which publishes
// the exporter before it checks stopSignal. Only lock-free atomics are touched, as a signal
// handler requires.
void ExportCommand::requestStop (int signalNumber) noexcept
{
    stopSignal = signalNumber;

    if (auto* const exporter = runningExport.load())
        exporter->cancel();
}

juce::String ExportCommand::usage()
{
    // declareOptions binds every option to an Arguments, so a throwaway one is needed just to
    // build the help text.
    Arguments unused;
    return juce::String (declareOptions (unused)->help());
}

std::optional<ExportCommand::Options> ExportCommand::parse (const juce::StringArray& args, juce::String& error)
{
    Arguments arguments;
    const auto parser = declareOptions (arguments);

    // The parser takes the arguments from the back.
    std::vector<std::string> reversed;

    // Counts down from the last argument, so reversed ends with the first one, where the parser
    // takes from.
    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());

    try
    {
        parser->parse (reversed);
    }
    catch (const CLI::ParseError& e)
    {
        // Every option takes the next argument whatever it looks like, so only the last one can lack a value.
        const auto last = args[args.size() - 1];
        // Only the last argument can lack a value, so "--out" at the end becomes "--out needs a
        // value". "--out=" carries its '=' and gets the parser's own message instead.
        const auto missingValue = dynamic_cast<const CLI::ArgumentMismatch*> (&e) != nullptr && last.startsWith ("-")
                               && ! last.containsChar ('=');
        error = missingValue ? last + " needs a value" : juce::String (e.what());
        return std::nullopt;
    }

    // The parser keeps a "--" among what it didn't take; what follows it went to the files.
    for (const auto& extra : parser->remaining())
    {
        // "--" is the one leftover allowed. Anything else the parser didn't take is an unknown
        // option.
        if (extra != "--")
        {
            // Only the name is shown, so "--colour=red" is reported as "unknown option --colour".
            error = "unknown option " + juce::String (extra).upToFirstOccurrenceOf ("=", false, false);
            return std::nullopt;
        }
    }

    return optionsFrom (arguments, error);
}

// The order is parse, help or version, describe the bank, load every slot, report, warn, and only
// then write. A failure at any step before writing leaves the bank folder untouched.
int ExportCommand::run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err,
                        bool showProgress)
{
    juce::String error;
    const auto options = parse (args, error);

    if (! options)
    {
        err << programName << ": " << error << "\n"
            << "Try '" << programName << " --help'.\n";
        return usageError;
    }

    // Help is checked before version, so with both given only the help is printed.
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

    // Each run starts with no stop recorded. Help and version answer before this, so a stop
    // doesn't affect them.
    stopSignal = 0;
    // Fails only when --from isn't a bank folder, and nothing has been written by then.
    const auto request = describeBank (*options, err);

    if (! request)
    {
        err << programName << ": nothing was written\n";
        return failure;
    }

    // Load everything first: a script must not get a bank with a hole in it.
    const auto built = BankBuild::run (*request);
    juce::StringArray trimProblems;

    // One slot whose given file failed stops the whole bank, so nothing is written.
    if (! reportLoads (*options, built, trimProblems, err))
    {
        err << programName << ": nothing was written\n";
        return failure;
    }

    // Only the files tell whether a trim fits them; it is still the command line that is wrong.
    if (! trimProblems.isEmpty())
    {
        err << programName << ": " << trimProblems.joinIntoString ("\n" + programName + ": ") << "\n"
            << "Try '" << programName << " --help'.\n";
        return usageError;
    }

    // The warnings come after loading because telling a mono source apart needs the measured
    // channel count.
    warnAboutOptionsWithoutEffect (*options, built.contents, err);

    // The loads can't be stopped halfway, but nothing is written after a stop during them.
    if (stopSignal != 0)
        return stoppedStatus (err);

    // From here a stop is handled inside exportWithProgress, through runningExport.
    return exportWithProgress (*options, built.contents, err, showProgress);
}

} // namespace Vesk
