// The store tool's command line, read by a pure function: no file, no store, no output.
#pragma once
#include <string>
#include <vector>

#include "pim/task_record.h"

namespace dev {

enum class StoreCommand { Help, Version, List, Export, Add, Edit, Delete, Complete, Uncomplete, Import, Sync, Remind };

// The task's options, as bits of StoreArguments::fields.
enum StoreField : unsigned {
    kFieldSubject = 1u << 0,
    kFieldCategories = 1u << 1,
    kFieldNote = 1u << 2,
    kFieldDue = 1u << 3,
    kFieldStart = 1u << 4,
    kFieldReminder = 1u << 5,
    kFieldComplete = 1u << 6,
    kFieldCompleted = 1u << 7,
    kFieldImportance = 1u << 8,
    kFieldOid = 1u << 9,
};

struct StoreArguments {
    StoreCommand command = StoreCommand::Help;
    std::string storePath;  // --store PATH; empty: the default store
    TaskRecord task;        // add: the new task (oid 0 unless --oid chose one); edit: the new values
    unsigned fields = 0;    // the task's options given (StoreField bits)
    unsigned cleared = 0;   // edit: the dates given as "none" (StoreField bits)
    LONG oid = 0;           // edit, delete, complete, uncomplete
    bool ics = false;       // export, import: iCalendar rather than JSON lines
    std::string output;     // export --ics --output FILE; empty: standard output
    std::string input;      // import --ics FILE; empty: standard input
    std::string url;        // sync: the collection's, principal's or server's URL; empty: the one recorded
    std::string netrcFile;  // sync --netrc-file FILE; empty: ~/.netrc
    std::string caFile;     // sync --cacert FILE; empty: the system's certificates
    bool quiet = false;     // sync --quiet: no progress, no summary
    long timeoutSeconds = 0;  // sync --timeout SECONDS: the bound on one request; 0: the default
    // remind: the reminders due now; --dismiss OID and --snooze OID answer one (oid), --watch
    // shows each at its time as a desktop notification.
    enum class Remind { Due, Dismiss, Snooze, Watch };
    Remind remind = Remind::Due;
    std::string helpCommand;  // help: the command whose help is asked for; empty: the whole tool's
};

struct ParsedStoreArguments {
    bool ok = false;
    StoreArguments arguments;
    std::string error;  // when not ok: what is wrong, in one line
};

// args are the words after the program's name.
ParsedStoreArguments ParseStoreArguments(const std::vector<std::string>& args);

extern const char kStoreVersion[];

// Whether the command only reads the store (a missing store is then an error, and none is made),
// or changes tasks that must be there already.
bool NeedsExistingStore(StoreCommand command);

}  // namespace dev
