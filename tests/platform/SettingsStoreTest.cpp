/*
 * Checks the settings store that keeps its values in a JSON file. A store reads the file when it
 * is made, answers from memory, and on a change merges that change into what the file then holds
 * and replaces the file. The tests cover restarts, damaged files that are put aside as a
 * ".damaged" copy, read-only use, several writers, and a process killed while writing. Most of
 * them look at the file itself or open a second store, because the first one's memory would hide a
 * write that went wrong.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/posix/JsonSettingsStore.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::TempDir;

// Brackets nested depth levels deep: nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Tells whether a file was replaced: a write puts a new file in place of the old one, which
// changes the number. Gives 0 if there is no such file.
ino_t inode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Booleans and numbers fall back to false and 0, while strings, lists and dictionaries come back
// empty-handed, so for these a caller can tell absent from empty.
TEST(SettingsStoreTest, AbsentKeysReadAsTheTypesEmptyValue) {
    JsonSettingsStore store;
    EXPECT_FALSE(store.getBool("b"));
    EXPECT_EQ(store.getInteger("i"), 0);
    EXPECT_EQ(store.getDouble("d"), 0.0);
    EXPECT_FALSE(store.getString("s"));
    EXPECT_FALSE(store.getStringList("l"));
    EXPECT_FALSE(store.getDictionary("m"));
    EXPECT_FALSE(store.contains("s"));
}

TEST(SettingsStoreTest, ValuesSurviveARestart) {
    TempDir dir;
    // The config folder does not exist yet; the first write has to create it.
    std::string file = dir / "config/settings.json";
    {
        JsonSettingsStore store(file);
        store.setBool("clearOnClose", true);
        store.setInteger("VolumeKey", 3);
        store.setDouble("stamp", 12.5);
        store.setString("homePage", "http://example.com/");
        store.setStringList("tab order", {"3", "1", "2", "4", "5"});
        store.setDictionary("hints", {{"terms", "text"}});
        store.setString("gone", "x");
        store.remove("gone");
    }
    // A second store has nothing but the file to read from.
    JsonSettingsStore again(file);
    EXPECT_TRUE(again.getBool("clearOnClose"));
    EXPECT_EQ(again.getInteger("VolumeKey"), 3);
    EXPECT_EQ(again.getDouble("stamp"), 12.5);
    EXPECT_EQ(again.getString("homePage"), "http://example.com/");
    EXPECT_EQ(again.getStringList("tab order"),
              (SettingsStore::StringList{"3", "1", "2", "4", "5"}));
    EXPECT_EQ(again.getDictionary("hints"), (SettingsStore::Dictionary{{"terms", "text"}}));
    EXPECT_FALSE(again.contains("gone"));
}

TEST(SettingsStoreTest, DefaultsLayerIsConsultedButNeverWritten) {
    TempDir dir;
    std::string file = dir / "settings.json";
    JsonSettingsStore store(file);
    store.registerDefaultString("UserAgent", "agent");
    EXPECT_EQ(store.getString("UserAgent"), "agent");
    store.setString("other", "x");
    // Writing another key must not carry the registered default into the file, or a later change
    // of the default would have no effect.
    EXPECT_EQ(TempDir::read(file).find("UserAgent"), std::string::npos);
    store.setString("UserAgent", "stored");
    EXPECT_EQ(store.getString("UserAgent"), "stored");
}

TEST(SettingsStoreTest, DamagedFilesReadAsDefaultsAndAreReplacedWhole) {
    // The last entry is a valid object whose values have the wrong types. Those read as absent,
    // one key at a time, without making the file as a whole unreadable.
    const char* damaged[] = {
        "",          "{\"VolumeKey\": 3", "not json at all",
        "[1, 2, 3]", "\"text\"",          "{\"VolumeKey\": \"loud\", \"tab order\": [1, 2]}"};
    for (const char* content : damaged) {
        TempDir dir;
        std::string file = dir.write("settings.json", content);
        JsonSettingsStore store(file);
        EXPECT_EQ(store.getInteger("VolumeKey"), 0) << content;
        EXPECT_FALSE(store.getStringList("tab order")) << content;
        store.setBool("clearOnClose", true);
        // The false turns exceptions off: text that does not parse gives a discarded value, which
        // is_object() then reports as a plain test failure.
        auto parsed = nlohmann::json::parse(TempDir::read(file), nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << content;
        EXPECT_EQ(parsed["clearOnClose"], true) << content;
    }
}

// Each file holds the user's values one mistake away from readable.
TEST(SettingsStoreTest, ADamagedFileIsKeptAsideBeforeAWriteReplacesIt) {
    // In order: a missing closing brace, a byte that is not valid UTF-8, a number too large for a
    // double, nesting far beyond the limit, and a list where an object is expected.
    const std::string damaged[] = {
        "{\"homePage\": \"http://mine/\", \"VolumeKey\": 3",
        "{\"homePage\": \"http://caf\xe9/\", \"VolumeKey\": 3}",
        "{\"homePage\": \"http://mine/\", \"VolumeKey\": 1e400}",
        "{\"homePage\": \"http://mine/\", \"x\": " + nested(100000) + "}",
        "[{\"homePage\": \"http://mine/\"}]",
    };
    for (const std::string& content : damaged) {
        // Keeps the 200000 brackets of the nested case out of the failure messages.
        std::string what = content.substr(0, 60);
        TempDir dir;
        std::string file = dir.write("settings.json", content);
        JsonSettingsStore store(file);
        EXPECT_TRUE(store.foundDamagedFile()) << what;
        EXPECT_FALSE(store.getString("homePage")) << what;
        // Reads and changes that change nothing leave it where it is.
        store.synchronize();
        store.remove("homePage");
        EXPECT_EQ(TempDir::read(file), content) << what;
        EXPECT_FALSE(store.keptDamagedCopy()) << what;

        // The first real change moves the old content aside and then writes. Nothing is salvaged
        // from the damaged text, so the new file holds this one key and homePage survives only in
        // the copy.
        store.setInteger("VolumeKey", 2);
        EXPECT_TRUE(store.lastWriteSucceeded()) << what;
        EXPECT_TRUE(store.keptDamagedCopy()) << what;
        EXPECT_EQ(TempDir::read(store.damagedCopyPath()), content) << what;
        EXPECT_EQ(nlohmann::json::parse(TempDir::read(file)), (nlohmann::json{{"VolumeKey", 2}}))
            << what;
    }
}

TEST(SettingsStoreTest, OnlyTheLatestDamagedFileIsKept) {
    TempDir dir;
    std::string file = dir.write("settings.json", "{\"a\": 1");
    // The temporary store is gone at the end of the statement, so the next one meets the freshly
    // damaged file as a new process would.
    JsonSettingsStore(file).setBool("b", true);
    dir.write("settings.json", "{\"c\": 1");
    JsonSettingsStore(file).setBool("b", true);
    EXPECT_EQ(TempDir::read(file + ".damaged"), "{\"c\": 1");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified. Comparing the full list also shows that no temporary file
    // stays behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.json", "settings.json.damaged",
                                               "settings.json.lock"}));
}

TEST(SettingsStoreTest, ADamagedFileThatCannotBeKeptIsNotReplaced) {
    TempDir dir;
    std::string file = dir.write("settings.json", "{\"a\": 1");
    // A directory with something in it cannot be replaced by a file, so keeping the copy fails.
    // Unlike withdrawn permissions, this works for a test run as root too.
    std::filesystem::create_directories(file + ".damaged/inside");
    JsonSettingsStore store(file);
    store.setBool("b", true);
    EXPECT_FALSE(store.lastWriteSucceeded());
    // Losing the new value is preferred to losing the user's old text.
    EXPECT_EQ(TempDir::read(file), "{\"a\": 1");
}

// Blank text holds nothing worth keeping, so the write replaces it without leaving a copy.
TEST(SettingsStoreTest, BlankFilesAreEmptyRatherThanDamaged) {
    for (const char* content : {"", " \n\t\r\n"}) {
        TempDir dir;
        std::string file = dir.write("settings.json", content);
        JsonSettingsStore store(file);
        store.setBool("b", true);
        EXPECT_FALSE(store.foundDamagedFile());
        EXPECT_FALSE(std::filesystem::exists(store.damagedCopyPath()));
    }
}

TEST(SettingsStoreTest, NestingIsRefusedBeyondTheLimit) {
    // The enclosing object counts as one level: limit - 1 brackets inside it make exactly the
    // limit and pass, while limit brackets make one too many. The third line spends the extra
    // level on a second object. The last one must be refused without exhausting the stack.
    int limit = JsonSettingsStore::kMaxDepth;
    EXPECT_TRUE(JsonSettingsStore::parse("{\"x\": " + nested(limit - 1) + "}"));
    EXPECT_FALSE(JsonSettingsStore::parse("{\"x\": " + nested(limit) + "}"));
    EXPECT_FALSE(JsonSettingsStore::parse("{\"x\": {\"y\": " + nested(limit - 1) + "}}"));
    EXPECT_FALSE(JsonSettingsStore::parse("{\"x\": " + nested(1000000) + "}"));
}

TEST(SettingsStoreTest, AReadOnlyStoreCreatesAndChangesNothing) {
    TempDir dir;
    std::string fresh = dir / "config/settings.json";
    {
        JsonSettingsStore store(fresh, JsonSettingsStore::Access::ReadOnly);
        store.setString("homePage", "http://x/");
        // A read-only store still takes changes, but keeps them in memory.
        EXPECT_EQ(store.getString("homePage"), "http://x/");
        store.synchronize();
        store.remove("homePage");
    }
    // Not even the folder may appear, since a read-only store has no file to put there.
    EXPECT_FALSE(std::filesystem::exists(dir / "config"));

    std::string file = dir.write("settings.json", "{\"VolumeKey\": 3}");
    JsonSettingsStore store(file, JsonSettingsStore::Access::ReadOnly);
    store.setInteger("VolumeKey", 4);
    EXPECT_EQ(store.getInteger("VolumeKey"), 4);
    EXPECT_EQ(TempDir::read(file), "{\"VolumeKey\": 3}");
    EXPECT_FALSE(std::filesystem::exists(file + ".lock"));
    // Gaining write access does not flush earlier changes. The next write merges homePage alone
    // into the file, so VolumeKey stays 3 there and the 4 set before is not written.
    store.setAccess(JsonSettingsStore::Access::ReadWrite);
    store.setString("homePage", "http://x/");
    EXPECT_EQ(nlohmann::json::parse(TempDir::read(file)),
              (nlohmann::json{{"VolumeKey", 3}, {"homePage", "http://x/"}}));
}

TEST(SettingsStoreTest, AChangeThatChangesNothingWritesNothing) {
    TempDir dir;
    std::string file = dir / "settings.json";
    JsonSettingsStore store(file);
    store.remove("absent");
    EXPECT_FALSE(std::filesystem::exists(file));
    store.setInteger("VolumeKey", 3);
    store.setDictionary("hints", {{"terms", "text"}});
    // Setting equal values and removing an absent key must leave this very file in place. The
    // change to 4 at the end proves that a real write does alter the number, without which the
    // check would say nothing.
    ino_t written = inode(file);
    store.setInteger("VolumeKey", 3);
    store.setDictionary("hints", {{"terms", "text"}});
    store.remove("absent");
    EXPECT_EQ(inode(file), written);
    EXPECT_TRUE(store.lastWriteSucceeded());
    store.setInteger("VolumeKey", 4);
    EXPECT_NE(inode(file), written);
}

TEST(SettingsStoreTest, IntegerReadsOfAnyNumberAreDefined) {
    using Limits = std::numeric_limits<std::int64_t>;
    // Values outside the range of std::int64_t are clamped to its nearest end, since converting
    // such a double directly is undefined in C++. 9223372036854775808 is one above the maximum and
    // 9.3e18 lies beyond it too. Fractions are cut toward zero: -2.9 gives -2, not -3.
    struct Case {
        const char* stored;
        std::int64_t value;
    } cases[] = {
        {"1e308", Limits::max()},
        {"-1e308", Limits::min()},
        {"9223372036854775807", Limits::max()},
        {"9223372036854775808", Limits::max()},
        {"18446744073709551615", Limits::max()},
        {"-9223372036854775808", Limits::min()},
        {"9.3e18", Limits::max()},
        {"-9.3e18", Limits::min()},
        {"2.9", 2},
        {"-2.9", -2},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::string file = dir.write("settings.json", std::string("{\"n\": ") + c.stored + "}");
        EXPECT_EQ(JsonSettingsStore(file).getInteger("n"), c.value) << c.stored;
    }
    JsonSettingsStore store;
    // JSON has no notation for these two, so they are set on a store without a file. Infinity
    // reads as 0 here and is not clamped as 1e308 is.
    for (double stored :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        store.setDouble("n", stored);
        EXPECT_EQ(store.getInteger("n"), 0) << stored;
    }
}

TEST(SettingsStoreTest, SynchronizeSeesAnotherWritersChanges) {
    TempDir dir;
    std::string file = dir / "settings.json";
    JsonSettingsStore app(file);
    JsonSettingsStore tool(file);
    app.setBool("hideOpenIn", true);
    tool.setInteger("VolumeKey", 4);
    // The app's store still answers from memory; another writer's change shows only after
    // synchronize().
    EXPECT_EQ(app.getInteger("VolumeKey"), 0);
    app.synchronize();
    EXPECT_EQ(app.getInteger("VolumeKey"), 4);
    // The tool's write kept the app's key: writes merge instead of clobbering.
    tool.synchronize();
    EXPECT_TRUE(tool.getBool("hideOpenIn"));
}

TEST(SettingsStoreTest, ConcurrentWritersFromTwoThreadsLoseNothing) {
    TempDir dir;
    std::string file = dir / "settings.json";
    JsonSettingsStore store(file);
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < 50; ++i) {
            // Reading in between makes one thread's lookups overlap the other's changes to the
            // same store.
            store.setInteger(prefix + std::to_string(i), i);
            (void)store.getInteger(prefix + "0");
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    // A fresh store proves that all 100 keys reached the file and not just the shared memory.
    JsonSettingsStore reread(file);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(reread.getInteger("a" + std::to_string(i)), i);
        EXPECT_EQ(reread.getInteger("b" + std::to_string(i)), i);
    }
}

TEST(SettingsStoreTest, AProcessKilledMidWriteLeavesAWholeFile) {
    TempDir dir;
    std::string file = dir / "settings.json";
    {
        JsonSettingsStore store(file);
        // Written before the fork, so this value has to be there whatever moment the kill hits.
        store.setString("homePage", "before");
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        JsonSettingsStore store(file);
        // A large value stretches each write, which makes it likelier that the kill lands inside
        // one.
        std::string big(200000, 'x');
        for (int i = 0; i < 100000; ++i) {
            store.setString("blob", big + std::to_string(i));
            // Signals after the third write, so the parent can count on a "blob" in the file. The
            // loop goes on far longer than needed to keep the child writing when it is killed.
            if (i == 2) (void)!write(ready[1], "r", 1);
        }
        // Leaves without running the test framework's exit handlers, which the child inherited
        // through fork.
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    auto parsed = nlohmann::json::parse(TempDir::read(file), nullptr, false);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed["homePage"], "before");
    // Which write was the last complete one is unknown, so the number at the end is left out of
    // the comparison. A full run of x shows that no write was cut short.
    EXPECT_EQ(parsed["blob"].get<std::string>().substr(0, 200000), std::string(200000, 'x'));
}

}  // namespace
}  // namespace md
