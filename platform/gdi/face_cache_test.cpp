// The face cache: what it keeps, and that any change of what the answer depends on, a damaged
// file or another preference sends the start back to fontconfig.
#include "gdi/face_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class FaceCache : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/murrelin-faces-XXXXXX";
        folder = mkdtemp(pattern);
        face = folder + "/face.ttf";
        config = folder + "/fonts.conf";
        std::ofstream(face) << "a face";
        std::ofstream(config) << "<fontconfig/>";
        // The test's own configuration is all the cache watches: the machine's fontconfig
        // caches change under it while other programs (other tests) start fontconfig.
        watched = {config};
        cache = folder + "/cache/murrelin/faces";
        faces.regular = dev::FaceFile{face, 0, u"Sample", false};
        faces.bold = dev::FaceFile{face, 0, u"Sample", true};
        faces.named[{"Tahoma", false}] = dev::FaceFile{};  // no installed face has the name
        faces.named[{"Sample", true}] = faces.bold;
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
    }
    static void Touch(const std::string& path, time_t seconds) {
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    std::string folder, face, config, cache;
    std::vector<std::string> watched;
    dev::DeviceFaces faces;
};

TEST_F(FaceCache, KeepsTheFacesUntilWhatTheyDependOnChanges) {
    EXPECT_FALSE(dev::ReadFaceCache(cache, "key", watched));  // none yet
    dev::WriteFaceCache(cache, "key", faces, watched);
    struct stat st {};
    ASSERT_EQ(stat((folder + "/cache/murrelin").c_str(), &st), 0);
    // The write had to create this folder itself, with access for its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::optional<dev::DeviceFaces> read = dev::ReadFaceCache(cache, "key", watched);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->regular, faces.regular);
    EXPECT_EQ(read->bold, faces.bold);
    EXPECT_EQ(read->named, faces.named);
    EXPECT_FALSE(dev::ReadFaceCache(cache, "another preference", watched));

    struct Change {
        const char* what;
        void (*make)(FaceCache& t);
    };
    const Change kChanges[] = {
        {"fontconfig's configuration changed", [](FaceCache& t) { Touch(t.config, 1000000); }},
        {"the face file changed", [](FaceCache& t) { Touch(t.face, 2000000); }},
        {"the cache is damaged", [](FaceCache& t) { std::ofstream(t.cache, std::ios::app) << "garbage\n"; }},
        {"the cache is cut short", [](FaceCache& t) { std::filesystem::resize_file(t.cache, 30); }},
    };
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        // Writing again takes a new stamp, so the changes of earlier rounds, which are not undone,
        // do not spoil this one.
        dev::WriteFaceCache(cache, "key", faces, watched);
        ASSERT_TRUE(dev::ReadFaceCache(cache, "key", watched));
        c.make(*this);
        EXPECT_FALSE(dev::ReadFaceCache(cache, "key", watched));
    }
}

TEST_F(FaceCache, WatchesFontconfigsFiles) {
    // The variable is read during the FontconfigPaths call, so it can be unset before the checks.
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    const std::vector<std::string> paths = dev::FontconfigPaths();
    unsetenv("FONTCONFIG_FILE");
    for (const std::string& wanted : {config, std::string("/etc/fonts/conf.d"), std::string("/var/cache/fontconfig")})
        EXPECT_NE(std::find(paths.begin(), paths.end(), wanted), paths.end()) << wanted;
}

}  // namespace
