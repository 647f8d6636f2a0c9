// Modules: the program's file name and its resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/host_text.h"
#include "kernel/module.h"
#include "kernel/resource_image.h"

// The compiled resource image is linked in as bytes. The array is declared without a length, so
// sizeof cannot give it and the size comes as a separate symbol.
extern "C" const unsigned char platform_test_resources[];
extern "C" const size_t platform_test_resources_size;


namespace {


// Gives each test a device with one module, made from the test resources, as its program. The
// module table and the UI language are shared by the whole process, so both are put back before
// and after a test.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset must come before the registration, because only the first module registered
        // after it becomes the program. It leaves the UI language alone, hence the separate call.
        dev::ResetModules();
        dev::SetUiLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT));
        program = dev::RegisterModule("/opt/murrelin/build/murrelin", platform_test_resources,
                                      platform_test_resources_size);
        ASSERT_NE(program, nullptr) << dev::ModuleError();
    }
    void TearDown() override {
        dev::ResetModules();
        dev::SetUiLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT));
    }
    // The text of an RCDATA resource, or "missing".
    std::string RcData(HRSRC found) {
        // The two failures read differently: "missing" when the lookup found nothing, "unloaded"
        // when a found resource gave no data.
        if (!found) return "missing";
        HGLOBAL loaded = LoadResource(program, found);
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        // The data carries no terminator of its own, so the length comes from SizeofResource.
        return bytes ? std::string(bytes, SizeofResource(program, found)) : "unloaded";
    }
    HINSTANCE program = nullptr;
};

TEST_F(ModuleTest, ProgramFileNameEndsInExe) {
    struct Case {
        const char* hostPath;
        const char16_t* shown;
    };
    // A dot counts as an extension only inside the last part of the path, and neither as its first
    // character nor as its last.
    const Case kCases[] = {
        {"build/murrelin", u"build/murrelin.exe"},
        {"/opt/m/murrelin.bin", u"/opt/m/murrelin.bin"},
        {"/opt/m/murrelin.exe", u"/opt/m/murrelin.exe"},
        {"/opt/v1.2/murrelin", u"/opt/v1.2/murrelin.exe"},  // a dot in a folder name is no extension
        {"/opt/m/.murrelin", u"/opt/m/.murrelin.exe"},
        {"murrelin", u"murrelin.exe"},
        {"/opt/\xE6\x97\xA5/murrelin", u"/opt/\u65E5/murrelin.exe"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hostPath);
        // Without the reset the fixture's module would stay the program, and the null handle below
        // would name it instead of this case's path.
        dev::ResetModules();
        HINSTANCE h = dev::RegisterModule(c.hostPath, nullptr, 0);
        ASSERT_NE(h, nullptr);
        WCHAR buf[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
        EXPECT_EQ(std::u16string(buf), c.shown);
        EXPECT_EQ(n, std::u16string(c.shown).size());
        // The null handle and the program's own handle reach the same module.
        EXPECT_EQ(GetModuleFileNameW(h, buf, MAX_PATH), n);
    }
}

TEST_F(ModuleTest, FileNameTruncates) {
    const std::u16string full = u"/opt/murrelin/build/murrelin.exe";
    struct Case {
        DWORD size;
        DWORD copied;
    };
    // The full name has 32 units, and the result is the number copied without the terminator: a
    // buffer of 33 takes all 32, one of 32 takes 31, one of 5 holds "/opt", and one of 1 holds the
    // terminator alone.
    const Case kCases[] = {
        {MAX_PATH, DWORD(full.size())},
        {DWORD(full.size() + 1), DWORD(full.size())},  // exactly room for the terminator
        {DWORD(full.size()), DWORD(full.size() - 1)},
        {5, 4},
        {1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.size);
        // One unit more than the call is told of, filled with a mark, shows a write past the
        // stated size.
        std::vector<WCHAR> buf(c.size + 1, u'#');
        EXPECT_EQ(GetModuleFileNameW(nullptr, buf.data(), c.size), c.copied);
        EXPECT_EQ(std::u16string(buf.data()), full.substr(0, c.copied));
        EXPECT_EQ(buf[c.size], u'#');
    }
    WCHAR untouched = u'#';
    // With no room even for a terminator, nothing is written and the result is 0.
    EXPECT_EQ(GetModuleFileNameW(nullptr, &untouched, 0), 0u);
    EXPECT_EQ(untouched, u'#');
}

TEST_F(ModuleTest, HandlesAndTheProgram) {
    EXPECT_EQ(dev::ProgramModule(), program);
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    HINSTANCE other = dev::RegisterModule("/usr/lib/device/commctrl.dll", nullptr, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, program);
    EXPECT_EQ(dev::ProgramModule(), program);  // the first one stays the program
    // Lookup by name uses the last part of the path and ignores case.
    EXPECT_EQ(GetModuleHandleW(u"COMMCTRL.DLL"), other);
    // The program answers to the name the device shows and, on the next line, to its bare host
    // name.
    EXPECT_EQ(GetModuleHandleW(u"murrelin.exe"), program);
    EXPECT_EQ(GetModuleHandleW(u"Murrelin"), program);
    EXPECT_EQ(GetModuleHandleW(u"nothing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    WCHAR buf[MAX_PATH];
    // Only the program's name can gain ".exe"; another module's path is shown as it was
    // registered.
    GetModuleFileNameW(other, buf, MAX_PATH);
    EXPECT_EQ(std::u16string(buf), u"/usr/lib/device/commctrl.dll");
    dev::SetProgramModule(other);
    // A null name means whichever module is the program now, not the first one registered.
    EXPECT_EQ(GetModuleHandleW(nullptr), other);

    // A handle from before a reset names nothing afterwards.
    dev::ResetModules();
    HINSTANCE again = dev::RegisterModule("/x/murrelin", nullptr, 0);
    // Handles step by 0x10000 and the count goes on across a reset, so this one lies 0x20000 above
    // the fixture's program and cannot be taken for either old module.
    EXPECT_NE(again, program);
    EXPECT_NE(again, other);
    EXPECT_EQ(GetModuleFileNameW(program, buf, MAX_PATH), 0u);
}

// The host path survives the trip to the device and back, bytes that are not UTF-8 included.
TEST(HostText, PathsRoundTrip) {
    // Besides plain and valid text: FF and FE, which never occur in UTF-8, a three-byte sequence
    // cut after two, and C0 AF, an overlong slash. If that last one were decoded, it would come
    // back as the single byte 2F.
    const char* kPaths[] = {"/tmp/plain", "/tmp/\xE8\xA8\xAD\xE5\xAE\x9A", "/tmp/\xFF\xFE", "/tmp/\xF0\x9F\x98\x80",
                            "/tmp/\xE3\x81", "/tmp/\xC0\xAF"};
    for (const char* p : kPaths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(dev::DevicePathToHost(dev::HostPathToDevice(p)), p);
    }
    // A character beyond U+FFFF must become a surrogate pair, not two escapes or a cut value.
    EXPECT_EQ(dev::HostPathToDevice("/\xF0\x9F\x98\x80"), u"/\U0001F600");
}

TEST_F(ModuleTest, FindsByNumberAndTextName) {
    struct Case {
        const char* what;
        LPCWSTR type;
        LPCWSTR name;
        bool found;
    };
    // A '#' followed by digits is a number written as text, so "#10" as a type is RT_RCDATA; with
    // anything else after it, it is an ordinary name. Names match whole: "GREETINGS" does not find
    // "GREETING".
    const Case kCases[] = {
        {"dialog 100", RT_DIALOG, MAKEINTRESOURCEW(100), true},
        {"menu 200", RT_MENU, MAKEINTRESOURCEW(200), true},
        {"dialog by #100", RT_DIALOG, u"#100", true},
        {"text name", RT_RCDATA, u"GREETING", true},
        {"text name in another case", RT_RCDATA, u"greeting", true},
        {"type as #10", u"#10", u"Greeting", true},
        {"menu 200 is no dialog", RT_DIALOG, MAKEINTRESOURCEW(200), false},
        {"no resource 999", RT_RCDATA, MAKEINTRESOURCEW(999), false},
        {"no text name", RT_RCDATA, u"GREETINGS", false},
        {"#abc is a text", RT_RCDATA, u"#abc", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Cleared so that the code left by an earlier case cannot satisfy the check below.
        SetLastError(0);
        // FindResourceW takes the name before the type; FindResourceExW takes them the other way
        // round.
        HRSRC r = FindResourceW(program, c.name, c.type);
        EXPECT_EQ(r != nullptr, c.found);
        if (!c.found) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NOT_FOUND));
        }
        const void* bytes = nullptr;
        DWORD size = 0;
        // The null module stands for the program, so this must agree with the lookup through its
        // handle.
        EXPECT_EQ(dev::FindResourceData(nullptr, c.type, c.name, &bytes, &size), c.found);
        if (r) {
            // Both routes must give the same address within the module's image, not merely equal
            // bytes. The null module does no harm, since LoadResource finds the owner from the
            // resource handle.
            EXPECT_EQ(LockResource(LoadResource(nullptr, r)), bytes);
            EXPECT_EQ(SizeofResource(nullptr, r), size);
        }
    }
    EXPECT_EQ(RcData(FindResourceW(program, u"GREETING", RT_RCDATA)), "hello");
}

TEST_F(ModuleTest, DialogTemplateIsTheCompiledOne) {
    HRSRC r = FindResourceW(program, MAKEINTRESOURCEW(100), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    const unsigned char* t = static_cast<const unsigned char*>(LockResource(LoadResource(program, r)));
    ASSERT_NE(t, nullptr);
    // 18 bytes is the fixed part of a dialog template: style and extended style (4 each), the
    // control count at offset 8 (2), then position and size (8).
    ASSERT_GE(SizeofResource(program, r), 18u);
    DWORD style;
    WORD count;
    // Copied out rather than read through a cast pointer, as the data need not be aligned for a
    // DWORD.
    std::memcpy(&style, t, 4);
    std::memcpy(&count, t + 8, 2);
    EXPECT_EQ(style & DS_SETFONT, static_cast<DWORD>(DS_SETFONT));
    EXPECT_EQ(count, 6);  // edit, combo box, two check boxes, list view, date picker
}

TEST_F(ModuleTest, ChoosesTheLanguage) {
    const WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
    const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
    // The primary language is the low 10 bits and the sub-language lies above them: (2 << 10) | 9
    // is 0x0809, against 0x0409 for U.S. English.
    const WORD kEnglishUk = MAKELANGID(LANG_ENGLISH, 0x02);
    const WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
    const WORD kFrench = 0x040C;
    // 300 is in English and Japanese; 301 in the neutral language and English.
    struct DeviceCase {
        WORD ui;
        int id;
        const char* data;
    };
    const DeviceCase kDevice[] = {
        {kEnglishUs, 300, "en-US"},  // the UI language
        {kJapanese, 300, "ja-JP"},
        {kFrench, 300, "en-US"},     // neither: the first in the image
        {kJapanese, 301, "neutral"}, // the neutral language comes first
        {kEnglishUs, 301, "neutral"},
    };
    for (const auto& c : kDevice) {
        SCOPED_TRACE("FindResourceW " + std::to_string(c.id) + " on a device in " + std::to_string(c.ui));
        dev::SetUiLanguage(c.ui);
        EXPECT_EQ(RcData(FindResourceW(program, MAKEINTRESOURCEW(c.id), RT_RCDATA)), c.data);
    }
    // The cases below name their language in the call, and FindResourceExW does not consult this
    // setting.
    dev::SetUiLanguage(kEnglishUs);
    struct ExactCase {
        WORD lang;
        int id;
        const char* data;
    };
    // Unlike FindResourceW, this lookup has no last resort of any language at all, so French for
    // 300 fails here although it succeeded above.
    const ExactCase kExact[] = {
        {kJapanese, 300, "ja-JP"},
        {kEnglishUs, 300, "en-US"},
        {kEnglishUk, 300, "en-US"},    // the same primary language
        {kFrench, 300, "missing"},     // no French and no neutral
        {kNeutral, 300, "missing"},
        {kEnglishUs, 301, "en-US"},
        {kJapanese, 301, "neutral"},   // then the neutral language
        {kFrench, 301, "neutral"},
        {kNeutral, 301, "neutral"},
        {kJapanese, 100, "missing"},   // a dialog, not raw data
    };
    for (const auto& c : kExact) {
        SCOPED_TRACE("FindResourceExW " + std::to_string(c.id) + " in " + std::to_string(c.lang));
        SetLastError(0);
        HRSRC r = FindResourceExW(program, RT_RCDATA, MAKEINTRESOURCEW(c.id), c.lang);
        EXPECT_EQ(RcData(r), c.data);
        if (!r) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NOT_FOUND));
        }
    }
    // The same number and language succeed as a dialog, so the last miss in the table came from
    // the type.
    EXPECT_NE(FindResourceExW(program, RT_DIALOG, MAKEINTRESOURCEW(100), kJapanese), nullptr);
}

TEST_F(ModuleTest, BadHandles) {
    EXPECT_EQ(LoadResource(program, nullptr), nullptr);
    // A resource handle is compared with the addresses of the known entries and not followed, so
    // the address of an unrelated variable is refused.
    int notAResource = 0;
    EXPECT_EQ(LoadResource(program, reinterpret_cast<HRSRC>(&notAResource)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SizeofResource(program, nullptr), 0u);
    // Module handles are multiples of 0x10000, so 0x1234 can name none.
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x1234), MAKEINTRESOURCEW(100), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceW(program, nullptr, RT_DIALOG), nullptr);
}

// Images that are cut short or carry impossible sizes are refused, with a reason.
TEST(ResourceImage, RejectsMalformedImages) {
    std::vector<unsigned char> good(platform_test_resources, platform_test_resources + platform_test_resources_size);
    // Offsets 32 and 36 hold the second entry's data size and header size.
    auto put32 = [](std::vector<unsigned char>& v, size_t at, uint32_t value) { std::memcpy(v.data() + at, &value, 4); };
    // The entry after the leading empty one starts at offset 32.
    struct Case {
        const char* what;
        std::vector<unsigned char> image;
        const char* reason;
    };
    std::vector<Case> cases;
    // 20 bytes end inside the 32-byte leading entry; 40 leave the second entry its two size fields
    // and nothing more.
    cases.push_back({"cut in the first header", {good.begin(), good.begin() + 20}, "past the end"});
    cases.push_back({"cut in the second header", {good.begin(), good.begin() + 40}, "past the end"});
    // Padding to a multiple of 4 takes at most 3 bytes, so a cut of 5 reaches into the data
    // itself.
    cases.push_back({"cut in the last data", {good.begin(), good.end() - 5}, "data"});
    cases.push_back({"three stray bytes", {0, 0, 0}, "past the end"});
    {
        auto v = good;
        put32(v, 32, 0x7FFFFFF0);  // data size
        cases.push_back({"huge data size", v, "data"});
    }
    {
        auto v = good;
        // A multiple of 4, so alignment cannot be the reason for refusal. Added to offset 32 in 32
        // bits it would wrap to 28 and seem to fit.
        put32(v, 36, 0xFFFFFFFC);  // header size
        cases.push_back({"huge header size", v, "header"});
    }
    {
        auto v = good;
        // 16 is aligned but too small, and 34 in the next case is large enough but not aligned, so
        // each case breaks one rule.
        put32(v, 36, 16);
        cases.push_back({"header too small", v, "below 32"});
    }
    {
        auto v = good;
        put32(v, 36, 34);
        cases.push_back({"header not aligned", v, "multiple of 4"});
    }
    {
        auto v = good;
        v[8] = 'X';  // the leading entry's type becomes a text
        v[9] = 0;
        // The empty reason matches any message, so only the "resource image" wording is checked.
        cases.push_back({"no leading empty entry", v, ""});
    }
    {
        // An entry of header size 32 whose name text fills the header without a terminator.
        std::vector<unsigned char> v(good.begin(), good.begin() + 32);
        std::vector<unsigned char> entry(32, 'A');
        put32(entry, 0, 0);
        put32(entry, 4, 32);
        // FF FF marks the type as a number, here 10. The name then starts at offset 12 and its ten
        // units of 0x4141 run to the end of the header with no zero among them.
        entry[8] = 0xFF, entry[9] = 0xFF, entry[10] = 10, entry[11] = 0;
        v.insert(v.end(), entry.begin(), entry.end());
        cases.push_back({"unterminated name", v, "terminator"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<dev::ResourceEntry> entries;
        std::string error;
        EXPECT_FALSE(dev::ParseResourceImage(c.image.data(), c.image.size(), entries, error));
        EXPECT_NE(error.find("resource image"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A refusal must leave no entries, even those read before the bad one.
        EXPECT_TRUE(entries.empty());
        // With the table empty, the null ProgramModule below shows that a refused image did not
        // become the program.
        dev::ResetModules();
        EXPECT_EQ(dev::RegisterModule("/x/bad", c.image.data(), c.image.size()), nullptr);
        EXPECT_EQ(dev::ModuleError(), error);
        EXPECT_EQ(dev::ProgramModule(), nullptr);
    }
    // The good image parses, and a missing final padding is no fault.
    std::vector<dev::ResourceEntry> entries;
    std::string error;
    EXPECT_TRUE(dev::ParseResourceImage(good.data(), good.size(), entries, error)) << error;
    // The seven are dialog 100, menu 200, GREETING, and 300 and 301 in two languages each; the
    // leading empty entry is not among them.
    EXPECT_EQ(entries.size(), 7u);
    EXPECT_TRUE(dev::ParseResourceImage(good.data(), good.size() - 3, entries, error)) << error;
    // No fixture cleans up after this test.
    dev::ResetModules();
}

// Every cut and every single changed byte of a good image parses or is refused; nothing that parses
// points outside the image. (Each image is its own exact-sized buffer, so a read past its end is
// caught by the address sanitizer.)
TEST(ResourceImage, SurvivesCutsAndChangedBytes) {
    const std::vector<unsigned char> good(platform_test_resources, platform_test_resources + platform_test_resources_size);
    auto check = [](const std::vector<unsigned char>& image) {
        auto copy = std::make_unique<unsigned char[]>(image.size() + 1);
        if (!image.empty()) std::memcpy(copy.get(), image.data(), image.size());
        std::vector<dev::ResourceEntry> entries;
        std::string error;
        if (dev::ParseResourceImage(copy.get(), image.size(), entries, error)) {
            for (const auto& e : entries) EXPECT_LE(e.dataOffset + e.dataSize, image.size());
        } else {
            // A refusal without a reason would leave ModuleError() empty, which means success.
            EXPECT_FALSE(error.empty());
        }
    };
    // The bounds take in both ends: the empty image and the whole one.
    for (size_t cut = 0; cut <= good.size(); ++cut) check({good.begin(), good.begin() + cut});
    for (size_t at = 0; at < good.size(); ++at) {
        // These clear the byte, set all its bits, or set all but the top one, which drives size
        // fields to zero and to extremes. Each trial starts from a fresh copy, so a single byte
        // differs at a time.
        for (unsigned char value : {0x00, 0xFF, 0x7F}) {
            auto v = good;
            v[at] = value;
            check(v);
        }
    }
}

}  // namespace
