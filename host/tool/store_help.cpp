/*
 * Holds the tool's help texts as constant tables and puts them together in two forms: StoreUsage
 * lists every group that has commands, with a synopsis and summary for each command, and
 * StoreCommandUsage gives one command's options in full. FindStoreCommandHelp looks a command up
 * by name, and the argument parser uses it to refuse help for a name that is not in the table. The
 * texts carry their own line breaks and indentation, and the two builders add spaces to fit, so a
 * change to one has to suit the other.
 */
#include "host/tool/store_help.h"

namespace dev {

namespace {

// What a date option takes, said once for every command that has one.
#define DATE_FORMS "  T, a local time: \"YYYY-MM-DD HH:MM:SS\", \"YYYY-MM-DD HH:MM\" or \"YYYY-MM-DD\"\n"

// In the order --help lists them; a group is shown where it has a command.
constexpr StoreCommandHelp kCommands[] = {
    {"tasks", "list", "list", "every task, one JSON object a line",
     "  prints every task as one JSON object a line, in the shape import reads back\n"},
    {"tasks", "add",
     "add --subject S [--categories C] [--note N] [--due T]\n"
     "    [--start T] [--reminder T] [--complete] [--completed T]\n"
     "    [--importance 0|1|2] [--oid N]",
     "adds a task and prints its oid",
     "  --subject S       the task's subject (required, not empty)\n"
     "  --categories C    its categories, joined with \", \"\n"
     "  --note N          its note\n"
     "  --due T           its due date\n"
     "  --start T         its start date\n"
     "  --reminder T      its reminder time; turns the reminder on\n"
     "  --complete        marks it complete (completed today unless --completed T)\n"
     "  --completed T     the day it was completed (with --complete)\n"
     "  --importance N    0 low, 1 normal (the default), 2 high\n"
     "  --oid N           the oid to give it, a 32-bit whole number other than 0\n" DATE_FORMS},
    {"tasks", "edit",
     "edit OID [--subject S] [--categories C] [--note N]\n"
     "    [--due T|none] [--start T|none] [--reminder T|none]\n"
     "    [--importance 0|1|2]",
     "changes only the fields given",
     "  the options are add's, before or after OID; a date given as none is cleared;\n"
     "  --reminder T turns the reminder on, --reminder none turns it off\n" DATE_FORMS},
    {"tasks", "delete", "delete OID", "removes a task", "  removes the task with that oid\n"},
    {"tasks", "complete", "complete OID", "marks a task complete",
     "  marks the task complete, completed today; a recurring task moves on to its\n"
     "  next occurrence; the occurrence done is kept as a completed task of its own\n"},
    {"tasks", "uncomplete", "uncomplete OID", "marks a task not complete",
     "  marks the task not complete and clears the day it was completed\n"},
    {"files", "export", "export [--ics [--output FILE]]", "every task, as list prints them or as iCalendar",
     "  without --ics: what list prints\n"
     "  --ics             every task as one iCalendar file (RFC 5545 VTODOs)\n"
     "  --output FILE     writes it to FILE through a temporary file beside it,\n"
     "                    so that a failed export leaves the file that was there\n"},
    {"files", "import", "import [--ics [FILE]]", "adds tasks from JSON lines or an iCalendar file",
     "  without --ics: JSON lines on standard input in the shape list prints (oid\n"
     "  and uid optional), all of them or none; prints \"added N\"\n"
     "  --ics [FILE]      the tasks of an iCalendar file (standard input without\n"
     "                    FILE): a task the store lacks is added, one it has is\n"
     "                    updated when the file's copy is newer; all or none\n"},
    {"sync", "sync", "sync [OPTION...] [URL]",
     "two-way sync with a CalDAV task collection",
     "  URL               the collection's, the principal's or the server's; without\n"
     "                    it, the collection the store already syncs with\n"
     "  --netrc-file FILE the login, from FILE instead of ~/.netrc (yours, mode 600)\n"
     "  --cacert FILE     trusts the certificates of that CA\n"
     "  --timeout S       the bound in seconds on each request's whole time (120)\n"
     "  --quiet           no progress and no summary (conflicts and errors stay)\n"},
    {"reminders", "remind", "remind [--dismiss OID | --snooze OID | --watch]",
     "the reminders: due now, answered, or watched",
     "  without an option: the reminders due now (reminder time passed, neither\n"
     "  dismissed nor snoozed past now), one task a line as list prints it\n"
     "  --dismiss OID     dismisses the task's reminder, as the device's Dismiss does\n"
     "  --snooze OID      snoozes it for 5 minutes, as the device's Snooze does\n"
     "  --watch           stays running and shows each reminder at its time as a\n"
     "                    desktop notification, with Dismiss and Snooze, while no\n"
     "                    device has the store open (murrelin-reminders.service)\n"},
};

// The order of the headings in StoreUsage. A command whose group is not named here can still be
// found by name but is left out of that list.
constexpr const char* kGroups[] = {"tasks", "files", "sync", "reminders"};

// Used by the whole tool's help, where no command's details are shown; a single command's help
// gets its date forms from DATE_FORMS instead.
constexpr const char kValues[] =
    "dates T: \"YYYY-MM-DD HH:MM:SS\", \"YYYY-MM-DD HH:MM\" or \"YYYY-MM-DD\" (midnight)\n"
    "importance: 0 low, 1 normal, 2 high\n";

// Ends both kinds of help, since --store may go with any command.
constexpr const char kStorePlace[] =
    "the store: --store PATH (before or after the command), else\n"
    "$XDG_DATA_HOME/murrelin/tasks.db (~/.local/share/murrelin/tasks.db when\n"
    "XDG_DATA_HOME is unset)\n";

// The synopsis's first line after two spaces, padded to the summary's column; a longer one on
// lines of its own, the summary below.
constexpr size_t kSummaryColumn = 28;

}  // namespace

// Compares the full name, case included, and returns a pointer into the constant table, valid for
// the whole run and not to be freed. An unknown name gives nullptr, which callers have to test
// for.
const StoreCommandHelp* FindStoreCommandHelp(std::string_view name) {
    for (const StoreCommandHelp& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Goes through the groups in order and scans the whole command table for each, so commands of one
// group keep their table order and need not stand next to each other.
std::string StoreUsage() {
    std::string text =
        "usage: murrelin-store [--store PATH] COMMAND [OPTIONS]\n"
        "       murrelin-store COMMAND --help     a command's options\n"
        "       murrelin-store --help | --version\n";
    for (const char* group : kGroups) {
        bool shown = false;
        for (const StoreCommandHelp& c : kCommands) {
            // Both sides are C strings, so a plain comparison would compare addresses; the
            // string_view makes it compare the text.
            if (std::string_view(c.group) != group) continue;
            // The heading waits for the group's first command, so a group without one prints
            // nothing.
            if (!shown) text += std::string(group) + ":\n";
            shown = true;
            std::string_view synopsis = c.synopsis;
            std::string line = "  " + std::string(synopsis.substr(0, synopsis.find('\n')));
            // Lines of up to 26 characters are padded, which leaves at least two spaces before the
            // summary. "  list" has 6 and gets 22 more; "  export [--ics [--output FILE]]" has 32
            // and takes the other branch. A synopsis of several lines goes there too, however
            // short its first line.
            if (line.size() + 1 < kSummaryColumn && synopsis.find('\n') == std::string_view::npos) {
                line.append(kSummaryColumn - line.size(), ' ');
            } else {
                // Each further synopsis line, then the summary on a line of its own.
                for (size_t at = synopsis.find('\n'); at != std::string_view::npos;) {
                    size_t end = synopsis.find('\n', at + 1);
                    // Takes the text between two line breaks: in "ab\ncd\nef" at is 2 and end is
                    // 5, so two characters, "cd", are copied. The last line has no break after it,
                    // and npos as the count takes the rest. The two spaces come on top of the four
                    // in the table.
                    line += "\n  " + std::string(synopsis.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
                    at = end;
                }
                // Starts the summary's own line with 28 spaces, so it lines up with the summaries
                // of the short commands. If the synopsis is one long line, the loop above adds
                // nothing and this alone applies.
                line += "\n" + std::string(kSummaryColumn, ' ');
            }
            text += line + c.summary + "\n";
        }
    }
    return text + kValues + kStorePlace;
}

// Builds one command's page: name and summary, the usage line, the details, then where the store
// is found. The details are expected to end with a line break, since none is added before the last
// part.
std::string StoreCommandUsage(const StoreCommandHelp& command) {
    std::string synopsis;
    for (char ch : std::string_view(command.synopsis)) {
        synopsis += ch;
        // These 18 spaces and the 4 that begin each further line in the table make 22, the length
        // of "usage: murrelin-store ", so the options line up under the command's name.
        if (ch == '\n') synopsis += "                  ";
    }
    // The first piece must be a std::string, because + cannot join two C strings.
    return std::string("murrelin-store ") + command.name + ": " + command.summary + "\nusage: murrelin-store " +
           synopsis + "\n" + command.details + kStorePlace;
}

}  // namespace dev
