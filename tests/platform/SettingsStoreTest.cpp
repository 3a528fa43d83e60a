#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "platform/posix/JsonSettingsStore.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::TempDir;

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
    EXPECT_EQ(TempDir::read(file).find("UserAgent"), std::string::npos);
    store.setString("UserAgent", "stored");
    EXPECT_EQ(store.getString("UserAgent"), "stored");
}

TEST(SettingsStoreTest, DamagedFilesReadAsDefaultsAndAreReplacedWhole) {
    const char* damaged[] = {"", "{\"VolumeKey\": 3", "not json at all", "[1, 2, 3]", "\"text\"",
                             "{\"VolumeKey\": \"loud\", \"tab order\": [1, 2]}"};
    for (const char* content : damaged) {
        TempDir dir;
        std::string file = dir.write("settings.json", content);
        JsonSettingsStore store(file);
        EXPECT_EQ(store.getInteger("VolumeKey"), 0) << content;
        EXPECT_FALSE(store.getStringList("tab order")) << content;
        store.setBool("clearOnClose", true);
        auto parsed = nlohmann::json::parse(TempDir::read(file), nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << content;
        EXPECT_EQ(parsed["clearOnClose"], true) << content;
    }
}

TEST(SettingsStoreTest, SynchronizeSeesAnotherWritersChanges) {
    TempDir dir;
    std::string file = dir / "settings.json";
    JsonSettingsStore app(file);
    JsonSettingsStore tool(file);
    app.setBool("hideOpenIn", true);
    tool.setInteger("VolumeKey", 4);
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
            store.setInteger(prefix + std::to_string(i), i);
            (void)store.getInteger(prefix + "0");
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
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
        store.setString("homePage", "before");
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        JsonSettingsStore store(file);
        std::string big(200000, 'x');
        for (int i = 0; i < 100000; ++i) {
            store.setString("blob", big + std::to_string(i));
            if (i == 2) (void)!write(ready[1], "r", 1);
        }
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
    EXPECT_EQ(parsed["blob"].get<std::string>().substr(0, 200000), std::string(200000, 'x'));
}

}  // namespace
}  // namespace md
