// Test support for running the real murrelin executable with a script, from a folder of its own
// (a copy of the program, so that its settings file beside it is the test's).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dev::testing {

struct CommandResult {
    std::string out;
    int exitCode = -1;
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) r.out.append(buffer, n);
    int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ScriptedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/murrelin-script-XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::copy_file(MURRELIN_EXE, folder + "/murrelin");
        std::filesystem::permissions(folder + "/murrelin", std::filesystem::perms::owner_all);
        store = folder + "/tasks.db";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void WriteSettings(const std::string& text) { std::ofstream(folder + "/murrelin.ini") << text; }
    // Runs the program with the script and options; standard error is joined to the output.
    CommandResult RunScript(const std::string& script, const std::string& options = "") {
        std::ofstream(folder + "/run.script") << script;
        return RunCommand(folder + "/murrelin --store " + store + " " + options + " --script " + folder +
                          "/run.script 2>&1");
    }
    CommandResult Store(const std::string& arguments) {
        return RunCommand(std::string(MURRELIN_STORE_EXE) + " --store " + store + " " + arguments + " 2>&1");
    }
    std::string folder, store;
};

}  // namespace dev::testing
