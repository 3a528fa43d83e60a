// `melodrift passcode` against the real stores: a gnome-keyring of its own on a private session
// bus, a private bus without any secret service, and no bus at all. Each run is a shell script in
// a temporary HOME, bounded in time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::TempDir;

// A session bus with no service files: nothing is started on demand, so a keyring is there
// only when the script starts one.
const char* const kBareBus =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

// `command -v` succeeds only when the shell can find the program, and system() returns 0 only for
// that success.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives each test its own temporary home. Files written there, the bus configuration and the
// stored passcode outlive a single script() call, so a test can run several scripts against the
// same state.
class PasscodeCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without these tools
        // reports a skip and not a failure.
        for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
            if (!have(program)) GTEST_SKIP() << program << " is not installed";
        home.write("bus.conf", kBareBus);
    }
    // Runs the script with `melodrift` on PATH, HOME and MELODRIFT_HOME in the temporary
    // folder and no session bus unless the script starts one; its output and status.
    test::CommandResult script(const std::string& body) {
        // The folder of the running test binary goes first on PATH, so `melodrift` has to be built
        // beside it.
        const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        // With `set -u` a variable that was not passed in stops the script instead of silently
        // turning into empty text.
        home.write("script.sh", "set -u\n" + body);
        // `env -i` drops the caller's environment, including any session bus address, so the
        // developer's own keyring is not reached. Input comes from /dev/null, so a prompt meets
        // end of file, and timeout ends the script after 90 seconds with status 124. The paths
        // stand in single quotes and must not contain one. `/` binds tighter than `+`, so each
        // path is joined before it is added to the text.
        const std::string command = "env -i PATH='" + bin + ":/usr/bin:/bin' HOME='" + home.path() +
                                    "' XDG_DATA_HOME='" + home / "data" + "' MELODRIFT_HOME='" +
                                    home / "md" + "' BUSCONF='" + home / "bus.conf" +
                                    "' timeout 90 sh '" + home / "script.sh" + "' >'" +
                                    home / "out" + "' 2>'" + home / "err" + "' </dev/null";
        test::CommandResult result;
        const int status = std::system(command.c_str());
        // system() returns a wait status, not an exit code; -1 stands for a shell that did not
        // exit normally.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = TempDir::read(home / "out");
        result.err = TempDir::read(home / "err");
        return result;
    }
    // Lies below the MELODRIFT_HOME that script() sets, and is only a path: the file need not
    // exist.
    std::string privateFile() const { return home / "md/Library/Private/passcode.json"; }

    TempDir home;
};

// The keyring of its own, unlocked, for one script.
const std::string kWithKeyring =
    "dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets "
    ">/dev/null 2>&1; sh ./inner.sh'\n";

TEST_F(PasscodeCommandTest, TheKeyringKeepsARecordNeverThePasscode) {
    // A file of its own spares this script another level of quoting inside `sh -c`. The passcode
    // is piped in twice, as entry and repetition. secret-tool then reads the keyring directly, so
    // the check does not rely on what melodrift says about itself.
    home.write("inner.sh",
               "printf 'Open Sesame\\nOpen Sesame\\n' | melodrift passcode set\n"
               "echo \"record: $(secret-tool lookup key passcodekey profile \"$MELODRIFT_HOME/"
               "Library\")\"\n"
               "melodrift passcode clear >/dev/null\n"
               "echo \"after clear: $(secret-tool lookup key passcodekey profile "
               "\"$MELODRIFT_HOME/Library\")\"\n"
               "melodrift passcode status\n");
    // The keyring command starts ./inner.sh by a relative path, so the script has to change to
    // HOME first.
    auto result = script("cd \"$HOME\"\n" + kWithKeyring);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("store: system keyring"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("record: scrypt$"), std::string::npos) << result.out;
    // The output includes the looked-up record, so this covers what the keyring holds as well as
    // what the command prints.
    EXPECT_EQ(result.out.find("Sesame"), std::string::npos) << result.out;
    // After the clear the lookup yields nothing, so the line ends right after the space.
    EXPECT_NE(result.out.find("after clear: \n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("passcode: empty"), std::string::npos) << result.out;
    EXPECT_EQ(test::TempDir::read(privateFile()).find("scrypt"), std::string::npos);
}

TEST_F(PasscodeCommandTest, WithoutASecretServiceTheOwnerOnlyFileKeepsIt) {
    // Both scripts set umask 000, so the shell takes no permission bits away and the 0600 checked
    // below must come from the program.
    const struct {
        const char* name;
        std::string run;
    } cases[] = {
        {"a bus without a secret service",
         "dbus-run-session --config-file=\"$BUSCONF\" -- sh -c 'umask 000; printf "
         "\"1234\\n1234\\n\" | melodrift passcode set'\n"},
        {"no bus at all", "umask 000; printf '1234\\n1234\\n' | melodrift passcode set\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the record of the case before, so the file examined below was written by this
        // run.
        std::filesystem::remove_all(home / "md");
        auto result = script(c.run);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("store: private file"), std::string::npos) << result.out;
        struct stat info {};
        ASSERT_EQ(::stat(privateFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const std::string text = test::TempDir::read(privateFile());
        EXPECT_NE(text.find("scrypt$"), std::string::npos);
        // The closing quote limits the match to a JSON string ending in the passcode; the bare
        // digits could turn up by chance in the stored record.
        EXPECT_EQ(text.find("1234\""), std::string::npos);
    }
    // Widened by someone: tightened again at the next look.
    ASSERT_EQ(::chmod(privateFile().c_str(), 0644), 0);
    // Works on the file the last case left behind. Asking for the status is enough to bring 0644
    // back to 0600.
    auto status = script("melodrift passcode status\n");
    EXPECT_NE(status.out.find("passcode: set"), std::string::npos) << status.out;
    struct stat info {};
    ASSERT_EQ(::stat(privateFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PasscodeCommandTest, AKeyringGoneLeavesThePasscodeUncheckable) {
    // The bare bus starts no services by itself, so the keyring cannot come back once it is
    // killed. The loop waits for it to answer with up to 50 pauses of 0.1 s, about 5 s, and `wait`
    // makes sure it has ended before the status is asked. Everything stands in single quotes, so
    // $! and $keyring are expanded by the inner shell that started the daemon.
    auto result = script(
        "cd \"$HOME\"\n"
        "dbus-run-session --config-file=\"$BUSCONF\" -- sh -c '\n"
        "  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets "
        ">/dev/null 2>&1 &\n"
        "  keyring=$!\n"
        "  for i in $(seq 50); do secret-tool search --all x y >/dev/null 2>&1 && break; "
        "sleep 0.1; done\n"
        "  printf \"abc\\nabc\\n\" | melodrift passcode set\n"
        "  kill $keyring; wait $keyring\n"
        "  melodrift passcode status'\n");
    EXPECT_NE(result.out.find("store: system keyring"), std::string::npos) << result.out;
    // The answer must be "unknown" and not "empty": a store that cannot be reached does not show
    // that no passcode was set.
    EXPECT_NE(result.out.find("passcode: unknown"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("the system keyring is not available"), std::string::npos)
        << result.out;
}

TEST_F(PasscodeCommandTest, TwoDifferentEntriesStoreNothingAndTheKeyStaysOutOfSettings) {
    auto result = script("printf 'abc\\nabd\\n' | melodrift passcode set\n");
    EXPECT_EQ(result.status, 1);
    // Compared as a whole, so nothing else may appear on standard error.
    EXPECT_EQ(result.err, "The passcodes do not match. Please try again.\n");
    // The file may exist, but it must not hold a record.
    EXPECT_FALSE(std::filesystem::exists(privateFile()) &&
                 test::TempDir::read(privateFile()).find("scrypt") != std::string::npos);
    // passcodekey is the name the keyring entry is stored under; `settings` must refuse it like an
    // unknown key, with 2.
    auto settings = script("melodrift settings get passcodekey\n");
    EXPECT_EQ(settings.status, 2) << settings.err;
}

}  // namespace
}  // namespace md
