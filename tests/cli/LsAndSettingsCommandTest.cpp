/*
 * Runs the `melodrift` program and checks its exit status, its output and the files it leaves, for
 * the general options, `ls` and `settings`. Tests that touch files point MELODRIFT_HOME at a fresh
 * temporary folder, so one run can pass state to the next only through what it wrote there. The
 * damaged-file tests share one table of cases: a case is put on disk, a command runs, and the file
 * is then compared with the case. Expected statuses are 0 for success, 1 for a request that fails
 * and 2 for arguments that are refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::runProgram;
using test::TempDir;

// A settings file after one mistake, or something that is no file at all at its path; each holds
// a value the user set.
struct DamagedSettings {
    // Used only to label failure messages.
    const char* name;
    std::string content;
    // When set, `content` plays no part: a FIFO is created instead of a regular file.
    bool fifo = false;
};

// The first three texts each break one rule: the closing brace is missing; \xe9 opens a three-byte
// UTF-8 sequence but '/' follows it; 1e400 lies beyond the largest double, about 1.8e308.
std::vector<DamagedSettings> damagedSettingsFiles() {
    // The brackets balance, so the text is well-formed JSON and only its depth of 100000 nested
    // arrays can stop a reader.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    return {
        {"cut short", "{\"homePage\": \"http://mine/\", \"VolumeKey\": 3"},
        {"bad UTF-8", "{\"homePage\": \"http://caf\xe9/\", \"VolumeKey\": 3}"},
        {"number beyond double", "{\"homePage\": \"http://mine/\", \"VolumeKey\": 1e400}"},
        {"nested too deep", "{\"homePage\": \"http://mine/\", \"x\": " + deep + "}"},
        {"a FIFO", "", true},
    };
}

// Puts the case where the settings file belongs in `home`; returns the file's path.
std::string place(const TempDir& home, const DamagedSettings& c) {
    if (!c.fifo) return home.write("config/settings.json", c.content);
    std::string path = home / "config/settings.json";
    // mkfifo creates no parent folders, so `config` has to exist before the call.
    std::filesystem::create_directories(home / "config");
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

// lstat looks at the path itself without opening it, so it cannot block, and a symbolic link to a
// FIFO does not count as one.
bool isFifo(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Whether `path` still holds the case unchanged. A FIFO is never read: that waits for a writer.
bool holds(const std::string& path, const DamagedSettings& c) {
    if (c.fifo) return isFifo(path);
    // The type is tested first so that a path which has turned into something else is not read.
    return std::filesystem::is_regular_file(path) && TempDir::read(path) == c.content;
}

// Counts overlapping matches too, because the search resumes one character after each hit: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(CliTest, HelpListsTheCommands) {
    auto r = runProgram("melodrift", {"--help"});
    EXPECT_EQ(r.status, 0);
    // The two leading spaces tie the match to an indented entry, so "ls" inside another word is
    // not enough.
    for (const char* command : {"ls", "settings"})
        EXPECT_NE(r.out.find(std::string("  ") + command), std::string::npos) << command;
    // An unknown command is refused with 2, like other bad arguments.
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
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    // Music holds one file, hence the singular "1 File"; the 2048 bytes of song.mp3 divided by
    // 1024 give the 2.00 KB below.
    EXPECT_EQ(top.out.rfind("Music/\t1 File\nsong.mp3\tDate: ", 0), 0u) << top.out;
    EXPECT_NE(top.out.find("Size: 2.00 KB\n"), std::string::npos);

    auto sub = runProgram("melodrift", {"ls", home / "Documents/Music"}, env);
    // A folder below Documents starts with a "../" entry, which the top list above does not have.
    EXPECT_EQ(sub.out.rfind("../\na.mp3\t", 0), 0u) << sub.out;
    EXPECT_NE(sub.out.find("Size: 1 Bytes"), std::string::npos);

    EXPECT_EQ(runProgram("melodrift", {"ls", home / "nope"}, env).status, 1);
}

TEST(CliTest, SettingsAreTypedAndSurviveRestarts) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    // Each set and get is a run of its own, so a value read back must have come from the saved
    // settings.
    EXPECT_EQ(runProgram("melodrift", {"settings", "set", "VolumeKey", "3"}, env).status, 0);
    EXPECT_EQ(runProgram("melodrift", {"settings", "set", "scan for images", "true"}, env).status,
              0);
    EXPECT_EQ(runProgram("melodrift", {"settings", "set", "url-2", "http://x/"}, env).status, 0);
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "VolumeKey"}, env).out, "3\n");
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "scan for images"}, env).out, "true\n");
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "url-2"}, env).out, "http://x/\n");
    // Three different refusals: "loud" is no number and "nokey" is no known key, so both give 2;
    // homePage is a known key without a value here, so reading it gives 1.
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
    // The arguments are valid, so this is a failure with 1 and not a refusal with 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write"), std::string::npos) << r.err;
}

TEST(CliTest, ReadOnlyCommandsLeaveADamagedSettingsFileAsItIs) {
    const std::vector<std::vector<std::string>> readOnly = {
        {"ls"}, {"settings", "get", "homePage"}, {"settings", "keys"}};
    for (const auto& c : damagedSettingsFiles()) {
        TempDir home;
        std::string file = place(home, c);
        std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
        // All three commands run on the same placed file, so damage done by one would also show in
        // the checks after the next.
        for (const auto& args : readOnly) {
            std::string what = std::string(c.name) + ": melodrift";
            for (const auto& arg : args) what += " " + arg;
            auto r = runProgram("melodrift", args, env, 30);
            // Only the `settings get` case ends in "homePage". Its value cannot be had from a
            // damaged file, even where the text still shows it, so 1 is expected; the other two
            // commands succeed.
            EXPECT_EQ(r.status, args.back() == "homePage" ? 1 : 0) << what << "\n" << r.err;
            EXPECT_TRUE(holds(file, c)) << what;
            EXPECT_FALSE(std::filesystem::exists(file + ".damaged")) << what;
            // Exactly one notice per run: silence would hide the damage, and a second mention
            // would be a repeat.
            EXPECT_EQ(count(r.err, "settings file"), 1u) << what << "\n" << r.err;
        }
    }
}

TEST(CliTest, AWriteOverADamagedSettingsFileKeepsItOnceAndSaysSoOnce) {
    for (const auto& c : damagedSettingsFiles()) {
        TempDir home;
        std::string file = place(home, c);
        std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
        auto r = runProgram("melodrift", {"settings", "set", "VolumeKey", "2"}, env, 30);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        // The kept file must be the original itself. For the FIFO case that means a FIFO now sits
        // under the ".damaged" name.
        EXPECT_TRUE(holds(file + ".damaged", c)) << c.name;
        EXPECT_EQ(count(r.err, file + ".damaged"), 1u) << c.name << "\n" << r.err;
        // Has to stop the test on failure, because the next step reads the file and reading a FIFO
        // would wait for a writer.
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << c.name;
        // With exceptions turned off, bad JSON gives a discarded value; is_object() is false for
        // it, so the next assertion fails instead of the parser throwing.
        auto written = nlohmann::json::parse(TempDir::read(file), nullptr, false);
        ASSERT_TRUE(written.is_object()) << c.name;
        EXPECT_EQ(written["VolumeKey"], 2) << c.name;

        // The file is whole again: nothing more to keep or to tell.
        auto again = runProgram("melodrift", {"settings", "set", "homePage", "http://x/"}, env, 30);
        EXPECT_EQ(again.status, 0) << c.name;
        EXPECT_EQ(again.err, "") << c.name;
        // The second write must neither replace nor remove what the first one set aside, and
        // VolumeKey must keep its 2 while homePage is added.
        EXPECT_TRUE(holds(file + ".damaged", c)) << c.name;
        EXPECT_EQ(runProgram("melodrift", {"settings", "get", "VolumeKey"}, env).out, "2\n");
    }
}

TEST(CliTest, ReadOnlyCommandsWriteNothingOnAFreshInstall) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    // Only 2 is ruled out, as it would mean the arguments were refused before the command did its
    // work. Whether userAgent has a value on a fresh install is left open.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls"}, {"settings", "get", "userAgent"}, {"settings", "keys"}})
        EXPECT_NE(runProgram("melodrift", args, env).status, 2) << args.back();
    std::error_code ec;
    // An absent folder and an empty one both pass. The existence test comes first, so is_empty is
    // asked only about a folder that is there.
    EXPECT_TRUE(!std::filesystem::exists(home / "config") ||
                std::filesystem::is_empty(home / "config", ec))
        << "settings were written";
}

TEST(CliTest, SettingsSetTakesOnlyFiniteNumbersAndVolumesUpToSixteen) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    struct Case {
        const char* key;
        const char* value;
        int status;
    } cases[] = {
        {"VolumeKey", "0", 0},
        {"VolumeKey", "16", 0},
        {"VolumeKey", "17", 2},
        {"VolumeKey", "-1", 2},
        {"VolumeKey", "1e308", 2},
        {"VolumeKey", "2.5", 2},
        {"VolumeKey", "99999999999999999999", 2},
        {"kAppraterUseCount", "99999999999999999999", 2},
        {"kAppraterFirstUseDate", "12.5", 0},
        {"kAppraterFirstUseDate", "inf", 2},
        {"kAppraterFirstUseDate", "nan", 2},
        {"kAppraterFirstUseDate", "1e400", 2},
        {"kAppraterFirstUseDate", "-1e400", 2},
    };
    // The cases run in order on one settings file. 1e308 is a finite double but far above 16,
    // while 99999999999999999999 is beyond even an unsigned 64-bit integer, about 1.8e19. The last
    // accepted values are 16 and 12.5, which the reads below expect.
    for (const auto& c : cases) {
        auto r = runProgram("melodrift", {"settings", "set", c.key, c.value}, env);
        EXPECT_EQ(r.status, c.status) << c.key << " " << c.value << "\n" << r.err;
    }
    // Refused values leave the last good ones.
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "VolumeKey"}, env).out, "16\n");
    EXPECT_EQ(runProgram("melodrift", {"settings", "get", "kAppraterFirstUseDate"}, env).out,
              "12.5\n");
}

TEST(CliTest, LsShowsControlCharactersOfNamesAsQuestionMarksOnATerminal) {
    TempDir home;
    home.write("Documents/evil\x1b]0;owned\x07\x1b[31mred\nline.mp3", "x");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 2
    // would be read as part of \x9b.
    home.write(
        "Documents/caf\xe9 \xc2\x9b"
        "2J.mp3",
        "x");
    home.write("Documents/Caf\xc3\xa9.mp3", "x");
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};

    auto terminal = runProgram("melodrift", {"ls"}, env, 120, 200);
    EXPECT_EQ(terminal.status, 0);
    // No escape byte may appear at all, so the list itself must not use colour codes either.
    EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("Caf\xc3\xa9.mp3\t"), std::string::npos) << terminal.out;
    // A lone \xe9 is not valid UTF-8 and \xc2\x9b is the single control character U+009B, so each
    // becomes one question mark. The valid \xc3\xa9 above stays as it is.
    EXPECT_NE(terminal.out.find("caf? ?2J.mp3\t"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("evil?]0;owned??[31mred?line.mp3\t"), std::string::npos)
        << terminal.out;

    // A script reading the list gets the names as they are.
    auto piped = runProgram("melodrift", {"ls"}, env);
    EXPECT_NE(piped.out.find("evil\x1b]0;owned\x07\x1b[31mred\nline.mp3\t"), std::string::npos);
}

}  // namespace
}  // namespace md
