#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::runProgram;
using test::TempDir;

TEST(CliTest, HelpListsTheCommands) {
    auto r = runProgram("melodrift", {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"ls", "settings"})
        EXPECT_NE(r.out.find(std::string("  ") + command), std::string::npos) << command;
    EXPECT_EQ(runProgram("melodrift", {"frobnicate"}).status, 2);
    EXPECT_EQ(runProgram("melodrift", {"--version"}).status, 0);
}

TEST(CliTest, LsListsFoldersFirstWithTheDetailLine) {
    TempDir home;
    home.write("Documents/song.mp3", std::string(2048, 'x'));
    home.write("Documents/Music/a.mp3", "a");
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};

    auto top = runProgram("melodrift", {"ls"}, env);
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(top.out.rfind("Music/\nsong.mp3\tDate: ", 0), 0u) << top.out;
    EXPECT_NE(top.out.find("Size: 2.00 KB\n"), std::string::npos);

    auto sub = runProgram("melodrift", {"ls", home / "Documents/Music"}, env);
    EXPECT_EQ(sub.out.rfind("../\na.mp3\t", 0), 0u) << sub.out;
    EXPECT_NE(sub.out.find("Size: 1 Bytes"), std::string::npos);

    EXPECT_EQ(runProgram("melodrift", {"ls", home / "nope"}, env).status, 1);
}

TEST(CliTest, SettingsAreTypedAndSurviveRestarts) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    EXPECT_EQ(runProgram("melodrift", {"settings", "set", "VolumeKey", "3"}, env).status, 0);
    EXPECT_EQ(runProgram("melodrift", {"settings", "set", "scan for images", "true"}, env).status, 0);
    EXPECT_EQ(runProgram("melodrift", {"settings", "set", "url-2", "http://x/"}, env).status, 0);
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "VolumeKey"}, env).out, "3\n");
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "scan for images"}, env).out, "true\n");
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "url-2"}, env).out, "http://x/\n");
    EXPECT_EQ(runProgram("melodrift", {"settings", "set", "VolumeKey", "loud"}, env).status, 2);
    EXPECT_EQ(runProgram("melodrift", {"settings", "set", "nokey", "1"}, env).status, 2);
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "homePage"}, env).status, 1);
}

TEST(CliTest, ASettingThatCannotBeWrittenIsAFailure) {
    TempDir home;
    // A folder where the settings file belongs: the file can never be replaced.
    std::filesystem::create_directories(home / "config/settings.json");
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    auto r = runProgram("melodrift", {"settings", "set", "VolumeKey", "3"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace md
