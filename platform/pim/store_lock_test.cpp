// The store's presence locks: a device's is shared, a sync's is exclusive, both are named by the
// store file (not the path), and a logged-on device holds its own.
#include "pim/store_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "com/com_runtime.h"
#include "pim/pim_objects.h"
#include "pim/store_location.h"
#include "testing/store_test_support.h"

namespace dev {
namespace {

using testing::ScratchFolder;
using testing::WriteBytes;

// Points XDG_RUNTIME_DIR at a folder of the test's own for as long as it lives.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const std::string& path) {
        const char* old = getenv("XDG_RUNTIME_DIR");
        if (old != nullptr) old_ = old, hadOld_ = true;
        mkdir(path.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeFolder() {
        if (hadOld_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

// Whether a child process can take the lock now (flock conflicts are between open files, so a
// child shows what another process sees).
bool OtherProcessCanTake(const std::string& store, StoreLockKind kind) {
    const pid_t child = fork();
    if (child == 0) {
        std::string why;
        _exit(StoreLock::TryTake(store, kind, why) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StoreLock, DevicesShareASyncIsAloneOneLockAFile) {
    ScratchFolder scratch;
    RuntimeFolder runtime(scratch.File("run"));
    const std::string store = scratch.File("tasks.db");
    WriteBytes(store, "");
    const std::string other = scratch.File("other.db");
    WriteBytes(other, "");
    const std::string viaLink = scratch.File("link.db");
    ASSERT_EQ(symlink(store.c_str(), viaLink.c_str()), 0);

    std::string why;
    EXPECT_FALSE(StoreLock::IsHeld(store, StoreLockKind::Device));
    auto device = StoreLock::TryTake(store, StoreLockKind::Device, why);
    ASSERT_TRUE(device) << why;
    EXPECT_TRUE(StoreLock::IsHeld(viaLink, StoreLockKind::Device));
    EXPECT_TRUE(OtherProcessCanTake(store, StoreLockKind::Device));   // a second device
    EXPECT_FALSE(StoreLock::IsHeld(other, StoreLockKind::Device));    // another file

    auto sync = StoreLock::TryTake(viaLink, StoreLockKind::Sync, why);
    ASSERT_TRUE(sync) << why;
    EXPECT_FALSE(OtherProcessCanTake(store, StoreLockKind::Sync));
    EXPECT_TRUE(OtherProcessCanTake(other, StoreLockKind::Sync));
    sync.reset();
    EXPECT_TRUE(OtherProcessCanTake(store, StoreLockKind::Sync));
    device.reset();
    EXPECT_FALSE(StoreLock::IsHeld(store, StoreLockKind::Device));

    // Nothing is made beside the store.
    EXPECT_FALSE(std::filesystem::exists(store + "-journal"));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) entries += entry.path().filename() != "run";
    EXPECT_EQ(entries, 3u);
}

TEST(StoreLock, ARuntimeFolderOthersMayWriteIsNotUsed) {
    ScratchFolder scratch;
    RuntimeFolder runtime(scratch.File("run"));
    const std::string store = scratch.File("tasks.db");
    WriteBytes(store, "");
    ASSERT_EQ(mkdir(scratch.File("run/murrelin").c_str(), 0777), 0);
    ASSERT_EQ(chmod(scratch.File("run/murrelin").c_str(), 0777), 0);
    std::string why;
    EXPECT_FALSE(StoreLock::TryTake(store, StoreLockKind::Sync, why));
    EXPECT_NE(why.find("not a folder of this user's alone"), std::string::npos) << why;
}

TEST(StoreLock, ALoggedOnDeviceHoldsItsLockUntilLogoff) {
    ScratchFolder scratch;
    RuntimeFolder runtime(scratch.File("run"));
    const std::string store = scratch.File("tasks.db");
    ResetComRuntime();
    StartTaskStore(store);
    {
        testing::StoreConnection connection(store);
        ASSERT_TRUE(connection.Ok());
        EXPECT_TRUE(StoreLock::IsHeld(store, StoreLockKind::Device));
        connection.app->Logoff();
        EXPECT_FALSE(StoreLock::IsHeld(store, StoreLockKind::Device));
    }
    ResetComRuntime();
    SetStorePath("");
}

}  // namespace
}  // namespace dev
