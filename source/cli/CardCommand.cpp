/*
 * Parses a command line for the card tool with CLI11 and runs the single subcommand chosen against
 * a card folder: list, check (with optional fixing), move, copy, remove, backup, restore or build.
 * run declares every option into one Arguments record and parses it. It then hands the
 * subcommand's name and that record to Command, which checks each value in the tool's own words
 * and calls the card engine, printing results to out and diagnostics and progress to err. A stop
 * from a signal handler goes through requestStop into file-scope atomics: the stop flag, the
 * signal number, and pointers to whichever engine object StoppableBy has registered for its
 * lifetime. ForgetStopAtEnd clears the flag and number as run returns, so a stop counts only for
 * the run it came in.
 */
#include "cli/CardCommand.h"

#include "bank/card/CardBackup.h"
#include "bank/card/CardBankFolders.h"
#include "bank/card/CardBankOperations.h"
#include "bank/card/CardBuild.h"
#include "bank/card/CardCheck.h"
#include "bank/card/CardFix.h"
#include "bank/card/CardFolder.h"
#include "bank/writing/BankExporter.h"

#include <CLI/CLI.hpp>

#include <atomic>

namespace Vesk
{
namespace
{
    // The arguments as the parser collects them; their values are checked afterwards, in the tool's words.
    struct Arguments
    {
        // first defaults to "1", so build starts at bank 1 without --first. Bank numbers stay
        // strings here so that bankNumber can reject bad text with the tool's own message rather
        // than the parser's.
        std::string card, file, otherCard, from, to, number, source, first { "1" }, report;
        // Filled by restore's repeated --bank; left empty when no --bank is given.
        std::vector<std::string> banks;
        bool fix = false, json = false, quick = false, swap = false, replace = false, dryRun = false;
    };

    // Shared by every CARD positional and by folder's usage error, so both describe CARD in the
    // same words.
    const std::string cardHelp = "the folder that holds the bank folders (\"Bank 1\" to \"Bank 99\")";

    // card is the same lambda the other subcommands use, called after SOURCE is added, so build
    // takes its positionals as SOURCE then CARD.
    void declareBuild (CLI::App& build, Arguments& arguments, const std::function<void (CLI::App&)>& card)
    {
        build.add_option ("SOURCE", arguments.source, "the folder whose folders of audio files become banks")
            ->required()
            ->type_name ("");
        card (build);
        build.add_option ("--first", arguments.first, "the first bank's number, 1 to 99 (default 1)")->type_name ("N");
        build.add_flag ("--replace", arguments.replace,
                        "let a bank take a number in use, replacing that bank;\n"
                        "otherwise numbers in use are passed over");
        build.add_flag ("--dry-run", arguments.dryRun, "print the plan and write nothing");
        build.add_option ("--report", arguments.report, "write what became of each file into a CSV file")
            ->type_name ("FILE.csv");
        build.footer ("Each folder of SOURCE that holds audio files becomes a bank, named after the folder (its\n"
                      "first 8 characters). Its files fill slots 1 to 8 in the order of a leading number in their\n"
                      "names when they all have one (\"1 kick.wav\", \"02_snare.wav\"), otherwise by name. The plan\n"
                      "is printed first, with every file left out and every name changed; then each bank is\n"
                      "written as an export writes it, all or nothing.");
    }

    // Every subcommand writes into the one record, which works because exactly one subcommand is
    // parsed per run. run calls this with a live record; usage calls it with a throwaway one.
    std::unique_ptr<CLI::App> declareOptions (Arguments& arguments)
    {
        const auto name = CardCommand::programName.toStdString();
        auto app = std::make_unique<CLI::App> ("Shows, checks and fixes a card of sample banks, and moves, copies,\n"
                                               "removes, backs up and restores its banks.",
                                               name);
        app->set_help_flag ("-h,--help", "show this help");
        app->set_version_flag ("--version", name + " " + CardCommand::version.toStdString(), "show the version");
        // Exactly one subcommand must be given, so after a successful parse get_subcommands() in
        // run always has one to return.
        app->require_subcommand (1);
        app->get_formatter()->column_width (24);

        // Adds the required CARD positional; each subcommand calls it at the place CARD should
        // take among its positionals.
        const auto card = [&] (CLI::App& command)
        { command.add_option ("CARD", arguments.card, cardHelp)->required()->type_name (""); };

        // The "1 to 99" in this help is not enforced by the parser but later by bankNumber.
        const auto number = [&] (CLI::App& command, const char* what, std::string& value, const std::string& text)
        { command.add_option (what, value, text + ", 1 to 99")->required()->type_name (""); };

        auto* list = app->add_subcommand ("list", "show each bank: its number, name and samples, and the free space");
        card (*list);

        auto* check = app->add_subcommand ("check", "find what the sampler would skip, misplay or not show");
        card (*check);
        check->add_flag ("--fix", arguments.fix,
                         "apply every safe fix, then check again: junk and leftovers are\n"
                         "removed, stray samples and files go to the trash, samples in the\n"
                         "wrong format are converted in place as an export writes them");
        check->add_flag ("--json", arguments.json,
                         "print the findings as one JSON object: \"findings\" holds, for\n"
                         "each, kind, bank, slot, file, text and fix (null where none)");
        check->add_flag ("--quick", arguments.quick,
                         "read only each sample's header: moments for a full card, but a\n"
                         "silent sample or one that can't be read to its end goes unseen");
        check->footer ("Exit status: 0 when the card is clean, 1 when something was found (after --fix: something\n"
                       "was left), 2 for a usage error, 130 or 143 when SIGINT or SIGTERM stopped it.");

        auto* move = app->add_subcommand ("move", "give a bank another number");
        card (*move);
        number (*move, "FROM", arguments.from, "the bank's number");
        number (*move, "TO", arguments.to, "its new number");
        move->add_flag ("--swap", arguments.swap, "when TO is in use, the two banks swap numbers");

        auto* copy = app->add_subcommand ("copy", "copy a bank to another number, on this card or another");
        card (*copy);
        number (*copy, "FROM", arguments.from, "the bank's number");
        number (*copy, "TO", arguments.to, "the copy's number");
        copy->add_option ("--to-card", arguments.otherCard, "the card the copy goes to (default: CARD)")
            ->type_name ("OTHER");

        auto* remove = app->add_subcommand ("remove", "move a bank to the trash");
        card (*remove);
        number (*remove, "N", arguments.number, "the bank's number");

        auto* backup = app->add_subcommand ("backup", "back up every bank of the card into one file");
        card (*backup);
        backup->add_option ("FILE", arguments.file, "the backup file (a zip), replaced if it is there")
            ->required()
            ->type_name ("");

        auto* restore = app->add_subcommand ("restore", "restore the banks of a backup onto a card");
        // FILE is added before CARD, so restore takes FILE CARD, the reverse of backup's CARD
        // FILE.
        restore->add_option ("FILE", arguments.file, "a backup that kelpo-card backup made")
            ->required()
            ->type_name ("");
        card (*restore);
        // expected (1) with allow_extra_args (false) makes each --bank take one value, so "--bank
        // 3 5" does not swallow 5. take_all keeps the values of every repeat, in order.
        restore
            ->add_option ("--bank", arguments.banks,
                          "restore only bank N (repeat for more); each bank\n"
                          "restored takes the place of the card's bank of its number")
            ->type_name ("N")
            ->expected (1)
            ->allow_extra_args (false)
            ->take_all();

        declareBuild (*app->add_subcommand ("build", "make a bank of each folder of audio files"), arguments, card);

        app->footer ("Each change to the card is all or nothing: a stop or a kill at any moment leaves the\n"
                     "card as it was or the change made whole.\n"
                     "\n"
                     "Exit status: 0 when it was done (check: the card is clean), 1 when it was refused or\n"
                     "failed (check: something was found), 2 for a usage error, 130 or 143 when SIGINT or\n"
                     "SIGTERM stopped it before it changed the card. '"
                     + name + " SUBCOMMAND --help' tells more.");
        return app;
    }

    // Example: "~/Samples" becomes Samples in the user's home folder, and "~" alone becomes the
    // home folder itself, since substring (2) is empty. Any other path is resolved from the
    // current working directory.
    juce::File fileFromArgument (const juce::String& path)
    {
        if (path == "~" || path.startsWith ("~/"))
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (path.substring (2));

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Set from a signal handler: only lock-free atomics may be touched there.
    std::atomic<int> stopSignal { 0 };
    // Also passed by address to CardFolder::read, CardCheck::run and CardFix::apply, which read
    // the stop from it directly rather than through a cancel call.
    std::atomic<bool> stopAsked { false };
    // Each pointer points at the engine object now running, or is null; requestStop cancels
    // through whichever is set.
    std::atomic<CardBankOperations*> runningOperations { nullptr };
    std::atomic<CardBackup*> runningBackup { nullptr };
    std::atomic<CardBuild*> runningBuild { nullptr };
    // Checked at compile time, so a platform where these atomics would need a lock fails to build.
    static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<CardBankOperations*>::is_always_lock_free
                   && std::atomic<CardBackup*>::is_always_lock_free && std::atomic<CardBuild*>::is_always_lock_free);

    // A stop reaches the engine's operation whenever it comes: one that came before it began too.
    template <typename Operation>
    class StoppableBy
    {
    public:
        // The pointer is stored before stopAsked is read. A stop that sets stopAsked after the
        // store finds the pointer in requestStop, and one that set it before is seen here, so no
        // stop falls between the two.
        StoppableBy (std::atomic<Operation*>& runningOne, Operation& operation)
            : running (runningOne)
        {
            running = &operation;

            if (stopAsked)
                operation.cancel();
        }

        // Each StoppableBy is declared after the object it guards, so it is destroyed first and
        // the pointer is cleared before that object goes.
        ~StoppableBy() { running = nullptr; }

    private:
        std::atomic<Operation*>& running;
        JUCE_DECLARE_NON_COPYABLE (StoppableBy)
    };

    // "Checking... 45%" on a terminal, rewritten in place; nothing at all into a pipe or a file.
    class ProgressLine
    {
    public:
        // When show is false, callback gives an empty function and nothing is ever written to the
        // stream.
        ProgressLine (juce::OutputStream& stream, bool show, const juce::String& what)
            : err (stream),
              shown (show),
              label (what)
        {
        }

        ~ProgressLine() { end(); }

        // The lambda captures this, so the ProgressLine must outlive every use of the callback;
        // each caller keeps it in the scope of the call it feeds.
        std::function<void (double)> callback()
        {
            if (! shown)
                return {};

            return [this] (double fraction)
            {
                // Example: a fraction of 0.456 gives roundToInt (45.6) = 46; a fraction below 0 or
                // above 1 is clamped to 0% or 100%.
                const auto percent = juce::jlimit (0, 100, juce::roundToInt (fraction * 100.0));

                // Only a change of whole percent is written, so any number of reports costs at
                // most 101 writes.
                if (percent != lastPercent)
                {
                    lastPercent = percent;
                    err << "\r" << label << "... " << percent << "%";
                    err.flush();
                }
            };
        }

        // Ends the line only if something was shown, then resets, so the destructor's later call
        // adds no second newline. Callers call it before their own output so that output starts on
        // a fresh line.
        void end()
        {
            if (lastPercent >= 0)
                err << "\n";

            lastPercent = -1;
        }

    private:
        juce::OutputStream& err;
        const bool shown;
        const juce::String label;
        int lastPercent = -1;
        JUCE_DECLARE_NON_COPYABLE (ProgressLine)
    };

    // What a subcommand was given, checked.
    class Command
    {
    public:
        // arguments is held by reference, so the record must outlive the Command; run's local
        // record does.
        Command (const juce::String& commandName, const Arguments& given, juce::OutputStream& outStream,
                 juce::OutputStream& errStream, bool progress)
            : name (commandName),
              arguments (given),
              out (outStream),
              err (errStream),
              showProgress (progress)
        {
        }

        // Dispatches on the subcommand's name. The parser accepts only declared subcommands, so
        // the only one left for the final return is restore.
        int run()
        {
            if (name == "list")
                return list();

            if (name == "check")
                return check();

            if (name == "move" || name == "copy" || name == "remove")
                return bankOperation();

            if (name == "backup")
                return backUp();

            if (name == "build")
                return build();

            return restore();
        }

    private:
        // Prints the message with a pointer to this subcommand's own help, and gives the
        // usage-error status.
        int usageError (const juce::String& message) const
        {
            err << CardCommand::programName << ": " << message << "\n"
                << "Try '" << CardCommand::programName << " " << name << " --help'.\n";
            return CardCommand::usageError;
        }

        int refused (const juce::String& message) const
        {
            err << CardCommand::programName << ": " << message << "\n";
            return CardCommand::failure;
        }

        // A signal gives 128 plus its number: SIGINT (2) gives 130, and SIGTERM (15) gives 143. A
        // stop recorded without a signal number gives plain failure.
        int stopped (const juce::String& what) const
        {
            err << CardCommand::programName << ": stopped; " << what << "\n";
            const auto signalNumber = stopSignal.load();
            return signalNumber != 0 ? 128 + signalNumber : CardCommand::failure;
        }

        // On a bad path this prints the usage error itself and returns nullopt, so callers need
        // only return usageError. An empty path is shown as "" so the message still names
        // something.
        std::optional<juce::File> folder (const std::string& path, const juce::String& what)
        {
            const auto folderFile = fileFromArgument (path);

            if (path.empty() || ! folderFile.isDirectory())
            {
                usageError ((path.empty() ? juce::String ("\"\"") : juce::String (path)) + " is not a folder; " + what
                            + " is " + cardHelp);
                return std::nullopt;
            }

            return folderFile;
        }

        // Only text that isLegalBankNumber accepts reaches getIntValue, which would otherwise read
        // text such as "abc" as 0.
        std::optional<int> bankNumber (const std::string& text, const juce::String& what)
        {
            if (! BankExporter::isLegalBankNumber (text))
            {
                usageError (what + " must be a bank number from 1 to 99, not \"" + juce::String (text) + "\"");
                return std::nullopt;
            }

            return juce::String (text).getIntValue();
        }

        int list()
        {
            const auto card = folder (arguments.card, "CARD");

            if (! card)
                return CardCommand::usageError;

            ProgressLine progress (err, showProgress, "Reading");
            // An empty result means the card folder couldn't be read. stopped is set when
            // stopAsked ended the reading early.
            const auto read = CardFolder::read (*card, progress.callback(), &stopAsked);
            progress.end();

            if (! read)
                return refused (card->getFullPathName() + " can't be read; check that you may open it");

            if (read->stopped)
                return stopped ("nothing was changed");

            // An empty card is reported this way and still gets the free-space line below.
            if (read->banks.empty())
                out << "No bank folders (\"Bank 1\" to \"Bank 99\") in " << card->getFullPathName() << "\n";

            for (const auto& line : read->describe())
                out << line << "\n";

            out << read->describeSpace() << "\n";
            return CardCommand::success;
        }

        // With --quick only the headers are read. The progress line ends as this returns, before
        // any report is printed.
        CardCheck::Result checkCard (const juce::File& card) const
        {
            ProgressLine progress (err, showProgress, "Checking");
            const auto depth = arguments.quick ? CardCheck::Depth::headers : CardCheck::Depth::wholeSamples;
            return CardCheck::run (card, depth, progress.callback(), &stopAsked);
        }

        int report (const CardCheck::Result& result) const
        {
            if (arguments.json)
                out << juce::JSON::toString (result.toJson()) << "\n";
            else
                for (const auto& line : result.describe())
                    out << line << "\n";

            // The status depends only on whether there are findings, so the text and JSON modes
            // give the same exit code.
            return result.findings.empty() ? CardCommand::success : CardCommand::failure;
        }

        int check()
        {
            const auto card = folder (arguments.card, "CARD");

            if (! card)
                return CardCommand::usageError;

            const auto result = checkCard (*card);

            if (! result.card)
                return refused (card->getFullPathName() + " can't be read; check that you may open it");

            if (result.stopped)
                return stopped ("nothing was changed");

            // Most likely a bank folder given for the card, whose check would find nothing.
            if (result.card->banks.empty())
                err << CardCommand::programName << ": there is no bank folder (\"Bank 1\" to \"Bank 99\") in "
                    << card->getFullPathName() << "; CARD is the folder that holds them\n";

            // Only findings that carry a fix are applied; the rest are left for the second check
            // to report.
            std::vector<CardFinding> fixable;
            std::copy_if (result.findings.begin(), result.findings.end(), std::back_inserter (fixable),
                          [] (const CardFinding& finding) { return finding.hasFix(); });

            // Without --fix, or with nothing to fix, the first check is the final report and
            // decides the status.
            if (! arguments.fix || fixable.empty())
                return report (result);

            // With --json, stdout holds only the second check's object; the fixes are told on stderr.
            auto& told = arguments.json ? err : out;
            // Example: 3 fixable out of 5 findings prints "Fixing 3 of 5 findings:". The plural is
            // chosen on the total, so a single finding reads "Fixing 1 of 1 finding:".
            told << "Fixing " << (int) fixable.size() << " of " << (int) result.findings.size()
                 << (result.findings.size() == 1 ? " finding:\n" : " findings:\n");

            for (const auto& finding : fixable)
                told << "  " << finding.describe() << "\n";

            // The lambda gives the ProgressLine its own scope, so the "Fixing" line ends before
            // "Done:" is printed.
            const auto fixed = [&]
            {
                ProgressLine progress (err, showProgress, "Fixing");
                return CardFix::apply (*card, fixable, progress.callback(), &stopAsked);
            }();

            if (! fixed.done.isEmpty())
                told << "Done:\n";

            for (const auto& line : fixed.done)
                told << "  " << line << "\n";

            // Failures always go to err, even in text mode, after the list of what was done.
            for (const auto& line : fixed.failures)
                err << CardCommand::programName << ": " << line << "\n";

            if (fixed.stopped)
                return stopped ("the fixes told as done were made; the rest of the card is as it was");

            // The card is checked again from the start, and this second result alone is reported
            // and decides the exit status.
            told << "Checked again:\n";
            const auto again = checkCard (*card);

            if (! again.card)
                return refused (card->getFullPathName() + " can't be read any more; check the card");

            if (again.stopped)
                return stopped ("the fixes were made, the second check was not");

            return report (again);
        }

        // Prints an operation's outcome, and gives the exit status.
        int finish (const CardOutcome& outcome, const juce::String& doneText) const
        {
            // A cancelled operation left the card unchanged, so it exits as stopped.
            if (outcome.cancelled)
                return stopped ("the card is as it was");

            // A stop that came while the change was already being made is told here. The outcome
            // is still handled as done below.
            if (outcome.stoppedTooLate || (outcome.done && stopAsked))
                err << CardCommand::programName
                    << ": the stop came too late to change anything: the card was already being changed, "
                       "so the change was finished\n";

            // outcome.status carries the engine's reason, printed as the refusal.
            if (! outcome.done)
                return refused (outcome.status);

            for (const auto& notice : outcome.notices)
                err << CardCommand::programName << ": " << notice << "\n";

            out << doneText << "\n";
            return CardCommand::success;
        }

        int bankOperation()
        {
            const auto card = folder (arguments.card, "CARD");

            if (! card)
                return CardCommand::usageError;

            CardBankOperations operations (*card);
            // Registered before the numbers are checked, so a stop from here on reaches
            // operations, or is caught at once if it already came.
            const StoppableBy stoppable (runningOperations, operations);

            if (name == "remove")
            {
                const auto number = bankNumber (arguments.number, "N");

                if (! number)
                    return CardCommand::usageError;

                const auto outcome = operations.remove (*number);
                return finish (outcome, "Bank " + juce::String (*number) + " was moved to the trash");
            }

            const auto from = bankNumber (arguments.from, "FROM");
            // TO is checked only when FROM was valid, so a command with two bad numbers prints one
            // usage error.
            const auto to = from ? bankNumber (arguments.to, "TO") : std::nullopt;

            if (! to)
                return CardCommand::usageError;

            const auto fromText = "Bank " + juce::String (*from), toText = "Bank " + juce::String (*to);
            ProgressLine progress (err, showProgress, name == "copy" ? "Copying" : "Moving");

            if (name == "move")
            {
                // Decided before the move, since afterwards the folder at TO would be the moved
                // bank. It only chooses the message: "Bank 3 and Bank 7 swapped numbers" when
                // --swap meets a used TO, otherwise "Bank 3 is now Bank 7".
                const auto swaps = arguments.swap && ! CardBankFolders::withNumber (*card, *to).empty();
                const auto outcome = operations.move (*from, *to, arguments.swap, progress.callback());
                progress.end();
                return finish (outcome, swaps ? fromText + " and " + toText + " swapped numbers"
                                              : fromText + " is now " + toText);
            }

            // The copy goes to this card unless --to-card names another. A target equal to CARD is
            // passed as an empty juce::File and not named in the message.
            auto target = *card;

            if (! arguments.otherCard.empty())
            {
                const auto other = folder (arguments.otherCard, "--to-card");

                if (! other)
                    return CardCommand::usageError;

                target = *other;
            }

            const auto outcome = operations.copy (*from, *to, target == *card ? juce::File() : target,
                                                  progress.callback());
            progress.end();
            return finish (outcome, fromText + " was copied to " + toText
                                        + (target == *card ? juce::String() : " on " + target.getFullPathName()));
        }

        int backUp()
        {
            const auto card = folder (arguments.card, "CARD");

            if (! card)
                return CardCommand::usageError;

            const auto file = fileFromArgument (arguments.file);

            // An existing file is let through to be replaced; only an empty path or a folder is
            // refused.
            if (arguments.file.empty() || file.isDirectory())
                return usageError ("FILE must be the backup file to write, not a folder");

            CardBackup backup;
            const StoppableBy stoppable (runningBackup, backup);
            ProgressLine progress (err, showProgress, "Backing up");
            const auto outcome = backup.backUp (*card, file, progress.callback());
            progress.end();
            return finish (outcome, "The card's banks were backed up to " + file.getFullPathName());
        }

        int restore()
        {
            // FILE is checked before CARD, matching the order of the positionals.
            const auto file = fileFromArgument (arguments.file);

            if (arguments.file.empty() || ! file.existsAsFile())
                return usageError ((arguments.file.empty() ? juce::String ("\"\"") : juce::String (arguments.file))
                                   + " is not a file; FILE is a backup that " + CardCommand::programName
                                   + " backup made");

            const auto card = folder (arguments.card, "CARD");

            if (! card)
                return CardCommand::usageError;

            juce::Array<int> banks;

            for (const auto& text : arguments.banks)
            {
                const auto number = bankNumber (text, "--bank");

                if (! number)
                    return CardCommand::usageError;

                // Duplicates are dropped: "--bank 3 --bank 3 --bank 5" gives [3, 5] and the
                // message "Bank 3, Bank 5 were restored onto …". An empty list is told as "The
                // backup's banks were".
                banks.addIfNotAlreadyThere (*number);
            }

            CardBackup backup;
            const StoppableBy stoppable (runningBackup, backup);
            ProgressLine progress (err, showProgress, "Restoring");
            const auto outcome = backup.restore (file, *card, banks, progress.callback());
            progress.end();

            juce::StringArray names;

            for (const auto number : banks)
                names.add ("Bank " + juce::String (number));

            return finish (outcome,
                           (banks.isEmpty() ? juce::String ("The backup's banks were")
                                            : names.joinIntoString (", ") + (banks.size() == 1 ? " was" : " were"))
                               + " restored onto " + card->getFullPathName());
        }

        int build()
        {
            const auto source = fileFromArgument (arguments.source);

            if (arguments.source.empty() || ! source.isDirectory())
                return usageError (
                    juce::String (arguments.source).quoted()
                    + " is not a folder; SOURCE is the folder whose folders of audio files become banks");

            const auto card = folder (arguments.card, "CARD");
            // --first is checked only when CARD was valid; whichever check failed has already
            // printed its message.
            const auto first = card ? bankNumber (arguments.first, "--first") : std::nullopt;

            if (! first)
                return CardCommand::usageError;

            CardBuild building;
            const StoppableBy stoppable (runningBuild, building);
            auto plan = CardBuild::plan (source, *card, { *first, arguments.replace });

            {
                // The inner block ends the "Loading" line before the plan is printed.
                ProgressLine progress (err, showProgress, "Loading");
                building.load (plan, progress.callback());
            }

            // load is given no stop flag, so stopAsked is checked afterwards; nothing has been
            // written to the card at this point.
            if (stopAsked)
                return stopped ("nothing was written");

            for (const auto& line : plan.describe())
                out << line << "\n";

            // The plan is printed even when it holds no bank, so the files left out are shown
            // before the refusal.
            if (plan.banks.empty())
                return refused ("no folder of " + source.getFullPathName() + " holds audio files: no bank to make");

            // --dry-run ends after the plan with success: nothing is written and no report is
            // made.
            if (arguments.dryRun)
                return CardCommand::success;

            const auto outcome = [&]
            {
                ProgressLine progress (err, showProgress, "Writing");
                return building.write (plan, *card, progress.callback());
            }();

            const auto lines = outcome.describe();
            // The first line of the description goes to out as the summary; every further line
            // goes to err with the program's name.
            out << lines[0] << "\n";

            for (int i = 1; i < lines.size(); ++i)
                err << CardCommand::programName << ": " << lines[i] << "\n";

            if (! arguments.report.empty())
            {
                const auto reportFile = fileFromArgument (arguments.report);

                // The report is written even for a cancelled or partly failed build, before the
                // status is chosen. A failure to write it is returned as a refusal in place of
                // either of those statuses.
                if (! reportFile.replaceWithText (outcome.toCsv(), false, false, "\n"))
                    return refused ("the report couldn't be written to " + reportFile.getFullPathName());
            }

            if (outcome.cancelled)
                return stopped ("the banks told as written were written; the rest of the card is as it was");

            // A single failed bank makes the exit status failure, even though the other banks were
            // written.
            return outcome.banksFailed > 0 ? CardCommand::failure : CardCommand::success;
        }

        const juce::String name;
        const Arguments& arguments;
        juce::OutputStream& out;
        juce::OutputStream& err;
        const bool showProgress;
    };

    // "list, check, ... or restore"
    juce::String commandNames (const CLI::App& app)
    {
        // Example: the subcommands in declaration order give "list, check, move, copy, remove,
        // backup, restore or build". The first size − 1 names are joined by commas, and the last
        // one follows "or".
        juce::StringArray names;

        for (const auto* command : app.get_subcommands ({}))
            names.add (command->get_name());

        return names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
    }

    // CLI11's parse of a vector expects the arguments last first. For example, {"move", "X", "1",
    // "2"} becomes {"2", "1", "X", "move"}.
    std::vector<std::string> reversed (const juce::StringArray& args)
    {
        std::vector<std::string> list;

        for (int i = args.size(); --i >= 0;)
            list.push_back (args[i].toStdString());

        return list;
    }

    // A stop belongs to the one run it came in, or before.
    struct ForgetStopAtEnd
    {
        // run declares this before everything else, so it runs last, after the Command and any
        // engine operation are gone.
        ~ForgetStopAtEnd()
        {
            stopAsked = false;
            stopSignal = 0;
        }
    };
} // namespace

// Called with the signal number. It only stores and loads atomics and calls cancel on whatever is
// running. The number is stored before the flag, so code that sees stopAsked finds the number
// ready for stopped.
void CardCommand::requestStop (int signalNumber) noexcept
{
    stopSignal = signalNumber;
    stopAsked = true;

    if (auto* const operations = runningOperations.load())
        operations->cancel();

    if (auto* const backup = runningBackup.load())
        backup->cancel();

    if (auto* const building = runningBuild.load())
        building->cancel();
}

// Builds a fresh parser into a throwaway record just to get its help text. An empty subcommand
// gives the program's help.
juce::String CardCommand::usage (const juce::String& subcommand)
{
    Arguments unused;
    const auto app = declareOptions (unused);

    if (subcommand.isNotEmpty())
        return juce::String (app->get_subcommand (subcommand.toStdString())->help());

    return juce::String (app->help());
}

int CardCommand::run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err,
                      bool showProgress)
{
    const ForgetStopAtEnd forgetStop;
    Arguments arguments;
    const auto app = declareOptions (arguments);
    auto toParse = reversed (args);

    try
    {
        // CLI11 reports --version, --help and parse errors by throwing; each case is caught below.
        app->parse (toParse);
    }
    catch (const CLI::CallForVersion& e)
    {
        out << e.what() << "\n";
        return success;
    }
    catch (const CLI::Success&)
    {
        // --help, of the program or of the subcommand given.
        out << juce::String (app->help());
        return success;
    }
    catch (const CLI::ParseError& e)
    {
        // After a failed parse, this holds the subcommand parsed so far, if any, so the hint
        // points to "SUBCOMMAND --help" when there is one.
        const auto subcommands = app->get_subcommands();
        const auto command = subcommands.empty() ? juce::String() : " " + juce::String (subcommands[0]->get_name());
        auto message = juce::String (e.what());

        // With no subcommand and a first argument that isn't an option, CLI11's message is
        // replaced by the list of subcommands. With no arguments at all, args[0] is
        // juce::StringArray's empty out-of-range string, so this branch says "a subcommand is
        // needed".
        if (subcommands.empty() && ! args[0].startsWith ("-"))
            message = (args.isEmpty() ? juce::String ("a subcommand is needed")
                                      : args[0].quoted() + " is no subcommand")
                    + ": " + commandNames (*app);

        err << programName << ": " << message << "\n"
            << "Try '" << programName << command << " --help'.\n";
        return usageError;
    }

    // require_subcommand (1) guarantees that front() has a subcommand here.
    const auto name = juce::String (app->get_subcommands().front()->get_name());
    return Command (name, arguments, out, err, showProgress).run();
}
} // namespace Vesk
