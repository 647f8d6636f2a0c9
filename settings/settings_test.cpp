// The settings file: a table of files and the settings each leaves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/murrelin.h"
#include "kernel/module.h"
#include "testing/device_fixture.h"
#include "user/message_box.h"

// Writes settings files into a temporary folder, calls ReadSettings and compares the globals it
// leaves. ReadSettings looks beside the program file, so the fixture registers the program module
// in that folder to lead it there. The settings are globals that outlive a test and are changed
// only by matching lines, so they must be cleared before each file whose result is compared.
extern "C" const unsigned char murrelin_program_resources[];
extern "C" const size_t murrelin_program_resources_size;

using namespace dev;
using namespace dev::testing;

namespace {

struct Settings {
    int viewComplete = 0, viewDueDate = 0, debugMode = 0, defaultFocus = 0;
    // Four NUL characters, built by count, stand for an alarm that was never set.
    std::u16string alarm = std::u16string(4, u'\0');
};

class SettingsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/murrelin-settings-XXXXXX";
        folder = mkdtemp(pattern);
        ResetModules();
        SetProgramModule(RegisterModule(folder + "/murrelin", murrelin_program_resources,
                                        murrelin_program_resources_size));
        ClearSettings();
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        DeviceTest::TearDown();
    }
    static void ClearSettings() {
        g_bViewComplete = g_bViewDueDate = g_bDebugMode = g_nDefaultFocus = 0;
        std::memset(g_szAlarmTime, 0, sizeof(g_szAlarmTime));
    }
    // The stream is a temporary, so the file is flushed and closed before the caller goes on to
    // read it.
    void Write(const std::string& bytes) { std::ofstream(folder + "/murrelin.ini", std::ios::binary) << bytes; }
    static Settings Read() {
        Settings s;
        s.viewComplete = g_bViewComplete;
        s.viewDueDate = g_bViewDueDate;
        s.debugMode = g_bDebugMode;
        s.defaultFocus = g_nDefaultFocus;
        // Copied by length because a four-character time fills the array and leaves no room for a
        // terminator.
        s.alarm.assign(g_szAlarmTime, g_szAlarmTime + 4);
        return s;
    }
    std::string folder;
};

TEST_F(SettingsTest, FilesAndTheSettingsTheyLeave) {
    const std::u16string none(4, u'\0');
    struct Case {
        const char* name;
        std::string file;
        int viewComplete, viewDueDate, debugMode, defaultFocus;
        std::u16string alarm;
    };
    // A line must match exactly, and the last match wins: in the worked example "DebugMode = TRUE"
    // is ignored for its spaces, and the final FALSE undoes the first line. An alarm line needs 9
    // + 1 + 4 = 14 characters, since cutting five must leave "AlarmTime"; "AlarmTime=730" leaves
    // "AlarmTim" and "AlarmTime=07300" leaves "AlarmTime=". The buffer of 256 takes 255 characters
    // and a terminator, so after 255 x's the next read starts exactly at "DebugMode=TRUE".
    const Case kCases[] = {
        {"worked example",
         "DefaultViewComplete=TRUE\nViewDueDate=TRUE\nDebugMode = TRUE\nDefaultFocus=1\nAlarmTime=0730\n"
         "DefaultViewComplete=FALSE\n",
         0, 1, 0, 1, u"0730"},
        {"empty file", "", 0, 0, 0, 0, none},
        {"CR LF line ends", "ViewDueDate=TRUE\r\nDebugMode=TRUE\r\nAlarmTime=0815\r\n", 0, 1, 1, 0, u"0815"},
        {"no final line break", "DefaultFocus=1\nDebugMode=TRUE", 0, 0, 1, 1, none},
        {"wrong case", "DebugMode=True\nviewduedate=TRUE\n", 0, 0, 0, 0, none},
        {"spaces", "DebugMode =TRUE\nDebugMode= TRUE\nDebugMode=TRUE \n ViewDueDate=TRUE\n", 0, 0, 0, 0, none},
        {"focus values", "DefaultFocus=2\n", 0, 0, 0, 0, none},
        {"the same key twice", "ViewDueDate=TRUE\nViewDueDate=FALSE\nDebugMode=FALSE\nDebugMode=TRUE\n", 0, 0, 1,
         0, none},
        {"alarm with any tenth character", "AlarmTime:0730\n", 0, 0, 0, 0, u"0730"},
        {"alarm too short", "AlarmTime=730\n", 0, 0, 0, 0, none},
        {"alarm too long", "AlarmTime=07300\n", 0, 0, 0, 0, none},
        {"alarm as it stands", "AlarmTime=7:30\n", 0, 0, 0, 0, u"7:30"},
        {"comments and unknown keys", "# comment\n\nColour=Blue\nDefaultViewComplete=TRUE\n", 1, 0, 0, 0, none},
        // A line longer than the reader's buffer comes in pieces; only a final piece that is a
        // whole setting on its own sets anything.
        {"long line, piece ends in a setting", std::string(255, 'x') + "DebugMode=TRUE\n", 0, 0, 1, 0, none},
        {"long line, no setting", std::string(300, 'y') + "\n", 0, 0, 0, 0, none},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ClearSettings();
        Write(c.file);
        // Success means only that the file could be opened, so an empty file or one without a
        // valid setting also gives 1.
        EXPECT_EQ(ReadSettings(nullptr), 1);
        Settings s = Read();
        EXPECT_EQ(s.viewComplete, c.viewComplete);
        EXPECT_EQ(s.viewDueDate, c.viewDueDate);
        EXPECT_EQ(s.debugMode, c.debugMode);
        EXPECT_EQ(s.defaultFocus, c.defaultFocus);
        EXPECT_EQ(s.alarm, c.alarm);
    }
    EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(SettingsTest, AMissingFileIsReportedAndChangesNothing) {
    g_bViewComplete = 1;  // whatever the globals hold stays
    EXPECT_EQ(ReadSettings(nullptr), 0);
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(MessageBoxLog()[0].text, u"Setteing file is not found!");
    EXPECT_EQ(MessageBoxLog()[0].caption, u"ERROR");
    EXPECT_EQ(MessageBoxLog()[0].type, UINT(MB_OK));
    EXPECT_EQ(g_bViewComplete, 1);
}

// Only a regular file is a settings file: a folder, a FIFO or a device at its path is handled as
// a file that cannot be opened, at once; and a file is read for its first 1 MiB only.
TEST_F(SettingsTest, OnlyARegularFilesFirstMiBIsRead) {
    const std::string path = folder + "/murrelin.ini";
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
    };
    // On a POSIX system a plain open for reading can succeed on a folder, waits on a FIFO without
    // a writer, and finds no end in /dev/zero. The open has to give NULL for each, which
    // ReadSettings reports as a missing file.
    const Case kCases[] = {
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a FIFO with no writer", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // This removes a link itself and not its target, and clears the path so that the next case
        // can create its own entry there.
        std::filesystem::remove_all(path);
        c.make(path);
        ClearMessageBoxes();
        EXPECT_EQ(ReadSettings(nullptr), 0);
        ASSERT_EQ(MessageBoxLog().size(), 1u);
        EXPECT_EQ(MessageBoxLog()[0].text, u"Setteing file is not found!");
    }
    // The last case left a link to /dev/zero, and Write would follow it instead of making a file.
    std::filesystem::remove_all(path);
    // A line within the first MiB is read; one beyond it is not.
    Write("ViewDueDate=TRUE\n" + std::string((1 << 20) - 17, '#') + "\nDebugMode=TRUE\n");
    ClearMessageBoxes();
    EXPECT_EQ(ReadSettings(nullptr), 1);
    EXPECT_TRUE(MessageBoxLog().empty());
    // The first line takes 17 bytes and the # characters fill the rest of 1,048,576, so the line
    // break and the DebugMode line after it lie just past the limit.
    EXPECT_EQ(g_bViewDueDate, 1);
    EXPECT_EQ(g_bDebugMode, 0);
}

}  // namespace
