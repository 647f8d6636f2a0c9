/*
 * Turns the words after the program's name into a StoreArguments or a one-line error. One pass
 * over the words fills in the options and collects the rest as positional words, so options may
 * stand before or after the command. When the pass is over, the first positional word is read as
 * the command and the options gathered are checked against it. The bits in fields and cleared,
 * with defaults that mean "not given", carry what the pass saw to those checks. The first mistake
 * met ends the parse, and --help, -h and --version end it early too.
 */
#include "host/tool/store_arguments.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <string_view>

#include "kernel/host_text.h"
#include "kernel/unicode.h"
#include "host/tool/store_help.h"
#include "host/tool/task_json.h"

namespace dev {

// The header's extern declaration gives this const array external linkage; without that include it
// would be local to this file and other users would fail to link.
const char kStoreVersion[] = "murrelin-store 0.2.5.0";

namespace {

struct Words {
    const std::vector<std::string>& args;
    size_t next = 0;
    bool More() const { return next < args.size(); }
};

// Reads the whole text as a decimal 32-bit number: "-7" is accepted, while "12x" stops short of
// the end, "2147483648" is out of range, and "" and "+5" do not parse at all. 0 is refused because
// in the arguments it stands for no oid chosen. On failure oid keeps its old value.
bool ParseOid(const std::string& text, LONG& oid) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0) return false;
    oid = value;
    return true;
}

// --help (or -h) after a command's word asks for that command's help, before it alone for the
// whole tool's; the words after it are not read.
ParsedStoreArguments Help(const std::vector<std::string>& positional) {
    // Starting from a fresh result drops the options read so far and leaves command at its
    // default, Help. An empty helpCommand then asks for the whole tool's help.
    ParsedStoreArguments parsed;
    if (!positional.empty()) {
        if (!FindStoreCommandHelp(positional[0])) {
            parsed.error = OneLine("unknown command " + positional[0]);
            return parsed;
        }
        parsed.arguments.helpCommand = positional[0];
    }
    parsed.ok = true;
    return parsed;
}

// Messages quote words from the command line, so each passes through OneLine to keep error to the
// one line its field promises. The result is a fresh one: ok stays false and nothing parsed so far
// reaches the caller.
ParsedStoreArguments Error(std::string message) {
    ParsedStoreArguments parsed;
    parsed.error = OneLine(message);
    return parsed;
}

// Splits "--name=value" into its name and value; a plain word has no value here.
bool SplitOption(const std::string& word, std::string& name, std::string& value, bool& hasValue) {
    // The outputs are left alone when the word does not begin with two dashes.
    if (word.rfind("--", 0) != 0) return false;
    // The first equals sign splits, so "--note=a=b" gives the value "a=b". Without one, eq is npos
    // and substr takes the whole word as the name. hasValue tells "--note=", an empty value, from
    // "--note", whose value is the next word.
    size_t eq = word.find('=');
    hasValue = eq != std::string::npos;
    name = word.substr(0, eq);
    value = hasValue ? word.substr(eq + 1) : std::string();
    return true;
}

}  // namespace

ParsedStoreArguments ParseStoreArguments(const std::vector<std::string>& args) {
    ParsedStoreArguments parsed;
    StoreArguments& a = parsed.arguments;
    std::vector<std::string> positional;
    bool haveStore = false, haveOutput = false;
    // Another name for a.fields, so the bits that once() sets are the ones the caller gets. It
    // holds edit's options as well as add's.
    unsigned& addOptions = a.fields;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        std::string name, value;
        bool hasValue = false;
        // After a bare "--" the remaining words are positional whatever they look like, even
        // "--help". This has to come before SplitOption, which would take "--" for an option with
        // that name.
        if (word == "--") {
            for (++i; i < args.size(); ++i) positional.push_back(args[i]);
            break;
        }
        if (!SplitOption(word, name, value, hasValue)) {
            if (word == "-h") return Help(positional);
            // A dash followed by a digit is let through as a positional word because oids may be
            // negative: "delete -7" names task -7. A lone "-" is positional too.
            if (word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9'))
                return Error("unknown option " + word);
            positional.push_back(word);
            continue;
        }
        if (name == "--ics") {
            if (hasValue) return Error("--ics takes no value");
            if (a.ics) return Error("--ics is given twice");
            a.ics = true;
            continue;
        }
        if (name == "--quiet") {
            if (hasValue) return Error("--quiet takes no value");
            if (a.quiet) return Error("--quiet is given twice");
            a.quiet = true;
            continue;
        }
        if (name == "--watch") {
            if (hasValue) return Error("--watch takes no value");
            // Due doubles as "none of the three given yet", so this refuses a second --watch as
            // well as a mix with --dismiss or --snooze.
            if (a.remind != StoreArguments::Remind::Due) return Error("remind takes one of --dismiss, --snooze and --watch");
            a.remind = StoreArguments::Remind::Watch;
            continue;
        }
        if (name == "--dismiss" || name == "--snooze") {
            if (a.remind != StoreArguments::Remind::Due) return Error("remind takes one of --dismiss, --snooze and --watch");
            if (!hasValue) {
                if (i + 1 >= args.size()) return Error(name + " needs an oid");
                // The next word is taken as it stands, so a negative oid works here too. Moving i
                // past it keeps the loop from reading it again as a word of its own.
                value = args[++i];
            }
            // This is the same field that edit and delete fill from their operand. The two cannot
            // clash, since --dismiss and --snooze are refused after the loop for commands other
            // than remind.
            if (!ParseOid(value, a.oid)) return Error("not an oid: " + value);
            a.remind = name == "--dismiss" ? StoreArguments::Remind::Dismiss : StoreArguments::Remind::Snooze;
            continue;
        }
        if (name == "--version") {
            if (hasValue) return Error("--version takes no value");
            // Options read before --version are discarded, and the words after it are not read. A
            // mistake earlier on the line has already been returned as an error by now.
            a = StoreArguments{};
            a.command = StoreCommand::Version;
            parsed.ok = true;
            return parsed;
        }
        if (name == "--help") {
            if (hasValue) return Error("--help takes no value");
            return Help(positional);
        }
        static constexpr std::string_view kOptions[] = {"--store", "--subject", "--categories", "--note",
                                                        "--due", "--start", "--reminder", "--complete",
                                                        "--completed", "--importance", "--oid", "--output",
                                                        "--netrc-file", "--cacert", "--timeout"};
        // Unknown names are refused before a value is looked for, so a mistyped option is reported
        // as unknown and not as lacking a value. A new option that takes a value needs an entry in
        // kOptions as well as a branch below.
        if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions))
            return Error("unknown option " + name);
        const bool isFlag = name == "--complete";
        if (isFlag) {
            if (hasValue) return Error(name + " takes no value");
        } else if (!hasValue) {
            if (i + 1 >= args.size()) return Error(name + " needs a value");
            // The next word becomes the value even if it begins with dashes: "--note --help" sets
            // the note to "--help".
            value = args[++i];
        }
        // Decodes into a local first, so that text which is not valid UTF-8 leaves the task's
        // field unchanged.
        auto text = [&](std::u16string& into) {
            std::u16string converted;
            if (!DecodeUtf8(value, converted)) return false;
            into = std::move(converted);
            return true;
        };
        // "none" empties the date and sets its bit in cleared, which is how an edit tells a date
        // to clear from one not mentioned. The command may not have been read yet, so "none" is
        // accepted here for each date and refused after the loop where it does not belong.
        auto date = [&](std::optional<DATE>& into, unsigned bit) {
            if (value == "none") {
                a.cleared |= bit;
                into.reset();
                return true;
            }
            auto parsedDate = ParseDateText(value);
            if (!parsedDate) return false;
            into = *parsedDate;
            return true;
        };
        // Returns false if the option's bit is already set, which is how repeats are found. The
        // callers write the bits as plain shifts, and these must stay equal to the StoreField
        // values, because the checks after the loop use those names: --due sets 1u << 3, which is
        // kFieldDue.
        auto once = [&](unsigned bit) {
            if (addOptions & bit) return false;
            addOptions |= bit;
            return true;
        };
        if (name == "--store") {
            if (haveStore) return Error("--store is given twice");
            if (value.empty()) return Error("--store needs a path");
            haveStore = true;
            a.storePath = value;
        } else if (name == "--subject") {
            if (!once(1u << 0)) return Error("--subject is given twice");
            if (!text(a.task.subject)) return Error("--subject is not valid UTF-8");
            // The entry row never makes a task without a subject; neither does the tool.
            if (a.task.subject.empty()) return Error("--subject needs a text: a task has a subject");
        } else if (name == "--categories") {
            if (!once(1u << 1)) return Error("--categories is given twice");
            if (!text(a.task.categories)) return Error("--categories is not valid UTF-8");
        } else if (name == "--note") {
            if (!once(1u << 2)) return Error("--note is given twice");
            if (!text(a.task.note)) return Error("--note is not valid UTF-8");
        } else if (name == "--due") {
            if (!once(1u << 3)) return Error("--due is given twice");
            if (!date(a.task.due, kFieldDue)) return Error("--due is not a date \"YYYY-MM-DD[ HH:MM[:SS]]\": " + value);
        } else if (name == "--start") {
            if (!once(1u << 4)) return Error("--start is given twice");
            if (!date(a.task.start, kFieldStart)) return Error("--start is not a date \"YYYY-MM-DD[ HH:MM[:SS]]\": " + value);
        } else if (name == "--reminder") {
            if (!once(1u << 5)) return Error("--reminder is given twice");
            if (!date(a.task.reminder, kFieldReminder)) return Error("--reminder is not a date \"YYYY-MM-DD[ HH:MM[:SS]]\": " + value);
            // A reminder time switches the reminder on, and "none" has just emptied the optional,
            // so it switches it off.
            a.task.reminderSet = a.task.reminder.has_value();
        } else if (name == "--complete") {
            if (!once(1u << 6)) return Error("--complete is given twice");
            a.task.complete = true;
        } else if (name == "--completed") {
            if (!once(1u << 7)) return Error("--completed is given twice");
            if (!date(a.task.completed, kFieldCompleted)) return Error("--completed is not a date \"YYYY-MM-DD[ HH:MM[:SS]]\": " + value);
        } else if (name == "--importance") {
            if (!once(1u << 8)) return Error("--importance is given twice");
            if (value != "0" && value != "1" && value != "2") return Error("--importance must be 0, 1 or 2");
            // The check above leaves a single digit, so the subtraction gives the number: '2' -
            // '0' is 2.
            a.task.importance = LONG(value[0] - '0');
        } else if (name == "--oid") {
            if (!once(1u << 9)) return Error("--oid is given twice");
            if (!ParseOid(value, a.task.oid)) return Error("--oid must be a 32-bit whole number other than 0: " + value);
        } else if (name == "--netrc-file" || name == "--cacert") {
            std::string& into = name == "--cacert" ? a.caFile : a.netrcFile;
            // An empty path means "not given", both here and in the check for sync below, which is
            // why an empty value has to be refused.
            if (!into.empty()) return Error(name + " is given twice");
            if (value.empty()) return Error(name + " needs a path");
            into = value;
        } else if (name == "--timeout") {
            if (a.timeoutSeconds != 0) return Error("--timeout is given twice");
            char* end = nullptr;
            // strtol reports overflow through errno and does not reset it on success, so a value
            // left by an earlier call would look like a failure.
            errno = 0;
            // strtol would skip leading spaces and accept a sign, so the first character must be a
            // digit before it is called. Otherwise seconds is 0 and the range check refuses it.
            // "90s" parses as 90 but leaves end at the "s", which is refused too. As the range
            // starts at 1, 0 is free to mean "not given".
            const long seconds = value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))
                                     ? 0 : std::strtol(value.c_str(), &end, 10);
            if (errno != 0 || seconds < 1 || seconds > 86400 || end == nullptr || *end != '\0')
                return Error("--timeout must be a whole number of seconds from 1 to 86400: " + value);
            a.timeoutSeconds = seconds;
        } else if (name == "--output") {
            if (haveOutput) return Error("--output is given twice");
            if (value.empty()) return Error("--output needs a path");
            haveOutput = true;
            a.output = value;
        } else {
            return Error("unknown option " + name);
        }
    }

    if (positional.empty()) return Error("no command given");
    const std::string& command = positional[0];
    const size_t operands = positional.size() - 1;
    // Handled before the option checks, so options given along with help are ignored. The words
    // after it go to Help as if they stood before --help: "help add" and "add --help" give the
    // same result.
    if (command == "help") {
        if (operands > 1) return Error("help takes one command at most");
        return Help(std::vector<std::string>(positional.begin() + 1, positional.end()));
    }
    constexpr unsigned kEditFields =
        kFieldSubject | kFieldCategories | kFieldNote | kFieldDue | kFieldStart | kFieldReminder | kFieldImportance;
    if (command == "edit") {
        // The mask leaves out --complete, --completed and --oid. "edit 5 --complete" sets bit 6,
        // value 64, which lies outside it and is refused.
        if (addOptions & ~kEditFields) return Error("edit changes --subject, --categories, --note, --due, --start, --reminder and --importance only");
    } else if (command != "add" && addOptions != 0) {
        return Error("the task's options belong to add and edit, not to " + command);
    }
    if (command != "add" && command != "edit" && a.cleared != 0) return Error("none is a value of edit's dates only");
    if (command == "add" && a.cleared != 0) return Error("add takes dates, not none: leave the option out");
    if (a.ics && command != "export" && command != "import") return Error("--ics belongs to export and import");
    if (haveOutput && !(command == "export" && a.ics)) return Error("--output belongs to export --ics");
    if ((a.quiet || !a.netrcFile.empty() || !a.caFile.empty() || a.timeoutSeconds != 0) && command != "sync")
        return Error("--quiet, --netrc-file, --cacert and --timeout belong to sync");
    if (a.remind != StoreArguments::Remind::Due && command != "remind")
        return Error("--dismiss, --snooze and --watch belong to remind");
    if (command == "remind") {
        if (operands != 0) return Error("remind takes no operands; --dismiss OID and --snooze OID name a task");
        a.command = StoreCommand::Remind;
    } else if (command == "sync") {
        if (operands > 1) return Error("sync takes one URL at most");
        if (operands == 1) a.url = positional[1];
        a.command = StoreCommand::Sync;
    } else if (command == "list") {
        if (operands != 0) return Error(command + " takes no operands");
        a.command = StoreCommand::List;
    } else if (command == "export") {
        if (operands != 0) return Error("export takes no operands; --output FILE names its file");
        a.command = StoreCommand::Export;
    } else if (command == "import") {
        // Without --ics no operand is allowed, with it one. This can be decided here because the
        // pass is over, so --ics may also follow the file name.
        if (operands > (a.ics ? 1u : 0u)) return Error(a.ics ? "import --ics takes one file at most" : "import reads standard input and takes no operands");
        if (operands == 1) a.input = positional[1];
        a.command = StoreCommand::Import;
    } else if (command == "add") {
        if (operands != 0) return Error("add takes its values as options, such as --subject \"text\"");
        if (!(addOptions & kFieldSubject)) return Error("add needs --subject");
        // Checked after the pass, so the two options may come in either order.
        if ((addOptions & kFieldCompleted) && !a.task.complete) return Error("--completed needs --complete");
        a.command = StoreCommand::Add;
    } else if (command == "edit") {
        if (operands != 1) return Error("edit takes one oid");
        if (!ParseOid(positional[1], a.oid)) return Error("not an oid: " + positional[1]);
        // A date given as "none" sets its bit in fields as well as in cleared, so "edit 5 --due
        // none" counts as a change.
        if (addOptions == 0) return Error("edit needs a field to change, such as --subject \"text\"");
        a.command = StoreCommand::Edit;
    } else if (command == "delete" || command == "complete" || command == "uncomplete") {
        if (operands != 1) return Error(command + " takes one oid");
        if (!ParseOid(positional[1], a.oid)) return Error("not an oid: " + positional[1]);
        a.command = command == "delete" ? StoreCommand::Delete
                    : command == "complete" ? StoreCommand::Complete
                                            : StoreCommand::Uncomplete;
    } else {
        return Error("unknown command " + command);
    }
    parsed.ok = true;
    return parsed;
}

// Add, Import and Sync get false, as do Help and Version. A new StoreCommand also falls to the
// default until it is listed here.
bool NeedsExistingStore(StoreCommand command) {
    switch (command) {
    case StoreCommand::List:
    case StoreCommand::Export:
    case StoreCommand::Edit:
    case StoreCommand::Delete:
    case StoreCommand::Complete:
    case StoreCommand::Uncomplete:
    case StoreCommand::Remind:
        return true;
    default:
        return false;
    }
}

}  // namespace dev
