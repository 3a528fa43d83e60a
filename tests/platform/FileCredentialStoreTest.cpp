/*
 * Exercises a credential store kept in a JSON file, through its get, set and remove calls and
 * through the file itself. The tests change the file's mode, type, owner or content behind the
 * store's back and then check what the next call reports. Two outcomes are kept apart: Absent,
 * when there is no usable entry, and Unavailable, when the file cannot be reached. Successful
 * changes must leave a regular file with mode 0600.
 */
#include "platform/posix/FileCredentialStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "tests/support/TempDir.h"

namespace md {
namespace {

// The mask drops the file type and keeps the permission, set-id and sticky bits. If stat fails,
// the test is marked failed and the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Sets the umask for one scope.
class Umask {
  public:
    // The umask belongs to the whole process. The destructor puts it back even when a failed
    // ASSERT leaves the test early.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST(FileCredentialStore, SetGetRemove) {
    test::TempDir dir;
    // The test does not create the Private folder, so the first set() has to.
    FileCredentialStore store(dir / "Private/passcode.json");
    EXPECT_EQ(store.get("a").status, Credential::Status::Absent);
    ASSERT_TRUE(store.set("a", "1"));
    ASSERT_TRUE(store.set("b", "two \"quoted\"\n"));
    EXPECT_EQ(store.get("a").value, "1");
    EXPECT_EQ(store.get("b").value, "two \"quoted\"\n");
    ASSERT_TRUE(store.remove("a"));
    EXPECT_EQ(store.get("a").status, Credential::Status::Absent);
    // Removing a key that is already gone counts as success.
    EXPECT_TRUE(store.remove("a"));
    // A second store on the same path shows that the value is in the file and not just in the
    // first object.
    EXPECT_EQ(FileCredentialStore(store.path()).get("b").value, "two \"quoted\"\n");
}

TEST(FileCredentialStore, OwnerOnlyFromCreationWhateverTheUmask) {
    // A mask of 0 takes nothing away from the mode asked for at creation, while 0277 would cut
    // 0600 down to 0400. Getting 0600 under both means the mode does not depend on the mask.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        test::TempDir dir;
        // Declared after the folder, so the folder is made under the normal umask, which is also
        // restored before the folder object is destroyed.
        Umask scoped(mask);
        FileCredentialStore store(dir / "passcode.json");
        ASSERT_TRUE(store.set("a", "1")) << mask;
        EXPECT_EQ(modeOf(store.path()), 0600u) << mask;
        ASSERT_TRUE(store.set("a", "2")) << mask;
        EXPECT_EQ(modeOf(store.path()), 0600u) << mask;
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST(FileCredentialStore, AWiderFileIsTightenedBeforeItIsRead) {
    test::TempDir dir;
    FileCredentialStore store(dir / "passcode.json");
    ASSERT_TRUE(store.set("a", "1"));
    ASSERT_EQ(::chmod(store.path().c_str(), 0644), 0);
    EXPECT_EQ(store.get("a").value, "1");
    EXPECT_EQ(modeOf(store.path()), 0600u);
}

TEST(FileCredentialStore, DamagedLinkedOrForeignFilesHoldNothing) {
    test::TempDir dir;
    const std::string path = dir / "passcode.json";
    // In turn: unfinished JSON, a list where an object is expected, a value that is not a string,
    // and bytes that are not UTF-8.
    for (const char* text : {"{", "[1,2]", "{\"a\": 5}", "\xff\xfe"}) {
        dir.write("passcode.json", text);
        EXPECT_EQ(FileCredentialStore(path).get("a").status, Credential::Status::Absent) << text;
    }
    dir.write("passcode.json", std::string(FileCredentialStore::kMaxFileBytes + 1, ' '));
    EXPECT_EQ(FileCredentialStore(path).get("a").status, Credential::Status::Absent);
    // A link is never followed: whatever it points at stays as it is.
    const std::string target = dir.write("elsewhere.json", "{\"a\": \"1\"}");
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(FileCredentialStore(path).get("a").status, Credential::Status::Absent);
    // Writing replaces the link itself with a new file, so the content of its target stays the
    // same.
    ASSERT_TRUE(FileCredentialStore(path).set("b", "2"));
    EXPECT_EQ(test::TempDir::read(target), "{\"a\": \"1\"}");
    // Giving a file to another user needs root, so this part is passed over for ordinary users.
    if (::geteuid() == 0) {
        // Another user's file in our folder is ignored, and replaced by the next change.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(FileCredentialStore(path).get("b").status, Credential::Status::Absent);
        ASSERT_TRUE(FileCredentialStore(path).set("c", "3"));
        // The new file starts empty: b from the foreign file is not carried over when c is set.
        EXPECT_EQ(FileCredentialStore(path).get("b").status, Credential::Status::Absent);
        EXPECT_EQ(FileCredentialStore(path).get("c").value, "3");
    }
}

TEST(FileCredentialStore, AnUnreadableFileMakesTheStoreUnavailable) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    test::TempDir dir;
    FileCredentialStore store(dir / "passcode.json");
    ASSERT_TRUE(store.set("a", "1"));
    // Without search permission on the folder, the file inside cannot be opened whatever its own
    // mode. The checks that follow use EXPECT, so a failure there still reaches the last line,
    // which restores access.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0), 0);
    EXPECT_EQ(store.get("a").status, Credential::Status::Unavailable);
    EXPECT_FALSE(store.set("a", "2"));
    ::chmod(dir.path().c_str(), 0700);
}

}  // namespace
}  // namespace md
