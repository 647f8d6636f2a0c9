// Lines for a person on standard error, and the log that takes them while the terminal shows
// the device's screen.
#include "kernel/diagnostics.h"

#include "kernel/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>


namespace dev {

namespace {

constexpr off_t kLogCap = 1 << 20;  // the log never grows past 1 MiB
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The kept lines are already cleaned and have no line break of their own; ReleaseReportLines adds
// it.
struct HeldLines {
    bool holding = false;
    std::vector<std::string> lines;
};
HeldLines& Held() {
    static HeldLines held;
    return held;
}

// The length of the valid UTF-8 sequence at s[i], and its code point; 0 when it is not valid.
size_t DecodeOne(std::string_view s, size_t i, char32_t& cp) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The first byte gives the length. A continuation byte, or one from 0xF8 up, cannot start a
    // sequence and gives 0.
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point for each length, so that overlong forms fail: C0 AF decodes to 0x2F,
    // below 0x80. Surrogates are refused as well.
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
    return n;
}

void AppendToLog(const std::string& line) {
    const std::string path = ReportLogPath();
    if (path.empty()) return;
    // O_CREAT makes only the file, so its folders have to be there first.
    MakePrivateFoldersTo(path);
    char stamp[32] = {};
    const time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    const std::string entry = stamp + line + "\n";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat st {};
    // The log is emptied before the write that would pass the cap: 1048500 bytes and an entry of
    // 100 make 1048600, over 1048576. O_APPEND then writes at the new end, 0.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size + off_t(entry.size()) > kLogCap) {
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return;
        }
    }
    // A failed write is let go: ReportLine keeps the line for standard error as well.
    ssize_t ignored = write(fd, entry.data(), entry.size());
    (void)ignored;
    close(fd);
}

}  // namespace

bool IsTerminalControl(char32_t c) {
    if (c == u'\t' || c == u'\n' || c == u'\r') return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string TextForPerson(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const size_t n = DecodeOne(utf8, i, cp);
        if (n == 0 || IsTerminalControl(cp)) {
            out += kReplacement;
            // A bad byte is skipped alone, so reading resumes at the next one: E2 followed by the
            // letter A gives one U+FFFD and then A. A valid control is replaced whole, so a C1
            // control gives one mark for its two bytes.
            i += n == 0 ? 1 : n;
        } else {
            out.append(utf8.substr(i, n));
            i += n;
        }
    }
    return out;
}

void ReportLine(std::string_view line) {
    std::string text = TextForPerson(line);
    HeldLines& held = Held();
    if (held.holding) {
        // The log gets the text first, because the next line moves it away.
        AppendToLog(text);
        held.lines.push_back(std::move(text));
        return;
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void HoldReportLines() { Held().holding = true; }

void ReleaseReportLines() {
    HeldLines& held = Held();
    held.holding = false;
    // The list is taken out before printing, then cleared because a moved-from vector has no
    // promised contents.
    std::vector<std::string> lines = std::move(held.lines);
    held.lines.clear();
    for (const std::string& line : lines) {
        const std::string text = line + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    std::fflush(stderr);
}

std::string ReportLogPath() {
    const std::string state = UserFolder("XDG_STATE_HOME", ".local/state");
    // An empty path tells AppendToLog to write nothing.
    return state.empty() ? std::string() : state + "/murrelin/murrelin.log";
}

}  // namespace dev
