// The settings reader over any file: the bytes become the settings file beside a registered
// program file, the reader runs, and every setting it leaves is one of its documented values.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/murrelin.h"
#include "fuzz_input.h"
#include "kernel/module.h"

namespace {

// The program file and its settings file, in a folder of this run's own.
struct SettingsFolder {
    std::string folder;
    std::string settingsPath;

    SettingsFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/murrelin-settings-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (!made) fuzz::Broken("cannot make a temporary folder");
        folder = made;
        settingsPath = folder + "/murrelin.ini";
        // No resources: the reader needs only the program's file name.
        dev::ResetModules();
        if (!dev::RegisterModule(folder + "/murrelin", nullptr, 0)) fuzz::Broken("cannot register the program");
    }
    ~SettingsFolder() {
        unlink(settingsPath.c_str());
        rmdir(folder.c_str());
    }
};

SettingsFolder& Folder() {
    static SettingsFolder folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    SettingsFolder& f = Folder();
    FILE* file = std::fopen(f.settingsPath.c_str(), "wb");
    if (!file) fuzz::Broken("cannot write the settings file");
    if (size) std::fwrite(bytes, 1, size, file);
    std::fclose(file);

    g_bViewComplete = g_bViewDueDate = g_bDebugMode = g_nDefaultFocus = 0;
    std::memset(g_szAlarmTime, 0, sizeof(g_szAlarmTime));
    FUZZ_CHECK(ReadSettings(nullptr) == 1);  // the file is there, so it is always read
    FUZZ_CHECK(g_bViewComplete == 0 || g_bViewComplete == 1);
    FUZZ_CHECK(g_bViewDueDate == 0 || g_bViewDueDate == 1);
    FUZZ_CHECK(g_bDebugMode == 0 || g_bDebugMode == 1);
    FUZZ_CHECK(g_nDefaultFocus == 0 || g_nDefaultFocus == 1);
    return 0;
}
