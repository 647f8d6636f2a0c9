// The store tool's command line, read by a pure function: no file, no store, no output.
#pragma once
#include <string>
#include <vector>

#include "pim/task_record.h"

namespace dev {

enum class StoreCommand { Help, List, Add, Delete, Complete, Uncomplete, Import };

struct StoreArguments {
    StoreCommand command = StoreCommand::Help;
    std::string storePath;  // --store PATH; empty: the default store
    TaskRecord task;        // add: the new task (oid 0 unless --oid chose one)
    LONG oid = 0;           // delete, complete, uncomplete
};

struct ParsedStoreArguments {
    bool ok = false;
    StoreArguments arguments;
    std::string error;  // when not ok: what is wrong, in one line
};

// args are the words after the program's name.
ParsedStoreArguments ParseStoreArguments(const std::vector<std::string>& args);

extern const char kStoreUsage[];

}  // namespace dev
