// The face cache: a few lines of text, checked against the modification times of what
// fontconfig's answer depends on.
#include "gdi/face_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "kernel/unicode.h"
#include "kernel/user_folders.h"

namespace dev {

namespace {

// Keeps a set of font faces in a text file of tab-separated lines and hands them back while
// nothing they rest on has changed. Writing and reading meet in one stamp, a string built from
// environment values and from file times and sizes. The writer stores it, and the reader rebuilds
// it from the faces it has just parsed and compares the two. A mismatch, or a line that does not
// parse, gives the caller no faces, the same answer as for a missing file. Both sides must
// therefore pass the same key and the same watched paths in the same order.
constexpr char kHeader[] = "murrelin face cache 1";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A base folder that comes back empty is skipped, since appending to it would watch a path at the
// root such as "/fontconfig". The list follows the environment at the time of the call, so its
// length can differ between runs, and a different length also changes the stamp.
std::vector<std::string> WatchedPaths() {
    const std::string config = UserFolder("XDG_CONFIG_HOME", ".config"), cache = UserFolder("XDG_CACHE_HOME", ".cache");
    const std::string data = UserFolder("XDG_DATA_HOME", ".local/share"), home = Environment("HOME");
    std::vector<std::string> paths = {"/etc/fonts/fonts.conf", "/etc/fonts/conf.d", "/var/cache/fontconfig",
                                      "/usr/share/fonts", "/usr/local/share/fonts"};
    if (!Environment("FONTCONFIG_FILE").empty()) paths.push_back(Environment("FONTCONFIG_FILE"));
    if (!config.empty()) paths.insert(paths.end(), {config + "/fontconfig", config + "/fontconfig/fonts.conf"});
    if (!cache.empty()) paths.push_back(cache + "/fontconfig");
    if (!data.empty()) paths.push_back(data + "/fonts");
    if (!home.empty()) paths.push_back(home + "/.fonts");
    return paths;
}

// A path that can't be examined gives "-", so a file that appears or disappears later changes the
// stamp too. Otherwise the result is seconds, nanoseconds and size: 13 bytes modified at second
// 1000000 give "1000000.0:13".
std::string TimeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

// The modification times of what the answer depends on, with the environment that steers it.
// A face file named more than once (regular, bold and by name, often) is looked at once.
std::string Stamp(const DeviceFaces& faces, const std::vector<std::string>& watched) {
    std::string stamp = Environment("FONTCONFIG_PATH") + "|" + Environment("FONTCONFIG_SYSROOT");
    for (const std::string& path : watched) stamp += "|" + TimeOf(path);
    std::map<std::string, std::string> looked;
    auto faceTime = [&](const std::string& path) -> const std::string& {
        auto it = looked.find(path);
        if (it == looked.end()) it = looked.emplace(path, TimeOf(path)).first;
        return it->second;
    };
    // The order is fixed: regular, bold, then the named faces in the map's sorted order. The
    // reader's map sorts the same way whatever the order of lines in the file, so equal faces give
    // equal stamps. Faces without a path have no file to examine and add nothing.
    for (const FaceFile* f : {&faces.regular, &faces.bold})
        if (!f->path.empty()) stamp += "|" + faceTime(f->path);
    for (const auto& [name, f] : faces.named)
        if (!f.path.empty()) stamp += "|" + faceTime(f.path);
    return stamp;
}

// Tabs part the fields and newlines part the lines, with no escaping, so text holding either could
// not be read back.
bool Writable(const std::string& text) { return text.find_first_of("\t\n") == std::string::npos; }

std::string FaceLine(const char* name, const FaceFile& f) {
    return std::string(name) + "\t" + f.path + "\t" + std::to_string(f.index) + "\t" + Utf16ToUtf8(f.family) + "\t" +
           (f.emboldened ? "1" : "0");
}

// Splits at every tab and keeps empty fields, so a face without a path, "face\t\t0\t\t0", still
// has its five. On false, f may already be partly filled, and the callers drop it.
bool ReadFace(const std::string& line, const char* name, FaceFile& f) {
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    if (fields.size() != 5 || fields[0] != name) return false;
    f.path = fields[1];
    char* end = nullptr;
    f.index = int(std::strtol(fields[2].c_str(), &end, 10));
    if (fields[2].empty() || *end) return false;
    f.family = Utf8ToUtf16(fields[3]);
    if (fields[4] != "0" && fields[4] != "1") return false;
    f.emboldened = fields[4] == "1";
    return true;
}

// The lines of a small file, read in one go.
class LineReader {
public:
    explicit LineReader(const std::string& path) {
        constexpr size_t kLargestCache = 1024 * 1024;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        // A file that is not regular or is over 1 MiB leaves the text empty, so the first Next
        // fails and the cache counts as missing. A short read is treated likewise.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kLargestCache) {
            text_.resize(size_t(st.st_size));
            if (read(fd, text_.data(), text_.size()) != ssize_t(text_.size())) text_.clear();
        }
        close(fd);
    }
    // The next line without its newline; false at the end. A last line without a newline counts.
    bool Next(std::string& line) {
        if (at_ >= text_.size()) return false;
        const size_t end = text_.find('\n', at_);
        line.assign(text_, at_, end == std::string::npos ? std::string::npos : end - at_);
        at_ = end == std::string::npos ? text_.size() : end + 1;
        return true;
    }

private:
    std::string text_;
    size_t at_ = 0;
};

}  // namespace

std::string FaceCachePath() {
    const std::string cache = UserFolder("XDG_CACHE_HOME", ".cache");
    return cache.empty() ? std::string() : cache + "/murrelin/faces";
}

std::vector<std::string> FontconfigPaths() { return WatchedPaths(); }

std::optional<DeviceFaces> ReadFaceCache(const std::string& path, const std::string& key,
                                         const std::vector<std::string>& watched) {
    if (path.empty()) return std::nullopt;
    LineReader in(path);
    std::string header, keyLine, regular, bold, stamp;
    if (!in.Next(header) || header != kHeader || !in.Next(keyLine) || keyLine != "key\t" + key ||
        !in.Next(regular) || !in.Next(bold) || !in.Next(stamp))
        return std::nullopt;
    DeviceFaces faces;
    // The regular face must have a path, while bold may come without one.
    if (!ReadFace(regular, "regular", faces.regular) || faces.regular.path.empty() || !ReadFace(bold, "bold", faces.bold))
        return std::nullopt;
    // Then the named faces, each as "named<TAB>family<TAB>0|1" and its face line.
    for (std::string line, face; in.Next(line);) {
        const size_t tab = line.rfind('\t');
        // A tab at or before position 6 means the second tab is missing or the name is empty. For
        // "named\tTahoma\t0" the last tab is at 12, so the name is the 6 characters from position
        // 6 and the flag is false.
        if (line.rfind("named\t", 0) != 0 || tab <= 6 || !in.Next(face)) return std::nullopt;
        FaceFile f;
        if (!ReadFace(face, "face", f)) return std::nullopt;
        faces.named[{line.substr(6, tab - 6), line.substr(tab + 1) == "1"}] = f;
    }
    // Compared last because the stamp covers the face files, whose paths are known once the named
    // lines are parsed.
    if (stamp != "stamp\t" + Stamp(faces, watched)) return std::nullopt;
    return faces;
}

void WriteFaceCache(const std::string& path, const std::string& key, const DeviceFaces& faces,
                    const std::vector<std::string>& watched) {
    if (path.empty() || !Writable(key)) return;
    // One unwritable field gives up the whole write before the disk is touched, leaving an earlier
    // cache as it was.
    for (const FaceFile* f : {&faces.regular, &faces.bold})
        if (!Writable(f->path) || !Writable(Utf16ToUtf8(f->family))) return;
    std::string named;
    for (const auto& [name, f] : faces.named) {
        if (!Writable(name.first) || !Writable(f.path) || !Writable(Utf16ToUtf8(f.family))) return;
        named += "named\t" + name.first + "\t" + (name.second ? "1" : "0") + "\n" + FaceLine("face", f) + "\n";
    }
    // The stamp stands fifth, ahead of the named faces, so that their number can vary up to the
    // end of the file.
    const std::string text = std::string(kHeader) + "\nkey\t" + key + "\n" + FaceLine("regular", faces.regular) + "\n" +
                             FaceLine("bold", faces.bold) + "\nstamp\t" + Stamp(faces, watched) + "\n" + named;
    MakePrivateFoldersTo(path);
    // mkstemp replaces the X's in place, so this string then holds the real name for the rename.
    // Being in the same folder, the file can replace the old cache in one step, and a reader finds
    // either the old text or the new.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    // A short write or a failed rename removes the temporary file and leaves the previous cache
    // standing.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace dev
