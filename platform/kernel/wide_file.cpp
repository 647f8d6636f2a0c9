// The device runtime's wide file reading: _wfopen and fgetws over host FILEs.
//
// A FILE from _wfopen is a real host FILE, closed with the host's fclose. What the wide reading
// needs beyond it is kept in a small side table keyed by the FILE's address: whether the file is
// read in text mode, whether the byte-order mark at its start was looked for, and the few bytes
// the decoder read ahead and gave back. fclose cannot be hooked, so an entry can outlive its FILE;
// _wfopen replaces the entry whenever the host hands out a FILE address seen before.
//
// The device's storage holds folders and regular files only, and small ones: _wfopen opens
// nothing else (a FIFO or a device would never end, or never answer), and the wide reading stops
// after the first 1 MiB of a file, as a read that fails does.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wcrt.h>

#include <map>
#include <string>

#include "kernel/host_text.h"
#include "kernel/recorder.h"

namespace dev {

namespace {

struct WideFileState {
    bool textMode = true;         // a CR LF pair is read as one LF
    bool markChecked = false;     // the UTF-8 byte-order mark at the start was looked for
    unsigned char pending[8]{};   // bytes read ahead and given back, next one last
    int pendingCount = 0;
    long long bytesRead = 0;      // taken from the host's stream, against kReadLimit
};

constexpr long long kReadLimit = 1 << 20;

std::map<FILE*, WideFileState>& WideFiles() {
    static std::map<FILE*, WideFileState> files;
    return files;
}

// The bytes of one file, with the decoder's read-ahead given back in front of the host's stream.
class ByteReader {
public:
    ByteReader(FILE* file, WideFileState& state) : file_(file), state_(state) {}

    // The next byte, or EOF at the end of the file or on a read error.
    int Next() {
        if (state_.pendingCount > 0) return state_.pending[--state_.pendingCount];
        if (state_.bytesRead >= kReadLimit) return EOF;
        const int byte = getc(file_);
        if (byte != EOF) ++state_.bytesRead;
        return byte;
    }
    // Gives one byte back; it is the next one read.
    void GiveBack(int byte) {
        if (byte == EOF || state_.pendingCount == int(sizeof state_.pending)) return;
        state_.pending[state_.pendingCount++] = static_cast<unsigned char>(byte);
    }
    bool Failed() const { return ferror(file_) != 0; }

private:
    FILE* file_;
    WideFileState& state_;
};

// Reads one character as UTF-8 into out[0] (and out[1] for a surrogate pair); returns the number
// of WCHARs (0 at the end of the file). A byte that does not start a valid sequence is one
// character of its own value; the bytes after it are given back and decoded afresh.
int ReadCharacter(ByteReader& in, WCHAR out[2], int consumed[4], int& consumedCount) {
    consumedCount = 0;
    int b = in.Next();
    if (b == EOF) return 0;
    consumed[consumedCount++] = b;
    if (b < 0x80) {
        out[0] = static_cast<WCHAR>(b);
        return 1;
    }
    int extra = 0;
    int lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    }
    bool valid = extra > 0;
    for (int k = 1; valid && k <= extra; ++k) {
        int c = in.Next();
        if (c == EOF || c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) {
            in.GiveBack(c);
            valid = false;
            break;
        }
        consumed[consumedCount++] = c;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
        // Everything after the first byte is read again as characters of their own.
        while (consumedCount > 1) in.GiveBack(consumed[--consumedCount]);
        out[0] = static_cast<WCHAR>(b);
        return 1;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<WCHAR>(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = static_cast<WCHAR>(0xD800 + (cp >> 10));
    out[1] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Skips a UTF-8 byte-order mark at the very start of the file.
void SkipByteOrderMark(FILE* file, ByteReader& in) {
    long at = ftell(file);
    if (at != 0 && at != -1) return;  // not at the start (-1: a stream without positions)
    int a = in.Next();
    if (a != 0xEF) return in.GiveBack(a);
    int b = in.Next();
    if (b != 0xBB) {
        in.GiveBack(b);
        return in.GiveBack(a);
    }
    int c = in.Next();
    if (c != 0xBF) {
        in.GiveBack(c);
        in.GiveBack(b);
        in.GiveBack(a);
    }
}

// Splits a device open mode into the host's mode and the text-mode flag. Accepts r, w or a, then
// any of '+', 'b', 't' (text is the default); anything else is not a mode.
bool ParseOpenMode(const WCHAR* mode, std::string& hostMode, bool& textMode) {
    if (!mode || (mode[0] != u'r' && mode[0] != u'w' && mode[0] != u'a')) return false;
    hostMode = static_cast<char>(mode[0]);
    textMode = true;
    bool plus = false;
    for (const WCHAR* p = mode + 1; *p; ++p) {
        if (*p == u'+' && !plus) {
            plus = true;
        } else if (*p == u'b') {
            textMode = false;
        } else if (*p == u't') {
            textMode = true;
        } else if (*p == u',' || *p == u' ') {
            break;  // ", ccs=..." encoding suffix: the reading is UTF-8 either way
        } else {
            return false;
        }
    }
    if (plus) hostMode += '+';
    return true;
}

// Opens a regular file only. A path that names anything else fails as a missing file would not:
// with EISDIR for a folder, EACCES for the rest. The open does not wait for a FIFO's writer.
FILE* OpenRegularFile(const std::string& path, const std::string& hostMode) {
    const bool reading = hostMode[0] == 'r';
    if (!reading) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
            return nullptr;
        }
        return fopen(path.c_str(), hostMode.c_str());
    }
    const int access = hostMode.find('+') != std::string::npos ? O_RDWR : O_RDONLY;
    const int fd = open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        close(fd);
        errno = error;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, hostMode.c_str());
    if (!file) close(fd);
    return file;
}

}  // namespace

}  // namespace dev

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
    dev::RecordCall("_wfopen");
    std::string hostMode;
    bool textMode = true;
    if (!path || !dev::ParseOpenMode(mode, hostMode, textMode)) {
        errno = EINVAL;
        return nullptr;
    }
    std::string hostPath = dev::DevicePathToHost(std::u16string_view(path, dev::WideLength(path)));
    FILE* file = dev::OpenRegularFile(hostPath, hostMode);
    if (!file) return nullptr;
    dev::WideFileState state;
    state.textMode = textMode;
    dev::WideFiles()[file] = state;  // replaces what a closed FILE at this address left
    return file;
}

// Reads at most n - 1 characters, up to and including a line feed, and terminates them. Returns
// null when nothing was read before the end of the file, or on a read error. A surrogate pair is
// never split: with one place left, the read ends before the pair (so a buffer of 2 never gets
// past a character above U+FFFF; it reads an empty text there).
WCHAR* fgetws(WCHAR* buffer, int n, FILE* file) {
    if (!buffer || !file || n <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    dev::WideFileState& state = dev::WideFiles()[file];  // a host-opened FILE reads as text
    dev::ByteReader in(file, state);
    if (!state.markChecked) {
        state.markChecked = true;
        dev::SkipByteOrderMark(file, in);
    }
    int count = 0;
    while (count < n - 1) {
        WCHAR ch[2];
        int consumed[4];
        int consumedCount = 0;
        int got = dev::ReadCharacter(in, ch, consumed, consumedCount);
        if (got == 0) break;
        if (got == 2 && count + 2 > n - 1) {
            while (consumedCount > 0) in.GiveBack(consumed[--consumedCount]);
            break;
        }
        if (got == 1 && ch[0] == u'\r' && state.textMode) {
            int next = in.Next();
            if (next == '\n')
                ch[0] = u'\n';
            else
                in.GiveBack(next);
        }
        buffer[count++] = ch[0];
        if (got == 2) buffer[count++] = ch[1];
        if (ch[0] == u'\n') break;
    }
    if (in.Failed() || (count == 0 && n > 1)) {
        buffer[0] = 0;
        return nullptr;
    }
    buffer[count] = 0;
    return buffer;
}
