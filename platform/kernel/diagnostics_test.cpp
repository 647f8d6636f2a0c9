// Lines for a person: no control a terminal acts on passes, and the log takes them while held.
#include "kernel/diagnostics.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(TextForPerson, ControlsBecomeReplacementCharacters) {
    struct Case {
        const char* what;
        std::string text, shown;
    };
    const std::string r = "\xEF\xBF\xBD";
    // The cases pin what passes and what is replaced. A C1 control written as two UTF-8 bytes
    // yields one U+FFFD, while bytes that do not decode yield one each: C2 9B gives one, the
    // overlong C0 9B gives two. The NUL case passes its length, 4, since a plain literal would end
    // at the NUL.
    const Case kCases[] = {
        {"plain text", "store tasks.db: full", "store tasks.db: full"},
        {"TAB and line ends stay", "a\tb\nc\r", "a\tb\nc\r"},
        {"ESC and BEL (a title set)", "\x1b]0;owned\x07", r + "]0;owned" + r},
        {"NUL and other C0", std::string("a\0b\x01", 4), "a" + r + "b" + r},
        {"DEL", "x\x7fy", "x" + r + "y"},
        {"C1: CSI, OSC, ST", "\xC2\x9b" "2J\xC2\x9d\xC2\x9c", r + "2J" + r + r},
        {"the first and last C1", "\xC2\x80\xC2\x9f", r + r},
        {"NBSP and Japanese are text", "\xC2\xA0\xE6\x97\xA5", "\xC2\xA0\xE6\x97\xA5"},
        {"bytes that are not UTF-8", "\x9b" "2J\xFF", r + "2J" + r},
        {"an overlong form of ESC", "\xC0\x9B", r + r},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dev::TextForPerson(c.text), c.shown);
    }
}

TEST(ReportLine, HeldLinesGoToThePrivateLogAndComeBackAfter) {
    // mkdtemp writes the name it chose over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/murrelin-log-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    // The log path follows XDG_STATE_HOME, so this comes before any line is reported.
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    const std::string log = folder + "/murrelin/murrelin.log";
    EXPECT_EQ(dev::ReportLogPath(), log);
    testing::internal::CaptureStderr();
    dev::HoldReportLines();
    // Unfiltered, this sequence would move a terminal's cursor to row 5, column 1.
    dev::ReportLine("murrelin: held \x1b[5;1Hover the screen");
    const std::string whileHeld = testing::internal::GetCapturedStderr();
    // A second capture separates what the release prints from what was printed while held.
    testing::internal::CaptureStderr();
    dev::ReleaseReportLines();
    dev::ReportLine("murrelin: after");
    const std::string after = testing::internal::GetCapturedStderr();
    EXPECT_EQ(whileHeld, "");
    EXPECT_EQ(after, "murrelin: held \xEF\xBF\xBD[5;1Hover the screen\nmurrelin: after\n");
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("Z murrelin: held \xEF\xBF\xBD[5;1Hover the screen\n"), std::string::npos) << logged;
    // Only held lines are logged; one reported after the release goes to stderr alone.
    EXPECT_EQ(logged.find("after"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // The log is for its owner alone: read and write, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Past 1 MiB the log starts again rather than grow.
    std::ofstream(log, std::ios::app) << std::string((1 << 20) - 10, 'x');
    dev::HoldReportLines();
    dev::ReportLine("murrelin: once more");
    testing::internal::CaptureStderr();
    dev::ReleaseReportLines();
    // This only ends the capture; the text is not needed.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // The first held line and the filler together exceed 1 MiB, so a size under 100 shows that the
    // old contents went.
    EXPECT_LT(st.st_size, 100);
    unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(folder);
}

}  // namespace
