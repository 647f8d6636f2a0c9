// murrelin-store: the task store from the command line, for users and tests. It opens the same
// store as the program, at the same place, with the same checks.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "kernel/diagnostics.h"
#include "pim/store_location.h"
#include "pim/task_store.h"
#include "pim/tool/store_arguments.h"
#include "pim/tool/task_json.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitStore = 1;
constexpr int kExitArguments = 2;

int Complain(const std::string& message) {
    dev::ReportLine("murrelin-store: " + message);
    return kExitStore;
}

int List(dev::TaskStore& store) {
    std::vector<dev::TaskRecord> tasks;
    std::string why;
    if (store.LoadAll(tasks, why) != dev::StoreResult::Ok) return Complain("cannot read the store: " + why);
    std::string out;
    for (const dev::TaskRecord& t : tasks) out += dev::TaskJsonLine(t) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Complain("cannot write the list");
}

// Goes through AddAll rather than Save because of --oid: Save takes a task with a nonzero oid as a
// change to a stored one, while AddAll adds it under that oid or gives Conflict.
int Add(dev::TaskStore& store, dev::TaskRecord task) {
    if (task.complete && !task.completed) task.completed = dev::DeviceToday();
    std::vector<dev::TaskRecord> one{task};
    std::string why;
    if (store.AddAll(one, why) != dev::StoreResult::Ok) return Complain("the task was not added: " + why);
    std::printf("%d\n", int(one[0].oid));
    return kExitOk;
}

int Delete(dev::TaskStore& store, LONG oid) {
    std::string why;
    if (store.Delete(oid, why) != dev::StoreResult::Ok) return Complain(why);
    return kExitOk;
}

int SetComplete(dev::TaskStore& store, LONG oid, bool complete) {
    dev::TaskRecord task;
    std::string why;
    if (store.Load(oid, task, why) != dev::StoreResult::Ok) return Complain(why);
    if (task.complete == complete) return kExitOk;
    task.complete = complete;
    if (complete && !task.completed) task.completed = dev::DeviceToday();
    if (!complete) task.completed.reset();
    if (store.Save(task, why) != dev::StoreResult::Ok) return Complain("the task was not changed: " + why);
    return kExitOk;
}

int Import(dev::TaskStore& store) {
    std::vector<dev::TaskRecord> tasks;
    std::vector<size_t> lineOf;
    std::string line;
    size_t number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string why;
        auto task = dev::ParseTaskJsonLine(line, why);
        if (!task) return Complain("line " + std::to_string(number) + ": " + why + "; nothing was imported");
        tasks.push_back(std::move(*task));
        lineOf.push_back(number);
    }
    if (std::cin.bad()) return Complain("cannot read standard input; nothing was imported");
    std::string why;
    size_t failed = SIZE_MAX;
    if (store.AddAll(tasks, why, &failed) != dev::StoreResult::Ok) {
        std::string where = failed < lineOf.size() ? "line " + std::to_string(lineOf[failed]) + ": " : "";
        return Complain(where + why + "; nothing was imported");
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    dev::ParsedStoreArguments parsed = dev::ParseStoreArguments(args);
    if (!parsed.ok) {
        dev::ReportLine("murrelin-store: " + parsed.error);
        std::fputs(dev::kStoreUsage, stderr);
        return kExitArguments;
    }
    const dev::StoreArguments& a = parsed.arguments;
    if (a.command == dev::StoreCommand::Help) {
        std::fputs(dev::kStoreUsage, stdout);
        return kExitOk;
    }
    dev::SetStorePath(a.storePath);
    const std::string path = dev::StorePath();
    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    if (!store) return Complain("cannot open the task store " + path + ": " + why);

    switch (a.command) {
    case dev::StoreCommand::List: return List(*store);
    case dev::StoreCommand::Add: return Add(*store, a.task);
    case dev::StoreCommand::Delete: return Delete(*store, a.oid);
    case dev::StoreCommand::Complete: return SetComplete(*store, a.oid, true);
    case dev::StoreCommand::Uncomplete: return SetComplete(*store, a.oid, false);
    case dev::StoreCommand::Import: return Import(*store);
    case dev::StoreCommand::Help: break;
    }
    return kExitOk;
}
