// _wfopen and fgetws over real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "kernel/host_text.h"


namespace {

// Tests _wfopen and fgetws from end to end. WriteFile puts exact bytes in a temporary file,
// DevicePath turns its host path into the form _wfopen takes, and ReadAll collects the pieces
// fgetws returns. Tests that need a file left open, closed early or given odd arguments call the
// two functions directly. Expected texts are UTF-16, so a character beyond the BMP counts as two.
std::string Narrow(const char16_t* text) { return dev::DevicePathToHost(text); }

std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = ::testing::TempDir() + name;
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before a test opens it. Binary mode keeps "\r\n" as written, and a file left
    // by an earlier run is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::u16string DevicePath(const std::string& hostPath) { return dev::HostPathToDevice(hostPath); }

// Every read of the file with a buffer of n characters, until fgetws returns null.
std::vector<std::u16string> ReadAll(const std::string& path, const char16_t* mode, int n) {
    std::vector<std::u16string> reads;
    FILE* f = _wfopen(DevicePath(path).c_str(), mode);
    // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value. A failed open is recorded here, and the caller gets an empty list.
    EXPECT_NE(f, nullptr);
    if (!f) return reads;
    std::vector<WCHAR> buf(n);
    while (fgetws(buf.data(), n, f)) {
        reads.emplace_back(buf.data());
        // Ends the loop if fgetws never reports the end. A file that gives more than 101 pieces
        // would be cut here, so keep test files below that; the mixed files have at most 60 bytes.
        if (reads.size() > 100) break;
    }
    fclose(f);
    return reads;
}

// Brackets each piece, so that the places where the text was split are compared as well as the
// text: "a\n" then "b" gives "[a<A>][b]". Code units outside printable ASCII appear in
// hexadecimal, which keeps failure messages readable.
std::string Show(const std::vector<std::u16string>& reads) {
    std::string out;
    for (const auto& r : reads) {
        out += "[";
        for (char16_t c : r) {
            char hex[12];
            if (c >= 0x20 && c < 0x7F)
                out += static_cast<char>(c);
            else
                snprintf(hex, sizeof hex, "<%X>", c), out += hex;
        }
        out += "]";
    }
    return out;
}

TEST(WideFile, ReadsLines) {
    using Reads = std::vector<std::u16string>;
    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* mode;
        // Counts the terminator: with 4, "abcdefg\n" comes as "abc", "def", "g\n". A surrogate
        // pair needs two free places, so "ab" plus a pair stops after "ab", while "a" plus a pair
        // fills the three places exactly.
        int n;
        Reads reads;
    };
    // Bytes that don't form valid UTF-8 are expected one by one as the characters of the same
    // value, so E3 81 reads as U+00E3 U+0081. Some literals are split, as in "\x80" "a", because a
    // hexadecimal escape takes in every hex digit that follows it.
    const Case kCases[] = {
        {"line feeds", "a\nbc\n", u"r", 256, {u"a\n", u"bc\n"}},
        {"CR LF in text mode", "a\r\nb\r\n", u"r", 256, {u"a\n", u"b\n"}},
        {"CR LF in binary mode", "a\r\nb", u"rb", 256, {u"a\r\n", u"b"}},
        {"lone CRs stay", "a\rb\r", u"rt", 256, {u"a\rb\r"}},
        {"CR LF across the buffer's end", "ab\r\ncd", u"r", 3, {u"ab", u"\n", u"cd"}},
        {"no final line break", "x\nDebugMode=TRUE", u"r", 256, {u"x\n", u"DebugMode=TRUE"}},
        {"empty file", "", u"r", 256, {}},
        {"empty lines", "\n\n", u"r", 256, {u"\n", u"\n"}},
        {"line longer than the buffer", "abcdefg\nh", u"r", 4, {u"abc", u"def", u"g\n", u"h"}},
        {"byte-order mark", "\xEF\xBB\xBFkey\n", u"r", 256, {u"key\n"}},
        {"byte-order mark only", "\xEF\xBB\xBF", u"r", 256, {}},
        {"mark not at the start", "a\xEF\xBB\xBF", u"r", 256, {u"a\uFEFF"}},
        {"part of a mark", "\xEF\xBBx", u"r", 256, {u"\u00EF\u00BBx"}},
        {"UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\n\xC3\xA9", u"r", 256, {u"\u65E5\u672C\n", u"\u00E9"}},
        {"invalid bytes", "\xFF\x80" "a", u"r", 256, {u"\u00FF\u0080a"}},
        {"cut sequence before ASCII", "\xE3\x81" "A", u"r", 256, {u"\u00E3\u0081A"}},
        {"cut sequence at the end", "\xE3\x81", u"r", 256, {u"\u00E3\u0081"}},
        {"overlong form", "\xC0\xAF", u"r", 256, {u"\u00C0\u00AF"}},
        {"encoded surrogate", "\xED\xA0\x80", u"r", 256, {u"\u00ED\u00A0\u0080"}},
        {"invalid byte then a line feed", "\xE3\n", u"r", 256, {u"\u00E3\n"}},
        {"non-BMP character", "a\xF0\x9F\x98\x80" "b", u"r", 256, {u"a\U0001F600b"}},
        {"non-BMP character at the edge", "ab\xF0\x9F\x98\x80", u"r", 4, {u"ab", u"\U0001F600"}},
        {"non-BMP character fits exactly", "a\xF0\x9F\x98\x80", u"r", 4, {u"a\U0001F600"}},
    };
    // Gives each case a file of its own.
    int index = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string path = WriteFile("wide_file_" + std::to_string(index++) + ".txt", c.bytes);
        Reads got = ReadAll(path, c.mode, c.n);
        EXPECT_EQ(Show(got), Show(c.reads));
    }
}

// The settings reader's buffer: 256 characters give pieces of at most 255.
TEST(WideFile, LongLineInPiecesOf255) {
    std::string line(600, 'k');
    std::string path = WriteFile("wide_file_long.txt", line + "\r\nend");
    auto reads = ReadAll(path, u"r", 256);
    // ASSERT, since the lines below index four elements.
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].size(), 255u);
    EXPECT_EQ(reads[1].size(), 255u);
    // 600 - 2 * 255 leaves 90 characters, and CR LF counts as one line feed, so this piece has 91.
    EXPECT_EQ(reads[2], std::u16string(90, u'k') + u"\n");
    EXPECT_EQ(reads[3], u"end");
}

TEST(WideFile, OpenModes) {
    std::string existing = WriteFile("wide_file_modes.txt", "one\n");
    std::u16string path = DevicePath(existing);
    struct Case {
        const char16_t* mode;
        bool opens;
    };
    // The file has to exist for the "r" modes, and none of the modes that open here truncates it.
    // Unknown letters, an empty mode and repeated characters must give null.
    const Case kCases[] = {
        {u"r", true}, {u"rb", true}, {u"rt", true}, {u"r+", true}, {u"r+b", true}, {u"rb+", true},
        {u"a", true}, {u"x", false}, {u"", false},  {u"rr", false}, {u"r++", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Narrow(c.mode));
        FILE* f = _wfopen(path.c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.opens);
        if (f) fclose(f);
    }
    std::string missing = ::testing::TempDir() + "wide_file_missing.ini";
    EXPECT_EQ(_wfopen(DevicePath(missing).c_str(), u"r"), nullptr);

    // "w" creates the file; what is written is read back.
    std::string created = ::testing::TempDir() + "wide_file_created.txt";
    FILE* w = _wfopen(DevicePath(created).c_str(), u"w");
    ASSERT_NE(w, nullptr);
    fputs("written\n", w);
    // Closing flushes the text, so the read below finds it on disk.
    fclose(w);
    EXPECT_EQ(ReadAll(created, u"r", 256), std::vector<std::u16string>{u"written\n"});
}

// A path with characters outside ASCII reaches the host as UTF-8.
TEST(WideFile, OpensNonAsciiPath) {
    std::string path = WriteFile("\xE8\xA8\xAD\xE5\xAE\x9A.ini", "AlarmTime=0730\n");
    std::u16string devicePath = DevicePath(path);
    // Searches for the name only, because the directory in front of it depends on the machine. The
    // bytes E8 A8 AD E5 AE 9A are the UTF-8 form of U+8A2D U+5B9A.
    EXPECT_NE(devicePath.find(u"\u8A2D\u5B9A.ini"), std::u16string::npos);
    EXPECT_EQ(ReadAll(path, u"r", 256), std::vector<std::u16string>{u"AlarmTime=0730\n"});
}

// A FILE address the host hands out again starts afresh: its byte-order mark is looked for again.
TEST(WideFile, ReusedFileStartsAfresh) {
    std::string a = WriteFile("wide_file_mark_a.txt", "\xEF\xBB\xBF" "first\n");
    std::string b = WriteFile("wide_file_mark_b.txt", "\xEF\xBB\xBF" "ab\xF0\x9F\x98\x80");
    // ReadAll closes its file before the next open, so the host can hand out the same address
    // again, and later rounds repeat this in both directions. State left over from the previous
    // file would show up as a stray U+FEFF or as the unread pair in front of "first".
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(ReadAll(a, u"r", 256), std::vector<std::u16string>{u"first\n"});
        // The file is closed part-way through a sequence the decoder had read ahead in.
        FILE* f = _wfopen(DevicePath(b).c_str(), u"r");
        ASSERT_NE(f, nullptr);
        // Room for three characters: after "ab" one place is left, too few for the pair.
        WCHAR buf[4];
        ASSERT_NE(fgetws(buf, 4, f), nullptr);
        EXPECT_EQ(std::u16string(buf), u"ab");  // the pair waits for the next read
        fclose(f);
    }
}

TEST(WideFile, BadArguments) {
    std::string path = WriteFile("wide_file_args.txt", "x\n");
    FILE* f = _wfopen(DevicePath(path).c_str(), u"r");
    ASSERT_NE(f, nullptr);
    WCHAR buf[8];
    // The cast gives the null pointer the WCHAR type, so that the call can only mean the WCHAR
    // form of fgetws.
    EXPECT_EQ(fgetws(static_cast<WCHAR*>(nullptr), 8, f), nullptr);
    EXPECT_EQ(fgetws(buf, 0, f), nullptr);
    EXPECT_EQ(fgetws(buf, 8, nullptr), nullptr);
    ASSERT_NE(fgetws(buf, 1, f), nullptr);  // room for the terminator only
    EXPECT_EQ(buf[0], 0);
    // The whole line is still there, which shows that the refused calls and the read of size 1
    // consumed nothing.
    ASSERT_NE(fgetws(buf, 8, f), nullptr);
    EXPECT_EQ(std::u16string(buf), u"x\n");
    EXPECT_EQ(fgetws(buf, 8, f), nullptr);
    fclose(f);
    EXPECT_EQ(_wfopen(nullptr, u"r"), nullptr);
    EXPECT_EQ(_wfopen(DevicePath(path).c_str(), nullptr), nullptr);
}

// Whatever the buffer size, the pieces read join up to the same text, none is longer than the
// buffer allows and none ends inside a surrogate pair. The files are made of the bytes that
// matter to the decoder: line breaks, UTF-8 lead and continuation bytes, ASCII.
TEST(WideFile, PiecesJoinUpForEveryBufferSize) {
    const unsigned char kBytes[] = {'a', '\r', '\n', 0xC3, 0xA9, 0xE6, 0x97, 0xF0, 0x9F, 0x98, 0x80, 0xFF, 0xEF, 0xBB, 0xBF};
    // A fixed seed makes the same 40 files on every run, so a failure can be repeated from the
    // file number in the trace.
    uint32_t seed = 12345;
    // A linear congruential generator: it advances the seed, then returns bits 16 to 30, a value
    // from 0 to 32767. The low bits are left out because they repeat after short periods.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int file = 0; file < 40; ++file) {
        std::string bytes;
        int length = 1 + next() % 60;
        for (int i = 0; i < length; ++i) bytes += static_cast<char>(kBytes[next() % sizeof kBytes]);
        std::string path = WriteFile("wide_file_mixed_" + std::to_string(file) + ".txt", bytes);
        for (const char16_t* mode : {u"r", u"rb"}) {
            std::u16string whole;
            // The reference text. No file is longer than 60 bytes, so with 4096 characters pieces
            // end only at line breaks or the end of the file. It is built again for each mode, as
            // text mode turns CR LF into a line feed and binary mode doesn't.
            for (const auto& piece : ReadAll(path, mode, 4096)) whole += piece;
            // 3 is the smallest size that can hold a surrogate pair and the terminator.
            for (int n = 3; n <= 9; ++n) {
                SCOPED_TRACE("file " + std::to_string(file) + " buffer " + std::to_string(n));
                std::u16string joined;
                for (const auto& piece : ReadAll(path, mode, n)) {
                    EXPECT_LE(piece.size(), size_t(n - 1));
                    // ASSERT, because back() on an empty string is undefined.
                    ASSERT_FALSE(piece.empty());
                    // D800 to DBFF is the first half of a pair; ending on it would push the second
                    // half into the next piece.
                    EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() <= 0xDBFF);
                    joined += piece;
                }
                EXPECT_EQ(joined, whole);
            }
        }
    }
}

}  // namespace
